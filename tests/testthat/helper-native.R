# Calls the native triangulate routine with neutral defaults, so tests name
# only the arguments they are about.
native_triangulate <- function(x, y, from = integer(), to = integer(),
                               max_area = 0, min_angle = 0, budget = -1L,
                               min_edge_length = 0, conforming = FALSE,
                               erase = 0L, crossing = 0L, angle_first = FALSE,
                               distinct = FALSE, sources = FALSE,
                               hole_x = double(), hole_y = double()) {
  trilacer:::trilace_triangulate_cpp(
    as.double(x), as.double(y), as.integer(from), as.integer(to),
    max_area, min_angle, budget, min_edge_length, conforming, erase, crossing,
    angle_first, distinct, sources, as.double(hole_x), as.double(hole_y)
  )
}

# Canonical form of a triangle set: corners sorted within each row, rows
# sorted, so triangulations from any source compare with identical().
canonical_triangles <- function(tri) {
  tri <- matrix(as.integer(tri), ncol = 3)
  if (nrow(tri) == 0) return(tri)
  tri <- t(apply(tri, 1, sort))
  tri[do.call(order, as.data.frame(tri)), , drop = FALSE]
}

signed_areas <- function(P, tri) {
  a <- P[tri[, 1], , drop = FALSE]
  b <- P[tri[, 2], , drop = FALSE]
  c <- P[tri[, 3], , drop = FALSE]
  0.5 * ((b[, 1] - a[, 1]) * (c[, 2] - a[, 2]) - (c[, 1] - a[, 1]) * (b[, 2] - a[, 2]))
}
