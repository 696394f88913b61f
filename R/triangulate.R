#' Constrained and conforming Delaunay triangulation with refinement
#'
#' Triangulates points, optionally with constraint edges that the mesh must
#' contain, removes the outside and holes, and refines the result until every
#' triangle is small enough and well enough shaped. All geometric decisions
#' use exact predicates, and the same input always gives the same mesh.
#'
#' @section Polygons:
#' `points` may be an `sf` or `sfc` object of POLYGON or MULTIPOLYGON
#' geometries (package \pkg{sf}), or a plain list of rings, each a two-column
#' matrix of vertices in order (closed or not). Every ring becomes a closed
#' loop of constraint edges and vertices shared between rings are merged.
#' Whether a region is inside is decided by nesting: crossing one ring from
#' the outside enters the polygon, crossing another enters a hole, a third an
#' island in that hole, and so on, so holes need no seeds. `edges` must then
#' be `NULL`. The result keeps the input's coordinate reference system, for
#' `sf::st_as_sfc()`.
#'
#' @section Refinement and termination:
#' With `max_area` or `min_angle`, new vertices are inserted at circumcentres
#' of bad triangles, and constraint edges that would be encroached upon are
#' split instead. Delaunay refinement is guaranteed to end only for moderate
#' minimum angles: about 20.7 degrees is the classic proof bound, and with
#' constraint edges meeting at 60 degrees refinement already runs away above
#' 30 degrees (the pieces next to the corner shrink without end). So
#' `triangulate()` accepts `min_angle` up to 30 without a budget, and refuses
#' a larger one unless `max_new_vertices` limits the vertices each refinement
#' pass may add. Even below 30 degrees, constraint edges meeting at a very
#' sharp input corner (a few degrees) can keep angle refinement from settling;
#' so with `min_angle` and no `max_new_vertices`, each pass stops at a safety
#' limit of 1e6 vertices plus 100 per input point plus four times the bounding
#' box's area over `max_area`, far above what any settling refinement needs,
#' and the warning below says so when it is reached.
#'
#' When refinement stops short (the budget was spent, `min_edge_length`
#' stopped it, two constraint edges meet at a sharp corner that no new vertex
#' can widen, a circumcentre fell outside the mesh), `triangulate()` measures
#' the final triangles against `max_area` and `min_angle` and gives one
#' warning (class `trilacer_shortfall`) saying how many fail, why, and what to
#' change. It is silent when every triangle meets the bounds.
#'
#' @section Errors:
#' Errors are conditions of class `trilacer_error` and of one kind:
#' `trilacer_input_error` (an argument that cannot be used),
#' `trilacer_crossing_error` (constraint edges cross with
#' `crossings = "reject"`; the fields `rows` and `coordinates` give the rows
#' of `points`, `NA` for a vertex added on a constraint edge, and the
#' coordinates of the two edges' endpoints, `edge_rows` the two edges' rows of
#' `edges` (for polygon input, their positions among all rings' edges), and for
#' `sf` input `features` and `rings` the feature (row) and ring of each edge;
#' coordinates are printed with 15 significant digits) or
#' `trilacer_refinement_error` (a `min_angle` refinement that is not sure to
#' end, or a `max_area` that needs more triangles than a result can hold).
#' Catch them by kind with `tryCatch(..., trilacer_crossing_error = ...)`.
#'
#' @param points the points: a two-column numeric matrix or data frame
#'   (columns `x` and `y` when named), or a list with elements `x` and `y`;
#'   or a polygon (see Polygons). Points given twice are merged.
#' @param edges constraint edges: a two-column matrix whose rows hold two
#'   row numbers of `points` (1-based), or `NULL` for none.
#' @param holes hole seeds: a two-column matrix of points (or one point as a
#'   numeric vector of length two). The region around each seed, as far as
#'   constraint edges close it, is removed. `NULL` for none.
#' @param max_area largest triangle area allowed, or `NULL` for no limit. An
#'   area so small that the domain would need more triangles than a result can
#'   hold (2^31 - 1) is refused unless `max_new_vertices` stops refinement
#'   first. Memory runs out well before that: count on about 100 bytes per
#'   triangle.
#' @param min_angle smallest angle allowed in any triangle, in degrees,
#'   strictly between 0 and 60; or `NULL` for no angle refinement.
#' @param max_new_vertices how many vertices each refinement pass may add, or
#'   `NULL` for no limit (with `min_angle`, a safety limit; see below).
#' @param min_edge_length refinement leaves alone every triangle whose
#'   shortest edge, and every constraint edge, that is not longer than this.
#' @param conforming `FALSE` (the default) inserts constraint edges as they
#'   are (constrained Delaunay); `TRUE` splits them with new vertices until
#'   every piece is a Delaunay edge (conforming Delaunay).
#' @param erase which triangles to remove: `"none"` (only those outside the
#'   points' convex hull), `"outer"` (everything outside the constraint edges)
#'   or `"outer_and_holes"` (also every region enclosed an even number of
#'   times, i.e. the holes). Defaults to `"none"` without edges and
#'   `"outer_and_holes"` with them.
#' @param crossings what to do when constraint edges cross: `"reject"` with
#'   an error naming them, `"resolve"` by adding a vertex at the crossing (or,
#'   where the rounded crossing point would fall outside the two triangles
#'   around the crossed edge, by routing both edges through the nearest
#'   existing vertex; see `n_crossing_fallback`), or
#'   `"ignore"` the crossing: the later edge is inserted through the earlier
#'   one, which stays listed in `S` although it is no longer a mesh edge
#'   (with `conforming = TRUE` too: the pieces it was split into so far stay
#'   listed, and it is not conformed again); the regions kept are then decided
#'   without the crossed edges, and a warning of class
#'   `trilacer_crossing_warning` says so. Defaults to `"reject"` for points
#'   and edges, and to `"resolve"` for polygon input, whose neighbouring
#'   rings often cross by rounding-level amounts.
#' @param angle_first when both `max_area` and `min_angle` are given, run the
#'   angle refinement pass before the area pass instead of after it.
#' @param depth_distinct also return `depth_distinct`, the layer depth with
#'   each constraint edge counted once even when it was given several times.
#' @param edge_sources also return `edge_sources`, which input edges each row
#'   of `S` comes from.
#'
#' @return An object of class `trilacer_mesh`, a list with elements
#'   \describe{
#'   \item{P}{vertex coordinates, a two-column matrix: the distinct input
#'     points first in input order, then vertices added at constraint
#'     crossings, then vertices added by refinement;}
#'   \item{T}{triangles, a three-column integer matrix of rows of `P`, each
#'     counter-clockwise;}
#'   \item{S}{constraint edges of the mesh (pieces of the input edges), a
#'     two-column integer matrix of rows of `P`;}
#'   \item{depth}{per triangle, how many constraint edges separate it from the
#'     outside;}
#'   \item{n_input}{number of distinct input points;}
#'   \item{n_crossing}{number of vertices added while inserting constraint
#'     edges;}
#'   \item{input_map}{for each input point, its row of `P`;}
#'   \item{unrefined}{per refinement pass (`"area"`, `"angle"`), counts of
#'     what the pass had to leave alone;}
#'   \item{depth_distinct, edge_sources}{only when asked for;}
#'   \item{n_crossing_fallback}{number of constraint crossings whose rounded
#'     crossing point fell outside the two triangles around the crossed edge,
#'     so that both edges were routed through the nearest existing vertex
#'     instead (a bend of rounding size; these add no vertex).}
#'   }
#'   Methods: [print()][print.trilacer_mesh], [summary()][summary.trilacer_mesh],
#'   [plot()][plot.trilacer_mesh], [locate()], [interpolate()],
#'   [triangle_quality()], and `sf::st_as_sfc()` / `sf::st_as_sf()` when
#'   \pkg{sf} is installed.
#' @export
#' @examples
#' # Delaunay triangulation of scattered points
#' set.seed(1)
#' xy <- cbind(x = runif(30), y = runif(30))
#' triangulate(xy)
#'
#' # A square with a square hole, refined; its area is exactly 16 - 4
#' ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))
#' mesh <- triangulate(list(ring(0, 0, 4), ring(1, 1, 2)),
#'                     max_area = 0.2, min_angle = 30)
#' mesh
#' sum(triangle_quality(mesh)$area)
#'
#' # The same with explicit edges and a hole seed instead of nesting
#' corners <- rbind(ring(0, 0, 4), ring(1, 1, 2))
#' edges <- rbind(cbind(1:4, c(2:4, 1)), cbind(5:8, c(6:8, 5)))
#' triangulate(corners, edges, holes = c(2, 2), erase = "outer")
triangulate <- function(points, edges = NULL, holes = NULL, max_area = NULL,
                        min_angle = NULL, max_new_vertices = NULL,
                        min_edge_length = 0, conforming = FALSE, erase = NULL,
                        crossings = c("reject", "resolve", "ignore"),
                        angle_first = FALSE, depth_distinct = FALSE,
                        edge_sources = FALSE) {
  crs <- NULL
  ring_origin <- NULL
  edge_ring <- NULL
  from_polygon <- is_polygon_input(points)
  if (from_polygon) {
    if (!is.null(edges)) {
      abort("'edges' must be NULL when 'points' is a polygon: its rings give the edges.")
    }
    if (inherits(points, c("sf", "sfc", "sfg"))) {
      from_sf <- rings_from_sf(points, "points")
      crs <- from_sf$crs
      ring_origin <- from_sf$origin
      points <- from_sf$rings
    }
    pslg <- rings_to_edges(points, "points")
    xy <- pslg$points
    edges <- pslg$edges
    edge_ring <- pslg$edge_ring
    storage.mode(edges) <- "integer"
  } else {
    xy <- check_xy(points, "points")
    edges <- check_edges(edges, nrow(xy))
  }
  holes <- check_holes(holes)
  if (!is.null(max_area)) {
    max_area <- check_number(max_area, "max_area", lower = 0, what = "a positive area, or NULL")
  }
  if (!is.null(min_angle)) {
    min_angle <- check_number(min_angle, "min_angle",
      lower = 0, upper = 60,
      what = "an angle in degrees strictly between 0 and 60, or NULL"
    )
  }
  max_new_vertices <- check_count(max_new_vertices, "max_new_vertices",
    what = "a whole number of vertices >= 0, or NULL for no limit"
  )
  min_edge_length <- check_number(min_edge_length, "min_edge_length",
    lower = 0, lower_open = FALSE, what = "a length >= 0"
  )
  conforming <- check_flag(conforming, "conforming")
  angle_first <- check_flag(angle_first, "angle_first")
  depth_distinct <- check_flag(depth_distinct, "depth_distinct")
  edge_sources <- check_flag(edge_sources, "edge_sources")
  if (missing(crossings)) {
    # Rings of real polygon layers cross by rounding-level amounts wherever
    # neighbours' shared borders do not match exactly.
    crossings <- if (from_polygon) "resolve" else "reject"
  }
  crossings <- check_choice(crossings, "crossings", c("reject", "resolve", "ignore"))
  has_edges <- nrow(edges) > 0L
  erase <- if (is.null(erase)) {
    if (has_edges) "outer_and_holes" else "none"
  } else {
    check_choice(erase, "erase", c("none", "outer", "outer_and_holes"))
  }
  if (erase != "none" && !has_edges) {
    abort(sprintf(
      "'erase' = \"%s\" needs constraint edges: without them every triangle is outside. Give 'edges' or use erase = \"none\".",
      erase
    ))
  }
  out <- trilace_triangulate_request_cpp(list(
    x = xy[, 1L], y = xy[, 2L],
    # The one place where R's 1-based point rows become the engine's 0-based
    # point indices; everything it returns is 1-based again.
    edge_from = edges[, 1L] - 1L, edge_to = edges[, 2L] - 1L,
    hole_x = holes[, 1L], hole_y = holes[, 2L],
    max_area = if (is.null(max_area)) 0 else max_area,
    min_angle = if (is.null(min_angle)) 0 else min_angle,
    max_new_vertices = if (is.null(max_new_vertices)) -1L else max_new_vertices,
    min_edge_length = min_edge_length, conforming = conforming,
    erase = erase, crossings = crossings, angle_first = angle_first,
    depth_distinct = depth_distinct, edge_sources = edge_sources
  ))
  if (!is.null(out$error)) {
    edge_names <- list(
      edges = edges, xy = xy, from_polygon = from_polygon,
      edge_ring = edge_ring, ring_origin = ring_origin
    )
    raise_engine_error(out$error, edge_names, min_angle)
  }
  res <- out$mesh
  res$n_crossing_fallback <- out$report$n_crossing_fallback
  class(res) <- "trilacer_mesh"
  attr(res, "request") <- list(
    max_area = max_area, min_angle = min_angle,
    max_new_vertices = max_new_vertices, min_edge_length = min_edge_length,
    safety_budget = out$report$safety_budget
  )
  if (!is.null(crs)) {
    attr(res, "crs") <- crs
  }
  if (erase != "none" && nrow(res$T) == 0L && nrow(xy) >= 3L) {
    warning(sprintf(paste(
      "erase = \"%s\" removed every triangle: the constraint edges enclose no region.",
      "Close the outline, or use erase = \"none\" to keep the convex hull."
    ), erase), call. = FALSE)
  }
  warn_shortfall(res, out$report)
  warn_ignored_crossings(out$report$n_crossing_ignored, erase)
  res
}

