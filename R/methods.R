#' Print a mesh
#'
#' One short paragraph: how many vertices (and where they came from),
#' triangles and constraint edges, the total area and the smallest angle.
#'
#' @param x a `trilacer_mesh` from [triangulate()].
#' @param digits significant digits for the area and the angle.
#' @param ... ignored.
#' @return `x`, invisibly.
#' @export
#' @examples
#' triangulate(cbind(c(0, 1, 1, 0), c(0, 0, 1, 1)), max_area = 0.1)
print.trilacer_mesh <- function(x, digits = 4, ...) {
  g <- triangle_geometry(x$P, x$T)
  added <- c(
    if (x$n_crossing > 0L) sprintf("%d at constraint crossings", x$n_crossing),
    if (refinement_vertex_count(x) > 0L) sprintf("%d from refinement", refinement_vertex_count(x))
  )
  origin <- if (length(added) > 0L) {
    sprintf(" (%d input, %s)", x$n_input, paste(added, collapse = ", "))
  } else {
    ""
  }
  shape <- if (nrow(x$T) > 0L) {
    sprintf(
      "; area %s, smallest angle %s degrees",
      format(sum(g$area), digits = digits), format(min(g$min_angle), digits = digits)
    )
  } else {
    ""
  }
  cat(strwrap(sprintf(
    "trilacer mesh: %d vertices%s, %d triangles, %d constraint edges%s.",
    nrow(x$P), origin, nrow(x$T), nrow(x$S), shape
  )), sep = "\n")
  for (kind in names(fallbacks)) {
    n <- fallback_count(x, kind)
    if (n > 0L) cat(strwrap(fallback_note(n, kind)), sep = "\n")
  }
  invisible(x)
}

#' Summarise a mesh
#'
#' Counts, total area, the distribution of the triangles' smallest angles and
#' of their areas, and what refinement left undone: the triangles that still
#' fail the bounds given to [triangulate()] and the counts each refinement
#' pass reported.
#'
#' @param object a `trilacer_mesh` from [triangulate()].
#' @param ... ignored.
#' @return A list of class `summary.trilacer_mesh` with elements `counts`
#'   (named integer vector), `area` (total), `min_angle` and `triangle_area`
#'   (quantiles: minimum, quartiles, maximum), `depth` (a table of triangles
#'   by layer depth), `request` (the bounds asked for), `shortfall` (how many
#'   triangles fail them) and `unrefined` (the refinement counts per pass).
#' @export
#' @examples
#' mesh <- triangulate(cbind(c(0, 1, 1, 0), c(0, 0, 1, 1)),
#'                     max_area = 0.01, min_angle = 30)
#' summary(mesh)
summary.trilacer_mesh <- function(object, ...) {
  g <- triangle_geometry(object$P, object$T)
  request <- attr(object, "request")
  probs <- c(0, 0.25, 0.5, 0.75, 1)
  spread <- function(v) {
    if (length(v) == 0L) {
      v <- NA_real_
    }
    stats::setNames(stats::quantile(v, probs, names = FALSE, na.rm = TRUE), c("min", "q1", "median", "q3", "max"))
  }
  structure(
    list(
      counts = c(
        vertices = nrow(object$P), input = as.integer(object$n_input),
        crossing = as.integer(object$n_crossing),
        crossing_fallback = fallback_count(object, "crossing_fallback"),
        split_fallback = fallback_count(object, "split_fallback"),
        refinement = as.integer(refinement_vertex_count(object)),
        triangles = nrow(object$T), constraint_edges = nrow(object$S)
      ),
      area = sum(g$area),
      min_angle = spread(g$min_angle),
      triangle_area = spread(g$area),
      depth = table(depth = object$depth),
      request = request[c("max_area", "min_angle", "max_new_vertices", "min_edge_length")],
      shortfall = refinement_shortfall(object, request$max_area, request$min_angle),
      unrefined = object$unrefined
    ),
    class = "summary.trilacer_mesh"
  )
}

