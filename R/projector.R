#' Projector matrix from mesh vertices to points
#'
#' The sparse matrix `A` that maps values at the mesh's vertices to the
#' piecewise-linear function's values at the query points (the "A matrix" or
#' observation matrix of SPDE models): row `k` holds the barycentric weights of
#' the triangle [locate()] names for point `k`, in the columns of its corners,
#' so `A %*% v` equals `interpolate(mesh, v, x, y)` inside the mesh. A point
#' outside the mesh, in a hole, or with a missing coordinate gets a row of
#' zeros.
#'
#' @inheritParams locate
#' @return A `Matrix::dgCMatrix` with one row per query point and one column
#'   per row of `mesh$P`, with a logical attribute `inside` saying which
#'   points a triangle holds (their rows sum to 1). Corners of weight exactly
#'   0 (a point on the opposite edge) are not stored.
#' @seealso [locate()], [interpolate()], [fem_matrices()]
#' @export
#' @examples
#' square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
#' mesh <- triangulate(square, max_area = 0.1)
#' A <- mesh_projector(mesh, c(0.2, 0.5, 2), c(0.3, 0.5, 2))
#' attr(A, "inside")
#' Matrix::rowSums(A)
#' # The same values as interpolate() inside the mesh
#' v <- mesh$P[, 1]^2
#' as.vector(A %*% v)
#' interpolate(mesh, v, c(0.2, 0.5), c(0.3, 0.5))
mesh_projector <- function(mesh, x, y = NULL,
                           threads = getOption("trilacer.threads", 2L)) {
  m <- check_mesh(mesh)
  q <- query_columns(x, y)
  threads <- check_threads(threads)
  raw <- call_native(trilace_projector_threads_cpp(m$P, m$T, q$x, q$y, threads))
  # Already in compressed columns: sparseMatrix() would sort them again, and
  # new() with the slots would check them again (a pass over every entry).
  A <- new("dgCMatrix")
  A@Dim <- c(length(q$x), nrow(m$P))
  A@p <- raw$p
  A@i <- raw$i
  A@x <- raw$x
  attr(A, "inside") <- raw$inside
  A
}
