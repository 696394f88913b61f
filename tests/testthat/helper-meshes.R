# Fixtures and independent measurements for the R-level tests.

# An axis-aligned square ring with lower-left corner (x0, y0) and side s,
# counter-clockwise, not closed.
square_ring <- function(x0, y0, s) {
  cbind(x = x0 + c(0, s, s, 0), y = y0 + c(0, 0, s, s))
}

# Closed copy of a ring (first vertex repeated at the end), as sf wants it.
close_ring <- function(r) rbind(r, r[1, ])

# Total area of a mesh's triangles from the shoelace formula.
mesh_area <- function(mesh) {
  P <- mesh$P
  T <- mesh$T
  sum(abs((P[T[, 2], 1] - P[T[, 1], 1]) * (P[T[, 3], 2] - P[T[, 1], 2]) -
    (P[T[, 3], 1] - P[T[, 1], 1]) * (P[T[, 2], 2] - P[T[, 1], 2]))) / 2
}

# Blocks the native triangulate routine for the rest of the calling test, so
# a test can show that a refusal happens before anything native runs.
block_native_triangulate <- function(env = parent.frame()) {
  ns <- asNamespace("trilacer")
  suppressMessages(trace("trilace_triangulate_cpp",
    quote(stop("the native routine was reached")),
    where = ns, print = FALSE
  ))
  withr::defer(
    suppressMessages(untrace("trilace_triangulate_cpp", where = ns)),
    envir = env
  )
}