#' @rdname summary.trilacer_mesh
#' @param x a `summary.trilacer_mesh`.
#' @param digits significant digits for areas and angles.
#' @export
print.summary.trilacer_mesh <- function(x, digits = 4, ...) {
  n <- x$counts
  cat("trilacer mesh summary\n")
  cat(sprintf(
    "  vertices: %d (%d input, %d at crossings, %d from refinement)\n",
    n[["vertices"]], n[["input"]], n[["crossing"]], n[["refinement"]]
  ))
  for (kind in names(fallbacks)) {
    if (n[[kind]] > 0L) cat(paste0("  ", fallback_note(n[[kind]], kind), "\n"))
  }
  cat(sprintf("  triangles: %d   constraint edges: %d\n", n[["triangles"]], n[["constraint_edges"]]))
  cat(sprintf("  total area: %s\n", format(x$area, digits = digits)))
  cat("  smallest angle per triangle (degrees):\n")
  print(signif(x$min_angle, digits), quote = FALSE)
  cat("  triangle area:\n")
  print(signif(x$triangle_area, digits), quote = FALSE)
  if (length(x$depth) > 1L) {
    cat("  triangles by layer depth:\n")
    print(x$depth)
  }
  r <- x$request
  bounds <- c(
    if (!is.null(r$max_area)) sprintf("max_area %s", format(r$max_area, digits = digits)),
    if (!is.null(r$min_angle)) sprintf("min_angle %s", format(r$min_angle, digits = digits))
  )
  if (length(bounds) > 0L) {
    budget <- if (is.null(r$max_new_vertices)) "no vertex budget" else sprintf("budget %d per pass", r$max_new_vertices)
    cat(sprintf("  refinement: %s; %s\n", paste(bounds, collapse = ", "), budget))
    s <- x$shortfall
    if (s$failing == 0L) {
      cat("  every triangle meets the bounds\n")
    } else {
      cat(sprintf(
        "  left undone: %d triangles fail the bounds (%d too large, %d too sharp)\n",
        s$failing, s$too_large, s$too_sharp
      ))
    }
  }
  for (pass in names(x$unrefined)) {
    counts <- x$unrefined[[pass]]
    counts <- counts[counts != 0L]
    cat(sprintf(
      "  %s pass left alone: %s\n", pass,
      if (length(counts) == 0L) "nothing" else paste(names(counts), counts, sep = " ", collapse = ", ")
    ))
  }
  invisible(x)
}

#' Plot a mesh
#'
#' Draws the triangles with base graphics at an aspect ratio of 1, the
#' constraint edges emphasised, and optionally fills the triangles by layer
#' depth or by values at the vertices through a colour ramp.
#'
#' @param x a `trilacer_mesh` from [triangulate()].
#' @param fill `NULL` for no fill, `"depth"` to colour triangles by layer
#'   depth, or a numeric vector with one value per vertex (row of `x$P`): each
#'   triangle is coloured by the mean of its corners' values.
#' @param colours the colour ramp for `fill`, lowest value first; values are
#'   mapped linearly from their smallest to their largest. `NULL` uses
#'   `grDevices::hcl.colors(64)` (viridis).
#' @param border colour of the triangle edges (`NA` for none).
#' @param constraint_col,constraint_lwd colour and width of constraint edges.
#' @param xlab,ylab,main,asp passed to [plot.default()].
#' @param ... further graphical parameters for [plot.default()].
#' @return `x`, invisibly.
#' @export
#' @examples
#' ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))
#' mesh <- triangulate(list(ring(0, 0, 4), ring(1, 1, 2)),
#'                     max_area = 0.3, min_angle = 25)
#' plot(mesh)
#' plot(mesh, fill = sqrt(mesh$P[, 1]^2 + mesh$P[, 2]^2))
plot.trilacer_mesh <- function(x, fill = NULL, colours = NULL,
                               border = "grey35", constraint_col = "black",
                               constraint_lwd = 2, xlab = "x", ylab = "y",
                               main = NULL, asp = 1, ...) {
  P <- x$P
  T <- x$T
  tri_col <- triangle_colours(x, fill, colours)
  span <- function(v) if (length(v) > 0L) range(v, finite = TRUE) else c(0, 1)
  graphics::plot(
    span(P[, 1L]), span(P[, 2L]),
    type = "n", xlab = xlab, ylab = ylab, main = main, asp = asp, ...
  )
  if (nrow(T) > 0L) {
    # All triangles as one NA-separated polygon call, one colour each.
    graphics::polygon(
      as.vector(rbind(P[T[, 1L], 1L], P[T[, 2L], 1L], P[T[, 3L], 1L], NA)),
      as.vector(rbind(P[T[, 1L], 2L], P[T[, 2L], 2L], P[T[, 3L], 2L], NA)),
      col = tri_col, border = border, lwd = 0.5
    )
  }
  if (nrow(x$S) > 0L) {
    graphics::segments(P[x$S[, 1L], 1L], P[x$S[, 1L], 2L], P[x$S[, 2L], 1L], P[x$S[, 2L], 2L],
      col = constraint_col, lwd = constraint_lwd
    )
  }
  invisible(x)
}

