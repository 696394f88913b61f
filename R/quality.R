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
  ax <- P[T[, 1L], 1L]
  ay <- P[T[, 1L], 2L]
  bx <- P[T[, 2L], 1L]
  by <- P[T[, 2L], 2L]
  cx <- P[T[, 3L], 1L]
  cy <- P[T[, 3L], 2L]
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

# Relative slack when comparing measured triangles with the requested bounds:
# the engine measures with exact orientation and asin, R with doubles and
# atan2, so a triangle the engine accepted may differ here in the last bits.
bound_slack <- 1e-9

# How many triangles of a mesh still fail the requested max_area/min_angle.
refinement_shortfall <- function(mesh, max_area, min_angle) {
  g <- triangle_geometry(mesh$P, mesh$T)
  too_large <- if (is.null(max_area)) logical(length(g$area)) else g$area > max_area * (1 + bound_slack)
  too_sharp <- if (is.null(min_angle)) logical(length(g$area)) else g$min_angle < min_angle * (1 - bound_slack)
  list(
    failing = sum(too_large | too_sharp),
    too_large = sum(too_large),
    too_sharp = sum(too_sharp)
  )
}
