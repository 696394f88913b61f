#' Finite-element matrices of a mesh
#'
#' The matrices of the piecewise-linear (P1) finite-element method on the
#' mesh, with one row and column per row of `mesh$P`: the building blocks of
#' SPDE (Matern) models in INLA, TMB or sdmTMB, and of FEM solvers. With
#' \eqn{\phi_i} the hat function of vertex \eqn{i}:
#'
#' * `C`, the consistent mass matrix, \eqn{C_{ij} = \int \phi_i \phi_j};
#' * `C0`, the lumped mass matrix, diagonal, holding the row sums of `C`;
#' * `G`, the stiffness matrix, \eqn{G_{ij} = \int \nabla\phi_i \cdot \nabla\phi_j};
#' * `G2` \eqn{= G C_0^{-1} G}, the second-order term of SPDE models with
#'   \eqn{\alpha = 2}.
#'
#' In fmesher's naming (`fm_fem()`), `C0`, `C`, `G` and `G2` are `c0`, `c1`,
#' `g1` and `g2`; INLA's `spde$param.inla` calls them `M0` (= `c0`), `M1`
#' (= `g1`) and `M2` (= `g2`).
#'
#' A vertex used by no triangle (or only by triangles of weight 0) has an
#' empty row and column; in `G2` its zero lumped mass counts as no term.
#'
#' @inheritParams locate
#' @param weights `NULL`, or one finite non-negative factor per row of
#'   `mesh$T` multiplying that triangle's contribution to every matrix (as in
#'   barrier or region-wise models).
#' @return A named list of symmetric sparse matrices `C0`, `C`, `G` and `G2`
#'   of class `Matrix::dgCMatrix`, each storing both triangles, so that TMB's
#'   `DATA_SPARSE_MATRIX` and INLA read them as they are.
#' @export
#' @examples
#' square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
#' mesh <- triangulate(square, max_area = 0.05)
#' fem <- fem_matrices(mesh)
#' sum(fem$C) # the area of the domain
#' range(Matrix::rowSums(fem$G)) # 0: constants have no gradient
#'
#' # The precision matrix of a Matern field with alpha = 2 (an SPDE model)
#' kappa <- 3
#' Q <- kappa^4 * fem$C0 + 2 * kappa^2 * fem$G + fem$G2
#' dim(Q)
fem_matrices <- function(mesh, weights = NULL,
                         threads = getOption("trilacer.threads", 2L)) {
  m <- check_mesh(mesh)
  weights <- check_triangle_weights(weights, nrow(m$T))
  threads <- check_threads(threads)
  check_used_vertices_finite(m)
  bad <- trilace_triangle_without_area_threads_cpp(m$P, m$T, threads)
  if (!is.na(bad)) {
    abort(sprintf(
      "'mesh$T' row %d is a triangle of zero area (collinear corners) or of an area beyond double range; finite elements need triangles of positive area.",
      bad
    ))
  }
  raw <- trilace_fem_threads_cpp(m$P, m$T, weights, threads)
  n <- nrow(m$P)
  columns <- function(x) {
    new("dgCMatrix", i = raw$i, p = raw$p, x = x, Dim = c(n, n))
  }
  c0 <- raw$C0
  massive <- c0 > 0
  C0 <- sparseMatrix(
    i = which(massive), j = which(massive), x = c0[massive], dims = c(n, n),
    repr = "C"
  )
  list(
    C0 = C0,
    C = columns(raw$C),
    G = columns(raw$G),
    G2 = new("dgCMatrix", i = raw$G2i, p = raw$G2p, x = raw$G2, Dim = c(n, n))
  )
}

# NULL, or one finite non-negative number per triangle.
check_triangle_weights <- function(weights, m) {
  if (is.null(weights)) {
    return(double(0))
  }
  if (!is.numeric(weights) || !is.null(dim(weights)) && length(dim(weights)) > 1L) {
    abort(sprintf("'weights' must be NULL or a numeric vector; got %s.", describe(weights)))
  }
  if (length(weights) != m) {
    abort(sprintf(
      "'weights' must have one element per triangle (row of mesh$T, %d); got %d.",
      m, length(weights)
    ))
  }
  bad <- which(!is.finite(weights) | weights < 0)
  if (length(bad) > 0L) {
    abort(sprintf(
      "'weights' must be finite and non-negative; element %d is %s.",
      bad[1L], format(weights[bad[1L]])
    ))
  }
  as.double(weights)
}

# Vertices of triangles must have finite coordinates (an unused one may not).
check_used_vertices_finite <- function(m) {
  if (all(is.finite(m$P))) {
    return(invisible(NULL))
  }
  used <- sort(unique(as.vector(m$T)))
  bad <- used[!is.finite(m$P[used, 1L]) | !is.finite(m$P[used, 2L])]
  if (length(bad) > 0L) {
    abort(sprintf(
      "'mesh$P' must have finite coordinates at the corners of triangles; row %d does not.",
      bad[1L]
    ))
  }
}
