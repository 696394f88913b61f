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

# Relative slack when comparing measured triangles with the requested bounds:
# the engine measures with exact orientation and asin, R with doubles and
# atan2, so a triangle the engine accepted may differ here in the last bits.
bound_slack <- 1e-9

# How many triangles of a mesh still fail the requested max_area/min_angle.
# Measured as triangle_geometry() would, but the arc tangents are only taken
# for the few triangles that may fail the angle bound (see sharp_candidates()),
# and with few temporaries alive at a time: on large meshes the time goes
# into allocating them.
refinement_shortfall <- function(mesh, max_area, min_angle) {
  P <- mesh$P
  T <- mesh$T
  x <- P[, 1L]
  y <- P[, 2L]
  corner <- T[, 1L]
  ax <- x[corner]
  ay <- y[corner]
  corner <- T[, 2L]
  bx <- x[corner]
  by <- y[corner]
  corner <- T[, 3L]
  cx <- x[corner]
  cy <- y[corner]
  rm(x, y, corner)
  abx <- bx - ax
  aby <- by - ay
  acx <- cx - ax
  acy <- cy - ay
  rm(ax, ay)
  twice_area <- abs(abx * acy - acx * aby)
  too_large <- if (is.null(max_area)) logical(nrow(T)) else twice_area / 2 > max_area * (1 + bound_slack)
  too_sharp <- 0L
  sharp_not_large <- 0L
  if (!is.null(min_angle)) {
    bound <- min_angle * (1 - bound_slack)
    bcx <- cx - bx
    bcy <- cy - by
    rm(bx, by, cx, cy)
    # The corner dot products exactly as triangle_geometry() forms them: at
    # b, (a - b).(c - b) is the negated product of (b - a) and (c - b), and at
    # c, (a - c).(b - c) that of (c - a) and (c - b) (negation is exact).
    largest_dot <- abx * acx + aby * acy
    largest_dot <- pmax(largest_dot, -(abx * bcx + aby * bcy))
    largest_dot <- pmax(largest_dot, acx * bcx + acy * bcy)
    rm(abx, aby, acx, acy, bcx, bcy)
    check <- which(sharp_candidates(twice_area, largest_dot, bound))
    if (length(check) > 0L) {
      g <- triangle_geometry(P, T[check, , drop = FALSE])
      sharp <- g$min_angle < bound
      too_sharp <- sum(sharp)
      sharp_not_large <- sum(sharp & !too_large[check])
    }
  }
  too_large <- sum(too_large)
  list(
    failing = too_large + sharp_not_large,
    too_large = too_large,
    too_sharp = too_sharp
  )
}

# Which triangles may have an angle, as triangle_geometry() measures it, below
# `bound` degrees: a superset, from the same twice-areas and the largest of the
# three corner dot products, without arc tangents. The angle at a corner is
# atan2(twice_area, dot), at least 90 degrees when dot <= 0 (and twice_area >
# 0); otherwise it is below the bound only if twice_area < tan(bound) * dot,
# and k * dot grows with dot. The test allows a relative margin of 1e-6, a
# million times the few-ulp error of atan2, tan and the products, so no
# triangle failing the bound is missed; the candidates are then measured
# exactly. Outside the bounds where this holds (and for zero or missing
# areas) every triangle is a candidate.
sharp_candidates <- function(twice_area, largest_dot, bound) {
  if (!(bound >= 1e-4 && bound <= 80)) {
    return(rep(TRUE, length(twice_area)))
  }
  k <- tan(bound * pi / 180) * (1 + 1e-6)
  clear <- twice_area >= k * largest_dot & twice_area > 0
  if (anyNA(clear)) clear[is.na(clear)] <- FALSE
  !clear
}