# Under crossings = "ignore" a crossed constraint edge is no longer a mesh
# edge, so which side of it is inside is decided without it: where polygons
# overlap or meet with slivers, parts of them are taken for holes. The engine
# cannot tell whether area was actually lost (it does not know the area meant),
# so the warning says that it may have been.
warn_ignored_crossings <- function(n_ignored, erase) {
  if (n_ignored == 0L || erase == "none") {
    return(invisible(NULL))
  }
  msg <- sprintf(paste(
    "%d constraint edge crossings were ignored: the regions kept by erase = \"%s\"",
    "were decided without the crossed edges, so the mesh may miss (or add) area",
    "around them.\nUse crossings = \"resolve\" to keep every edge."
  ), n_ignored, erase)
  warning(warningCondition(msg, class = c("trilacer_crossing_warning", "trilacer_warning")))
  invisible(NULL)
}

# The native routine names its arguments in camelCase.
native_names_to_r <- function(msg) {
  msg <- gsub("'maxArea'", "'max_area'", msg, fixed = TRUE)
  gsub("'maxNewVertices'", "'max_new_vertices'", msg, fixed = TRUE)
}

# Raises the engine's refusal (a list with its kind, message and, for
# constraint edges, the vertices involved) as a classed condition in the
# caller's terms. `edge_names` says where the edges came from (see
# name_edge()).
raise_engine_error <- function(error, edge_names, min_angle) {
  msg <- error$message
  switch(error$kind,
    termination = abort(sprintf(paste(
      "'min_angle' = %s cannot be guaranteed: Delaunay refinement is sure to end only for",
      "minimum angles up to about %s degrees; above that it may add vertices forever.",
      "Give a vertex budget with 'max_new_vertices' (e.g. max_new_vertices = 10000)",
      "or use min_angle <= %s."
    ), format(min_angle), format(engine_limits()$max_guaranteed_angle),
    format(engine_limits()$max_guaranteed_angle)), class = "trilacer_refinement_error"),
    area_bound = abort(native_names_to_r(msg), class = "trilacer_refinement_error"),
    crossing = raise_edge_error(error, edge_names, paste0(
      "Constraint edges cross: %s, crosses %s.\n",
      "Use crossings = \"resolve\" to add a vertex where constraint edges cross."
    )),
    split = raise_edge_error(error, edge_names, paste0(
      "Constraint edges cross and the crossing could not be resolved: %s, crosses %s, ",
      "and no vertex placed at their rounded crossing point lies between them."
    )),
    duplicate = raise_vertex_error(error, edge_names$from_polygon,
      "%s\nThe new vertex %s coincides with %s.", "trilacer_error"
    ),
    abort(msg)
  )
}

