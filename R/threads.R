# The number of threads of the finished-mesh routines (locate(),
# interpolate(), mesh_projector(), interpolate_grid(), fem_matrices(),
# voronoi()) and of triangulate()'s ordering of the points: their `threads`
# argument defaults to
# getOption("trilacer.threads", 2L), two being CRAN's limit for examples and
# tests. Results are the same bytes whatever the number: each thread answers
# a contiguous block of the queries (or grid rows, matrix columns, triangles
# or cells) and sums run in a fixed order.

# A positive whole number that fits in an R integer.
check_threads <- function(threads, arg = "threads") {
  ok <- is.numeric(threads) && length(threads) == 1L && is.null(dim(threads)) &&
    !is.na(threads) && threads >= 1 && threads <= .Machine$integer.max &&
    threads == round(threads)
  if (!ok) {
    abort(sprintf(
      "'%s' must be a positive whole number (the number of threads); got %s.",
      arg, describe(threads)
    ))
  }
  as.integer(threads)
}
