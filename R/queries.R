#' Find the triangle containing each point
#'
#' For each query point, the row of `mesh$T` whose triangle contains it (its
#' edges and corners included), or `NA` outside the mesh, in a hole, or for a
#' point with a missing coordinate. A point on an edge or corner shared by
#' several triangles gets the lowest of their rows. Containment is decided
#' with exact orientation tests.
#'
#' @param mesh a `trilacer_mesh` from [triangulate()], or any list with a
#'   vertex matrix `P` (x and y in its first two columns) and a triangle matrix
#'   `T` (three columns of 1-based rows of `P`, in either orientation).
#' @param x,y query points: two numeric vectors, or one two-column matrix or
#'   data frame (columns `x` and `y` when named) in `x` with `y = NULL`.
#' @param barycentric also return the barycentric coordinates of each point
#'   in its triangle.
#' @param threads the number of threads to split the work across: a positive
#'   whole number, by default the option `trilacer.threads`, or 2 when it is
#'   unset. The result is identical for any number of threads.
#' @return With `barycentric = FALSE`, an integer vector of triangle rows,
#'   one per query point. With `barycentric = TRUE`, a data frame with columns
#'   `triangle` and `b1`, `b2`, `b3`, the weights of the corners in columns 1,
#'   2 and 3 of that row of `T` (they sum to 1; the point is
#'   `b1 * P[T[i, 1], ] + b2 * P[T[i, 2], ] + b3 * P[T[i, 3], ]`); all `NA`
#'   for a point in no triangle.
#' @seealso [interpolate()]
#' @export
#' @examples
#' square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
#' mesh <- triangulate(square, max_area = 0.1)
#' locate(mesh, c(0.2, 0.7, 2), c(0.3, 0.9, 2))
#' locate(mesh, cbind(0.2, 0.3), barycentric = TRUE)
locate <- function(mesh, x, y = NULL, barycentric = FALSE,
                   threads = getOption("trilacer.threads", 2L)) {
  m <- check_mesh(mesh)
  q <- query_columns(x, y)
  barycentric <- check_flag(barycentric, "barycentric")
  threads <- check_threads(threads)
  if (!barycentric) {
    return(call_native(trilace_locate_threads_cpp(m$P, m$T, q$x, q$y, threads)))
  }
  as.data.frame(call_native(trilace_barycentric_threads_cpp(m$P, m$T, q$x, q$y, threads)))
}

# Query points as two double vectors x and y (see check_queries()); vectors
# that already are taken as they are, not copied.
query_columns <- function(x, y) {
  if (is.double(x) && is.double(y) && is.null(dim(x)) && is.null(dim(y)) &&
    length(x) == length(y)) {
    return(list(x = x, y = y))
  }
  q <- check_queries(x, y)
  list(x = q[, 1L], y = q[, 2L])
}

#' Interpolate vertex values linearly at points
#'
#' Evaluates the piecewise-linear function that takes the given values at the
#' mesh's vertices: inside a triangle, the barycentric combination of its
#' three corners' values; outside the mesh (or in a hole), the value of the
#' nearest vertex (the lowest row among equally near ones). The triangle is
#' the one [locate()] names, decided exactly: a point outside the mesh by
#' only a rounding error takes the nearest vertex's value, and a point on an
#' edge the value from the lowest-numbered triangle holding it. Several
#' columns of values are interpolated at once.
#'
#' @inheritParams locate
#' @param values values at the vertices: a numeric vector with one element
#'   per row of `mesh$P`, or a numeric matrix (or data frame) with one row per
#'   row of `mesh$P` and one column per variable; or, for a mesh built from
#'   an sf point layer, names of numeric columns of its attributes (its
#'   `point_data`): vertices that came from no input point take the value
#'   interpolated linearly between those that did.
#' @return For a vector of values, a numeric vector with one element per
#'   query point; for a matrix, a matrix with one row per query point and the
#'   columns (and column names) of `values`. A query point with a missing or
#'   infinite coordinate gives `NA`.
#' @seealso [locate()]
#' @export
#' @examples
#' square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
#' mesh <- triangulate(square, max_area = 0.1)
#' # A linear function is reproduced exactly
#' f <- function(x, y) 2 * x - y + 1
#' interpolate(mesh, f(mesh$P[, 1], mesh$P[, 2]), c(0.25, 0.5), c(0.75, 0.1))
#' f(c(0.25, 0.5), c(0.75, 0.1))
#' # Two variables at once
#' v <- cbind(a = mesh$P[, 1], b = mesh$P[, 2]^2)
#' interpolate(mesh, v, cbind(x = 0.5, y = 0.5))
interpolate <- function(mesh, values, x, y = NULL,
                        threads = getOption("trilacer.threads", 2L)) {
  # Column names of the input points' attributes become values at the
  # vertices (see triangulate()'s point_data).
  if (is.character(values)) {
    values <- point_values(mesh, values)
  }
  m <- check_mesh(mesh)
  q <- query_columns(x, y)
  threads <- check_threads(threads)
  as_vector <- is.null(dim(values))
  v <- check_vertex_values(values, nrow(m$P))
  plain <- v
  dimnames(plain) <- NULL
  interpolated <- function(qx, qy) {
    call_native(trilace_interpolate_threads_cpp(m$P, m$T, plain, qx, qy, threads))
  }
  if (nrow(m$P) > 0L && all(is.finite(q$x)) && all(is.finite(q$y))) {
    # The usual case: the native result as it is.
    out <- interpolated(q$x, q$y)
  } else {
    # The native routine takes the nearest vertex for an infinite
    # coordinate; here such points get NA.
    out <- matrix(NA_real_, length(q$x), ncol(v))
    usable <- is.finite(q$x) & is.finite(q$y)
    if (any(usable) && nrow(m$P) > 0L) {
      out[usable, ] <- interpolated(q$x[usable], q$y[usable])
    }
  }
  if (as_vector) {
    dim(out) <- NULL
    return(out)
  }
  dimnames(out) <- list(NULL, colnames(v))
  out
}

check_vertex_values <- function(values, n) {
  if (is.data.frame(values)) {
    if (!all(vapply(values, is.numeric, logical(1)))) {
      abort("'values' must have only numeric columns.")
    }
    values <- as.matrix(values)
  }
  if (!is.numeric(values) || (!is.null(dim(values)) && length(dim(values)) != 2L)) {
    abort(sprintf(
      "'values' must be a numeric vector or matrix of values at the mesh vertices; got %s.",
      describe(values)
    ))
  }
  rows <- if (is.null(dim(values))) length(values) else nrow(values)
  if (rows != n) {
    abort(sprintf(
      "'values' must have one %s per mesh vertex (%d); got %d.",
      if (is.null(dim(values))) "element" else "row", n, rows
    ))
  }
  if (is.null(dim(values))) {
    values <- matrix(values, ncol = 1L)
  }
  storage.mode(values) <- "double"
  values
}