# Coordinates printed so that distinct values never look equal.
format_coordinate <- function(x) {
  vapply(x, function(v) format(v, digits = 15), character(1))
}

# The engine names vertices by its own 0-based numbers of the distinct points;
# the message names them as the caller gave them: rows of 'points' (the first
# row holding each distinct point) and coordinates.
name_vertex <- function(v, k, from_polygon) {
  if (is.na(v$rows[k])) {
    return("a vertex added on a constraint edge")
  }
  coords <- sprintf("(%s, %s)", format_coordinate(v$x[k]), format_coordinate(v$y[k]))
  if (from_polygon) coords else sprintf("point %d %s", v$rows[k], coords)
}

# The first row of `edges` joining the same two distinct points as rows a
# and b of `xy` (either way round), or NA.
find_edge_row <- function(edges, xy, a, b) {
  if (anyNA(c(a, b))) {
    return(NA_integer_)
  }
  id <- trilace_merge_points_cpp(xy[, 1L], xy[, 2L])
  from <- id[edges[, 1L]]
  to <- id[edges[, 2L]]
  hit <- which((from == id[a] & to == id[b]) | (from == id[b] & to == id[a]))
  if (length(hit) == 0L) NA_integer_ else hit[1L]
}

# "the edge in row 2 of 'edges', from ... to ...", or for polygon input "the
# edge of feature 3, ring 1, from ... to ..." ("of ring 4 of 'points'" for a
# plain list of rings).
name_edge <- function(row, ends, edge_names) {
  where <- if (is.na(row)) {
    ""
  } else if (!edge_names$from_polygon) {
    sprintf(" in row %d of 'edges',", row)
  } else {
    ring <- edge_names$edge_ring[row]
    origin <- edge_names$ring_origin
    if (is.null(origin)) {
      sprintf(" of ring %d of 'points',", ring)
    } else {
      sprintf(" of feature %d, ring %d,", origin$feature[ring], origin$ring[ring])
    }
  }
  sprintf("the edge%s from %s to %s", where, ends[1L], ends[2L])
}

