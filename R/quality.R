#' Area and angles of every triangle
#'
#' Measures each triangle of a mesh: its area and its smallest and largest
#' interior angle. Useful to check a refined mesh against the bounds asked for,
#' or to find the triangles that refinement could not improve.
#'
#' @param mesh a `trilacer_mesh` from [triangulate()], or any list with a
#'   vertex matrix `P` (x and y in its first two columns) and a triangle matrix
#'   `T` (three columns of 1-based rows of `P`).
#' @return A data frame with one row per row of `mesh$T` and columns `area`,
#'   `min_angle` and `max_angle` (angles in degrees).
#' @export
#' @examples
#' square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
#' mesh <- triangulate(square, max_area = 0.05, min_angle = 25)
#' q <- triangle_quality(mesh)
#' sum(q$area)       # the square's area, 1
#' min(q$min_angle)  # at least 25
triangle_quality <- function(mesh) {
  m <- check_mesh(mesh)
  g <- triangle_geometry(m$P, m$T)
  data.frame(area = g$area, min_angle = g$min_angle, max_angle = g$max_angle)
}

# Areas and smallest/largest angles (degrees) of the triangles T over P, all
# at once. Each angle comes from atan2(|cross|, dot) of its two edges, which
# stays accurate for angles near 0 and 180 degrees where acos would not.
triangle_geometry <- function(P, T) {
  corners <- triangle_corners(P, T)
  ax <- corners$ax
  ay <- corners$ay
  bx <- corners$bx
  by <- corners$by
  cx <- corners$cx
  cy <- corners$cy
  twice_area <- abs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay))
  at_a <- atan2(twice_area, (bx - ax) * (cx - ax) + (by - ay) * (cy - ay))
  at_b <- atan2(twice_area, (ax - bx) * (cx - bx) + (ay - by) * (cy - by))
  at_c <- atan2(twice_area, (ax - cx) * (bx - cx) + (ay - cy) * (by - cy))
  degrees <- 180 / pi
  list(
    area = twice_area / 2,
    min_angle = pmin(at_a, at_b, at_c) * degrees,
    max_angle = pmax(at_a, at_b, at_c) * degrees
  )
}

# Corner coordinates of the triangles T over P, one vector each (plain vector
# indexing: much cheaper than matrix indexing P[T[, k], j] on large meshes).
triangle_corners <- function(P, T) {
  x <- P[, 1L]
  y <- P[, 2L]
  a <- T[, 1L]
  b <- T[, 2L]
  c <- T[, 3L]
  list(ax = x[a], ay = y[a], bx = x[b], by = y[b], cx = x[c], cy = y[c])
}

# How many triangles of a mesh fail max_area / min_angle (NULL: no bound), by
# the tests refinement itself uses.
refinement_shortfall <- function(mesh, max_area, min_angle) {
  m <- check_mesh(mesh)
  trilace_shortfall_cpp(
    m$P, m$T,
    if (is.null(max_area)) 0 else max_area,
    if (is.null(min_angle)) 0 else min_angle
  )
}