# One fill colour per triangle (NA: unfilled).
triangle_colours <- function(mesh, fill, colours) {
  if (is.null(fill)) {
    return(NA)
  }
  if (is.null(colours)) {
    colours <- grDevices::hcl.colors(64)
  }
  if (identical(fill, "depth")) {
    level <- mesh$depth
  } else if (is.numeric(fill) && is.null(dim(fill)) && length(fill) == nrow(mesh$P)) {
    level <- rowMeans(matrix(fill[mesh$T], ncol = 3L))
  } else {
    abort(sprintf(
      "'fill' must be NULL, \"depth\" or a numeric vector with one value per vertex (%d); got %s.",
      nrow(mesh$P), describe(fill)
    ))
  }
  if (length(level) == 0L) {
    return(NA)
  }
  lo <- min(level, na.rm = TRUE)
  hi <- max(level, na.rm = TRUE)
  k <- if (hi > lo) 1L + floor((level - lo) / (hi - lo) * (length(colours) - 1L) + 0.5) else 1L
  colours[k]
}

#' Convert a mesh to sf polygons
#'
#' With \pkg{sf} installed, `sf::st_as_sfc()` turns a mesh into a simple
#' feature geometry column with one POLYGON per triangle (rows of `T` in
#' order), and `sf::st_as_sf()` into a simple feature data frame that also
#' holds each triangle's layer depth, area and smallest and largest angle.
#' These methods are registered when \pkg{sf} is loaded, so \pkg{sf} stays
#' optional.
#'
#' @name mesh-sf
#' @param x a `trilacer_mesh` from [triangulate()].
#' @param crs coordinate reference system; by default the one of the polygon
#'   given to [triangulate()], if any.
#' @param ... passed to `sf::st_sfc()` or `sf::st_sf()`.
#' @param what for `sf::st_as_sf()`: `"triangles"` (one POLYGON per
#'   triangle) or `"vertices"` (one POINT per vertex with the input points'
#'   attributes, as [mesh_vertices_sf()] gives).
#' @return An `sfc` of POLYGONs, or an `sf` data frame with columns
#'   `triangle`, `depth`, `area`, `min_angle`, `max_angle` and `geometry`
#'   (for `what = "vertices"`, see [mesh_vertices_sf()]).
#' @examples
#' if (requireNamespace("sf", quietly = TRUE)) {
#'   mesh <- triangulate(cbind(c(0, 1, 1, 0), c(0, 0, 1, 1)), max_area = 0.2)
#'   sf::st_as_sf(mesh)
#' }
NULL

# sf is only suggested: the methods are declared for its generics in
# NAMESPACE and registered when sf is loaded.
#' @exportS3Method sf::st_as_sfc
st_as_sfc.trilacer_mesh <- function(x, ..., crs = attr(x, "crs")) {
  P <- x$P
  T <- x$T
  polygons <- lapply(seq_len(nrow(T)), function(i) {
    sf::st_polygon(list(P[T[i, c(1L, 2L, 3L, 1L)], 1:2, drop = FALSE]))
  })
  if (is.null(crs)) {
    crs <- sf::NA_crs_
  }
  sf::st_sfc(polygons, crs = crs, ...)
}

#' @exportS3Method sf::st_as_sf
st_as_sf.trilacer_mesh <- function(x, ..., crs = attr(x, "crs"), what = c("triangles", "vertices")) {
  what <- check_choice(if (missing(what)) "triangles" else what, "what", c("triangles", "vertices"))
  if (what == "vertices") {
    return(mesh_vertices_sf(x, crs = crs))
  }
  attributes <- data.frame(triangle = seq_len(nrow(x$T)), depth = x$depth, triangle_quality(x))
  sf::st_sf(attributes, geometry = st_as_sfc.trilacer_mesh(x, crs = crs), ...)
}

# Bends of rounding size: constraint crossings, and constraint edges split by
# refinement, routed through an existing vertex (counts are 0 for meshes made
# before they existed).
fallbacks <- c(
  crossing_fallback = "constraint crossings fell too close to a vertex for a new one",
  split_fallback = paste(
    "constraint edges split by refinement had their split point round outside",
    "the triangles beside them"
  )
)

fallback_count <- function(mesh, kind) {
  n <- mesh[[paste0("n_", kind)]]
  if (is.null(n)) 0L else as.integer(n)
}

fallback_note <- function(n, kind) {
  sprintf(
    "%d %s and were routed through the nearest existing vertex (a bend of rounding size).",
    n, fallbacks[[kind]]
  )
}