# A crossing or split error: names both edges by the caller's rows (and, for
# polygons, feature and ring) and coordinates. The condition also carries the
# point rows, the coordinates, the rows of the two edges among the input edges
# (`edge_rows`) and, for sf input, their features and rings.
raise_edge_error <- function(error, edge_names, template) {
  v <- error$vertices
  ends <- vapply(seq_along(v$rows), name_vertex, character(1),
    v = v, from_polygon = edge_names$from_polygon
  )
  edge_rows <- c(
    find_edge_row(edge_names$edges, edge_names$xy, v$rows[1L], v$rows[2L]),
    find_edge_row(edge_names$edges, edge_names$xy, v$rows[3L], v$rows[4L])
  )
  msg <- sprintf(
    template, name_edge(edge_rows[1L], ends[1:2], edge_names),
    name_edge(edge_rows[2L], ends[3:4], edge_names)
  )
  fields <- list(
    rows = v$rows, coordinates = cbind(x = v$x, y = v$y), edge_rows = edge_rows
  )
  if (edge_names$from_polygon && !is.null(edge_names$ring_origin)) {
    ring <- edge_names$edge_ring[edge_rows]
    fields$features <- edge_names$ring_origin$feature[ring]
    fields$rings <- edge_names$ring_origin$ring[ring]
  }
  do.call(abort, c(list(msg, class = "trilacer_crossing_error"), fields))
}

# The duplicate-vertex error names both vertices as the caller gave them; the
# rows and coordinates are also fields of the condition.
raise_vertex_error <- function(error, from_polygon, template, class) {
  v <- error$vertices
  names <- vapply(seq_along(v$rows), name_vertex, character(1),
    v = v, from_polygon = from_polygon
  )
  abort(do.call(sprintf, c(list(template, error$message), as.list(names))),
    class = class, rows = v$rows, coordinates = cbind(x = v$x, y = v$y)
  )
}

check_holes <- function(holes) {
  if (is.null(holes)) {
    return(matrix(numeric(0), ncol = 2L))
  }
  if (is.numeric(holes) && is.null(dim(holes)) && length(holes) == 2L) {
    holes <- matrix(holes, ncol = 2L)
  }
  check_xy(holes, "holes")
}

# Vertices that the refinement passes added (they come last in P).
refinement_vertex_count <- function(mesh) {
  nrow(mesh$P) - mesh$n_input - mesh$n_crossing
}

# The counts of what refinement left alone, summed over the passes.
unrefined_totals <- function(mesh) {
  counters <- c(
    "shortEdgeTriangles", "circumcenterOutside", "circumcenterOnVertex",
    "sharpFixedCorner", "shortEdges", "splitVertexInvalid"
  )
  totals <- stats::setNames(numeric(length(counters)), counters)
  for (pass in mesh$unrefined) {
    totals <- totals + as.numeric(pass[counters])
  }
  totals
}

# One warning when kept triangles still fail the requested bounds: how many
# (counted by the engine's own tests, in `report`), why (from the refinement
# counters and the budget) and what to change.
warn_shortfall <- function(mesh, report) {
  request <- attr(mesh, "request")
  if (is.null(request$max_area) && is.null(request$min_angle)) {
    return(invisible(NULL))
  }
  short <- report[c("failing", "too_large", "too_sharp")]
  if (short$failing == 0L) {
    return(invisible(NULL))
  }
  msg <- shortfall_message(mesh, short, request)
  warning(warningCondition(msg, class = "trilacer_shortfall"))
  invisible(NULL)
}

shortfall_message <- function(mesh, short, request) {
  what <- c(
    if (short$too_large > 0L) sprintf("%d larger than max_area = %s", short$too_large, format(request$max_area)),
    if (short$too_sharp > 0L) sprintf("%d with an angle below min_angle = %s", short$too_sharp, format(request$min_angle))
  )
  head <- sprintf(
    "%d of %d triangles still fail the requested bounds (%s).",
    short$failing, nrow(mesh$T), paste(what, collapse = ", ")
  )
  totals <- unrefined_totals(mesh)
  why <- character(0)
  fix <- character(0)
  budget <- request$max_new_vertices
  added <- refinement_vertex_count(mesh)
  if (!is.null(budget) && added >= budget) {
    why <- c(why, sprintf(
      "the vertex budget ran out (max_new_vertices = %d per pass; refinement added %d vertices)",
      budget, added
    ))
    fix <- c(fix, "raise max_new_vertices")
  }
  safety <- request$safety_budget
  if (is.null(budget) && !is.null(safety) && added >= safety) {
    why <- c(why, sprintf(
      "angle refinement did not settle within its safety limit of %d vertices per pass (constraint edges meeting at a very sharp corner can do that)",
      safety
    ))
    fix <- c(fix, "lower min_angle, or give max_new_vertices to choose the limit yourself")
  }
  short_edges <- totals[["shortEdgeTriangles"]] + totals[["shortEdges"]]
  if (short_edges > 0) {
    why <- c(why, sprintf(
      "min_edge_length = %s stopped %d splits (edges not longer than it)",
      format(request$min_edge_length), short_edges
    ))
    fix <- c(fix, "lower min_edge_length")
  }
  if (totals[["sharpFixedCorner"]] > 0) {
    why <- c(why, sprintf(
      "%d triangles have their smallest angle between two constraint edges at a sharp input corner, which no new vertex can widen",
      totals[["sharpFixedCorner"]]
    ))
    fix <- c(fix, "accept those corners or lower min_angle below the input's sharpest corner")
  }
  if (totals[["circumcenterOutside"]] > 0) {
    why <- c(why, sprintf(
      "%d triangles had their circumcentre outside the mesh or in a removed region",
      totals[["circumcenterOutside"]]
    ))
    # Without constraint edges the convex hull's thin triangles have nothing
    # to split; a constrained boundary gets split instead.
    if (nrow(mesh$S) == 0L) {
      fix <- c(fix, "give the outline as constraint edges (edges = ..., or a polygon)")
    }
  }
  blocked <- totals[["circumcenterOnVertex"]] + totals[["splitVertexInvalid"]]
  if (blocked > 0) {
    why <- c(why, sprintf("%d new vertices would have fallen on existing ones or off their edge", blocked))
  }
  if (length(why) == 0L) {
    why <- if (length(mesh$unrefined) == 2L) {
      "the second refinement pass undid part of what the first achieved"
    } else {
      "refinement stopped without saying why"
    }
    fix <- c(fix, if (isTRUE(names(mesh$unrefined)[1L] == "area")) "try angle_first = TRUE" else "try angle_first = FALSE")
  }
  paste0(
    head, "\nWhy: ", paste(why, collapse = "; "), ".",
    if (length(fix) > 0L) paste0("\nTo change: ", paste(unique(fix), collapse = "; "), "."),
    "\ntriangle_quality() lists the triangles."
  )
}
