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
#' @section Polygon layers:
#' Polygon input of several features (an `sf` object with several rows, an
#' `sfc` of several geometries, or a list of polygons, each a list of rings)
#' is a layer: its features are meshed together in one call and may overlap
#' or leave gaps, as real layers do where neighbours' shared borders do not
#' match exactly. Each feature decides for itself which triangles it covers,
#' by the nesting of its own rings alone (so another feature's rings never
#' make a hole in it), and erasing `"outer_and_holes"` keeps a triangle when
#' at least one feature covers it: overlaps of features are kept, gaps
#' between them removed, and a hole of one feature is removed only where no
#' other feature fills it. The result has `region`, per triangle the row of
#' the feature covering it (the lowest row where features overlap), and
#' that is also the region whose bounds apply under Size control. The
#' feature's rings cross each other and their neighbours wherever borders
#' differ by rounding; `crossings` defaults to `"resolve"` for them.
#'
#' @section Points, lines and mixed layers:
#' `points` may also be an `sf` layer (or `sfc`, `sfg`) of POINT and
#' MULTIPOINT geometries, of LINESTRING and MULTILINESTRING geometries, or of
#' any mix of these with polygons (GEOMETRY layers, GEOMETRYCOLLECTIONs).
#' Points are used as they are. Each line becomes a chain of constraint
#' edges, one per pair of consecutive vertices, with no closing edge unless
#' the line ends where it starts. Lines are *breaklines*: the mesh keeps
#' them, but they bound no region, so they never change which triangles are
#' kept or their `depth`, and alone they leave the whole convex hull
#' (`erase` then defaults to `"none"`). Lines crossing each other or a
#' polygon's rings follow `crossings`. Empty geometries are skipped; other
#' kinds (curves, surfaces, TIN) are refused. The rows of `P` start with the
#' points, then the polygons' vertices, then the lines' vertices.
#'
#' With an sf layer of points, the result also holds `point_data`, the
#' attributes of every input point (its row's columns, one row per point, a
#' MULTIPOINT's points each repeating their row; plus `z`, the Z coordinate,
#' for XYZ points, unless a column is already called `z`), and `point_row`,
#' for each row of `P` the row of `point_data` it came from (`NA` for other
#' vertices). Points given twice are merged into one vertex, which keeps the
#' first one's row. [interpolate()] then takes column names as values, and
#' [mesh_vertices_sf()] gives the vertices back as sf points.
#'
#' An sf layer in longitude and latitude gives a warning (class
#' `trilacer_longlat_warning`): the mesh is planar, so areas and angles are
#' measured in degrees. Transform the layer to a projected CRS first.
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
#' sharp input corner (a few degrees) keep plain Delaunay refinement from
#' settling: a vertex on one edge encroaches upon the other, and the thin
#' triangles between them put their circumcentres on the edges again, each
#' round closer to the corner. With `corners = "settle"` (the default)
#' refinement breaks that cycle: the edges of a sharp corner are split at
#' power-of-two distances from it, the first split of each edge included
#' (from its end whose wedge lies inside the domain when both ends are
#' sharp), so that the vertices on its two edges line up; a vertex outside
#' the domain (in a removed triangle: beyond a notch, the tip of a
#' neighbouring spike) never makes an edge of a sharp corner split; in the
#' angle pass a thin triangle whose shortest edge joins the two edges at one
#' such distance is left as it is, and a piece of a constraint edge is not
#' split for a vertex on the other edge of the same sharp corner (nor, in the
#' area passes after the first, which only mend what the angle pass left too
#' large); in the angle pass a thin triangle with a corner on an edge of a
#' sharp corner gets its off-centre instead of its circumcentre (the point on
#' the bisector of its shortest edge from which that edge is seen at just
#' over `min_angle`, when nearer), and a circumcentre or off-centre splits a
#' constraint edge next to a sharp corner only if the new vertex keeps at
#' least the bad triangle's shortest edge length from every vertex it would
#' be joined to inside the domain, and never splits the piece from the
#' corner to its nearest rung (the triangle between them, the corner's cell,
#' stays whole), else the triangle is left as it is; once the angle pass has
#' nothing else to do, the triangles it left for lack of that clearance get
#' one more try with 0.92 of it. No new edge is then shorter than a fixed
#' share of an earlier one for the sake of a sharp corner, and the passes are
#' few, so refinement ends; the first area pass leaves nothing there, so
#' `max_area` holds (a triangle a later area pass cannot mend would be
#' counted in the warning), and the thin triangles left in those wedges are
#' reported as lying at sharp input corners. With `corners = "split"`
#' refinement goes on splitting there
#' as it used to. Without `max_new_vertices`, each refinement pass (area or
#' angle) stops at a safety limit of 1e6 vertices plus 100 per input point
#' plus four times the bounding box's area over `max_area`, far above what any
#' settling refinement needs, and the warning below says so when it is
#' reached: area refinement alone can also run on where two constraint edges
#' meet at a near-zero angle (neighbours' borders drawn a few ulps apart).
#'
#' When refinement stops short (the budget was spent, `min_edge_length`
#' stopped it, two constraint edges meet at a sharp corner that no new vertex
#' can widen, a circumcentre fell outside the mesh), `triangulate()` measures
#' the final triangles against `max_area` and `min_angle` and gives one
#' warning (class `trilacer_shortfall`) saying how many fail, why, and what to
#' change. It is silent when every triangle meets the bounds.
#'
#' @section Size control:
#' Triangles can be finer in some places than in others. `regions` gives
#' seeds: the region around each seed, as far as constraint edges close it
#' (the same flood as for hole seeds, but a region open to the outside also
#' counts), takes the seed's `max_area` and `max_edge_length` (overriding the
#' global ones there) and its `id`. Seeds outside the mesh or in removed
#' triangles are ignored; when two seeds lie in the same region, the later
#' one wins. The result then has an integer element `region`, one per
#' triangle (`NA` where no seed reached). With polygon input of several
#' features (see Polygon layers), each feature is a region by itself, its
#' triangles those it covers (the lowest row's where features overlap);
#' `max_area` and `max_edge_length` may then give one value per feature
#' (`NA` for none), and seeds come after the features and so win over them.
#' `regions = TRUE` asks for the features alone (it is what such input does
#' anyway). Without bounds, the mesh is as it is without size control.
#'
#' `max_edge_length` refines every triangle with an edge longer than it.
#' `max_area` may also be a sizing field: a vectorised function of two
#' numeric vectors `(x, y)` returning the largest area allowed at those
#' points. A triangle is refined while its area exceeds the field's value at
#' its centroid, so the bound holds exactly at the centroids. The field is
#' called with batches of centroids (a few dozen calls in all, not one per
#' triangle), and each centroid's value is remembered, so the mesh does not
#' depend on the order of evaluation; the function must be pure. A value
#' that is not a positive, finite number is an error naming the point.
#'
#' @section Errors:
#' Errors are conditions of class `trilacer_error` and of one kind:
#' `trilacer_input_error` (an argument that cannot be used),
#' `trilacer_crossing_error` (constraint edges cross with
#' `crossings = "reject"`, or a crossing could not be resolved; the fields
#' `rows` and `coordinates` give the rows of `points`, `NA` for a vertex added
#' on a constraint edge, and the coordinates of the two edges' endpoints;
#' `edge_rows` the two edges' rows of `edges` (for polygon input, of the
#' rings' edges), and for sf polygon input `features` and `rings` say which
#' feature and ring each edge belongs to) or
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
#' @param max_area largest triangle area allowed, or `NULL` for no limit; or
#'   a sizing field, a function of `(x, y)` (see Size control); or, for
#'   polygon input of several features, one area per feature. An
#'   area so small that the domain would need more triangles than a result can
#'   hold (2^31 - 1) is refused unless `max_new_vertices` stops refinement
#'   first. Memory runs out well before that: count on about 100 bytes per
#'   triangle.
#' @param min_angle smallest angle allowed in any triangle, in degrees,
#'   strictly between 0 and 60; or `NULL` for no angle refinement.
#' @param max_new_vertices how many vertices each refinement pass may add, or
#'   `NULL` for no limit (refinement then stops at a safety limit; see below).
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
#' @param corners what refinement does at sharp input corners, where two
#'   constraint edges meet at under 60 degrees. `"settle"` (the default)
#'   leaves the thin triangles in the narrow wedge next to such a corner
#'   rather than splitting towards the corner without end (see "Refinement
#'   and termination"); `"split"` refines there as earlier versions did,
#'   which can run on to the safety limit.
#' @param depth_distinct also return `depth_distinct`, the layer depth with
#'   each constraint edge counted once even when it was given several times.
#' @param edge_sources also return `edge_sources`, which input edges each row
#'   of `S` comes from.
#' @param breaklines lines the mesh must contain beside `points` (a river
#'   inside a catchment, a road across a terrain): an `sf` layer (or `sfc`,
#'   `sfg`) of LINESTRING and MULTILINESTRING geometries, or a list of
#'   two-column matrices, each a chain of vertices in order (closed when its
#'   last row equals its first). Like lines in `points`, they bound no region.
#'   `NULL` for none.
#' @param regions region seeds: a two-column matrix of points, or a data
#'   frame with columns `x`, `y` and optionally `max_area`,
#'   `max_edge_length` (`NA` for the global bound) and `id` (whole numbers;
#'   default the row); or `TRUE` to make each feature of polygon input a
#'   region. See Size control. `NULL` for none.
#' @param max_edge_length longest triangle edge allowed, or `NULL` for no
#'   limit; for polygon input of several features, one length per feature.
#' @param threads how many threads may share the ordering of the points for
#'   insertion (each arranges whole parts of the point set; the rest of the
#'   work runs on one): a positive whole number, by default the option
#'   `trilacer.threads`, or 2 when it is unset. The mesh is identical for any
#'   number of threads.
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
#'   \item{point_data, point_row}{only for an sf layer with points (see
#'     Points, lines and mixed layers).}
#'   \item{region}{only with `regions` or several polygon features: per
#'     triangle, the id of its region (for a polygon layer, the row of the
#'     lowest feature covering it), `NA` for none.}
#'   \item{n_crossing_fallback}{number of constraint crossings whose rounded
#'     crossing point fell outside the two triangles around the crossed edge,
#'     so that both edges were routed through the nearest existing vertex
#'     instead (a bend of rounding size; these add no vertex).}
#'   \item{n_split_fallback}{number of constraint edges that refinement
#'     split where the rounded split point fell outside the two triangles
#'     around the edge (a vertex lies within rounding of it), so that the edge
#'     was routed through the nearest existing vertex instead (a bend of
#'     rounding size).}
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
#'
#' # Survey points with an elevation column and a river as a breakline
#' if (requireNamespace("sf", quietly = TRUE)) {
#'   set.seed(2)
#'   survey <- data.frame(x = runif(50, 0, 10), y = runif(50, 0, 10))
#'   survey$elevation <- 100 + 2 * survey$x + survey$y
#'   survey <- sf::st_as_sf(survey, coords = c("x", "y"))
#'   river <- sf::st_sfc(sf::st_linestring(cbind(c(1, 4, 6, 9), c(2, 5, 4, 8))))
#'   tin <- triangulate(survey, breaklines = river)
#'   interpolate(tin, "elevation", c(2, 5), c(3, 5))
#' }
#' # A fine study area inside a coarse buffer, by region seeds
#' study <- triangulate(list(ring(0, 0, 10), ring(3, 3, 4)), erase = "outer",
#'   regions = data.frame(x = c(5, 1), y = c(5, 1), max_area = c(0.05, 1),
#'                        id = c(1L, 2L)), min_angle = 25)
#' table(study$region)
#'
#' # A sizing field: fine on the left, 100 times coarser on the right
#' graded <- triangulate(list(ring(0, 0, 10)), min_angle = 25,
#'   max_area = function(x, y) 0.01 * 100^(x / 10))
#' nrow(graded$T)
triangulate <- function(points, edges = NULL, holes = NULL, max_area = NULL,
                        min_angle = NULL, max_new_vertices = NULL,
                        min_edge_length = 0, conforming = FALSE, erase = NULL,
                        crossings = c("reject", "resolve", "ignore"),
                        angle_first = FALSE, corners = c("settle", "split"),
                        depth_distinct = FALSE,
                        edge_sources = FALSE, breaklines = NULL, regions = NULL,
                        max_edge_length = NULL,
                        threads = getOption("trilacer.threads", 2L)) {
  threads <- check_threads(threads)
  features <- feature_rings(points)
  if (is_feature_list(points)) {
    points <- unlist(features, recursive = FALSE)
  }
  input <- triangulate_input(points, edges, breaklines)
  xy <- input$xy
  edges <- input$edges
  crs <- input$crs
  from_polygon <- input$name_by_coordinates
  holes <- check_holes(holes)
  regions <- check_regions(regions)
  if (is.function(max_area)) {
    max_area <- check_size_field(max_area)
  } else if (!is.null(max_area) && (length(max_area) == 1L || is.null(features))) {
    max_area <- check_number(max_area, "max_area", lower = 0, what = "a positive area, a function of (x, y), or NULL")
  }
  if (!is.null(max_edge_length) && (length(max_edge_length) == 1L || is.null(features))) {
    max_edge_length <- check_number(max_edge_length, "max_edge_length", lower = 0, what = "a positive length, or NULL")
  }
  size <- size_request(features, regions, max_area, max_edge_length)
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
  if (missing(corners)) {
    corners <- "settle"
  }
  corners <- check_choice(corners, "corners", c("settle", "split"))
  depth_distinct <- check_flag(depth_distinct, "depth_distinct")
  edge_sources <- check_flag(edge_sources, "edge_sources")
  if (missing(crossings)) {
    # Rings of real polygon layers cross by rounding-level amounts wherever
    # neighbours' shared borders do not match exactly.
    crossings <- if (input$polygon) "resolve" else "reject"
  }
  crossings <- check_choice(crossings, "crossings", c("reject", "resolve", "ignore"))
  # Breaklines bound no region: only the other edges make erasing useful.
  has_boundaries <- nrow(edges) > sum(input$breakline)
  erase <- if (is.null(erase)) {
    if (has_boundaries) "outer_and_holes" else "none"
  } else {
    check_choice(erase, "erase", c("none", "outer", "outer_and_holes"))
  }
  if (erase != "none" && !has_boundaries) {
    abort(sprintf(
      "'erase' = \"%s\" needs constraint edges that bound regions (breaklines bound none): without them every triangle is outside. Give 'edges' or a polygon, or use erase = \"none\".",
      erase
    ))
  }
  request <- list(
    # The edges stay R's 1-based point rows; the native side reads them as
    # the engine's 0-based indices, and everything it returns is 1-based.
    xy = xy, edges = edges,
    hole_x = holes[, 1L], hole_y = holes[, 2L],
    max_area = if (is.null(size$global_area)) 0 else size$global_area,
    min_angle = if (is.null(min_angle)) 0 else min_angle,
    max_new_vertices = if (is.null(max_new_vertices)) -1L else max_new_vertices,
    min_edge_length = min_edge_length, conforming = conforming,
    erase = erase, crossings = crossings, angle_first = angle_first,
    corners = corners, depth_distinct = depth_distinct, edge_sources = edge_sources,
    region_x = if (size$with_regions) size$seeds[, 1L],
    region_y = if (size$with_regions) size$seeds[, 2L],
    region_max_area = if (size$with_regions) ifelse(is.na(size$max_area), 0, size$max_area),
    region_max_edge_length = if (size$with_regions) ifelse(is.na(size$max_edge_length), 0, size$max_edge_length),
    max_edge_length = size$global_edge, size_field = size$field,
    threads = threads
  )
  if (any(input$breakline)) {
    request$edge_breakline <- input$breakline
  }
  if (size$n_features > 0L) {
    request$edge_feature <- edge_features(features, input$edge_ring, nrow(edges))
    request$n_features <- size$n_features
  }
  out <- call_native(trilace_triangulate_request_cpp(request))
  if (!is.null(out$error)) {
    edge_names <- list(
      edges = edges, xy = xy, from_polygon = from_polygon,
      edge_ring = input$edge_ring, ring_origin = input$ring_origin
    )
    raise_engine_error(out$error, edge_names, min_angle)
  }
  res <- out$mesh
  # The region, when asked for, stays the last element.
  region <- res$region
  res$region <- NULL
  res$n_crossing_fallback <- out$report$n_crossing_fallback
  res$n_split_fallback <- out$report$n_split_fallback
  if (size$with_regions) {
    res$region <- size$id[region]
  }
  class(res) <- "trilacer_mesh"
  attr(res, "request") <- list(
    max_area = size$global_area, min_angle = min_angle,
    max_new_vertices = max_new_vertices, min_edge_length = min_edge_length,
    safety_budget = out$report$safety_budget
  )
  if (!is.null(input$point_data)) {
    res$point_data <- input$point_data
    res$point_row <- vertex_point_rows(res$input_map, input$n_points, nrow(res$P))
  }
  if (size$with_regions || !is.null(size$field) || !is.null(size$global_edge)) {
    attr(res, "request")$size <- list(
      field = !is.null(size$field), max_edge_length = size$global_edge,
      region_id = size$id, region_max_area = size$max_area,
      region_max_edge_length = size$max_edge_length
    )
  }
  if (!is.null(crs)) {
    attr(res, "crs") <- crs
  }
  if (erase != "none" && nrow(res$T) == 0L && nrow(xy) >= 3L) {
    warning(sprintf(paste(
      "erase = \"%s\" removed every triangle: the constraint edges enclose no region.",
      "Close the outline, or use erase = \"none\" to keep the convex hull."
    ), erase), call. = FALSE)
  }
  warn_shortfall(res, out$report, corners)
  warn_ignored_crossings(out$report$n_crossing_ignored, erase)
  res
}

# What triangulate() hands the engine: the points (a two-column matrix), the
# edges (1-based rows of it), which edges are breaklines, the coordinate
# reference system, and for sf point input the points' attributes
# (`point_data`, one row per input point, those points being the first
# `n_points` rows). Polygons given alone, and plain points with edges, are
# read exactly as they always were.
triangulate_input <- function(points, edges, breaklines) {
  out <- list(
    crs = NULL, name_by_coordinates = FALSE, point_data = NULL, n_points = 0L,
    polygon = FALSE, edge_ring = NULL, ring_origin = NULL
  )
  if (inherits(points, c("sf", "sfc", "sfg")) && !is_polygon_layer(points)) {
    if (!is.null(edges)) {
      abort("'edges' must be NULL when 'points' is an sf layer: its lines and polygons give the edges (add lines with 'breaklines').")
    }
    layer <- read_sf_layer(points, "points")
    pts <- layer$points
    pslg <- if (length(layer$rings) > 0L) rings_to_edges(layer$rings, "points")
    lines <- layer$lines
    n_points <- if (is.null(pts)) 0L else nrow(pts$xy)
    n_ring <- if (is.null(pslg)) 0L else nrow(pslg$points)
    xy <- if (n_points > 0L && is.null(pslg) && is.null(lines)) {
      pts$xy # points alone: not copied again
    } else {
      rbind(if (!is.null(pts)) pts$xy, pslg$points, lines$xy)
    }
    if (is.null(xy) || nrow(xy) == 0L) {
      abort("'points' holds no coordinates: every geometry is empty.")
    }
    check_finite_coordinates(xy, "points")
    ring_edges <- if (is.null(pslg)) matrix(integer(0), ncol = 2L) else pslg$edges + n_points
    line_edges <- if (is.null(lines)) matrix(integer(0), ncol = 2L) else chain_edges(lines$xy, lines$chain, n_points + n_ring)
    out$edges <- rbind(ring_edges, line_edges)
    storage.mode(out$edges) <- "integer"
    out$breakline <- rep(c(FALSE, TRUE), c(nrow(ring_edges), nrow(line_edges)))
    out$crs <- layer$crs
    out$name_by_coordinates <- n_points == 0L || nrow(out$edges) > 0L
    if (!is.null(pts)) {
      out$point_data <- point_attributes(pts, layer$data)
      out$n_points <- n_points
    }
  } else if (is_polygon_input(points)) {
    if (!is.null(edges)) {
      abort("'edges' must be NULL when 'points' is a polygon: its rings give the edges.")
    }
    if (inherits(points, c("sf", "sfc", "sfg"))) {
      from_sf <- rings_from_sf(points, "points")
      out$crs <- from_sf$crs
      out$ring_origin <- from_sf$origin
      points <- from_sf$rings
    }
    pslg <- rings_to_edges(points, "points")
    xy <- pslg$points
    out$edges <- pslg$edges
    out$edge_ring <- pslg$edge_ring
    storage.mode(out$edges) <- "integer"
    out$name_by_coordinates <- TRUE
    out$polygon <- TRUE
  } else {
    # Only the engine reads these coordinates: the caller's matrix will do.
    xy <- check_xy(points, "points", as_given = TRUE)
    out$edges <- check_edges(edges, nrow(xy))
  }
  if (is.null(out$breakline)) {
    out$breakline <- rep(FALSE, nrow(out$edges))
  }
  if (!is.null(breaklines)) {
    extra <- read_breaklines(breaklines)
    out$crs <- common_crs(out$crs, extra$crs)
    line_edges <- chain_edges(extra$lines$xy, extra$lines$chain, nrow(xy))
    xy <- rbind(xy, extra$lines$xy)
    out$edges <- rbind(out$edges, line_edges)
    out$breakline <- c(out$breakline, rep(TRUE, nrow(line_edges)))
    out$name_by_coordinates <- TRUE
  }
  if (!is.null(out$crs)) {
    warn_if_longlat(out$crs)
  }
  out$xy <- xy
  out
}

# Per edge, the 0-based feature whose ring it belongs to; -1 for the
# breaklines that follow the rings' edges.
edge_features <- function(features, edge_ring, n_edges) {
  ring_feature <- rep(seq_along(features), lengths(features))
  out <- rep(-1L, n_edges)
  out[seq_along(edge_ring)] <- ring_feature[edge_ring] - 1L
  out
}

# An sf layer, sfc or sfg of polygons alone.
is_polygon_layer <- function(x) {
  g <- if (inherits(x, "sf")) x[[attr(x, "sf_column")]] else x
  kind <- if (inherits(g, "sfg")) class(g)[2L] else sub("^sfc_", "", class(g)[1L])
  kind %in% sf_polygon_kinds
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
    size_field = abort(paste0("'max_area' as a sizing field: ", error$message, ".")),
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
  } else if (is.null(edge_names$edge_ring)) {
    "" # lines of an sf layer: named by their ends alone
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
warn_shortfall <- function(mesh, report, corners = "split") {
  request <- attr(mesh, "request")
  if (is.null(request$max_area) && is.null(request$min_angle) && is.null(request$size)) {
    return(invisible(NULL))
  }
  short <- report[c("failing", "too_large", "too_sharp", "too_large_region", "too_large_outside", "too_large_field")]
  if (short$failing == 0L) {
    return(invisible(NULL))
  }
  request$safety_reached <- isTRUE(report$safety_reached)
  msg <- shortfall_message(mesh, short, request, corners)
  warning(warningCondition(msg, class = "trilacer_shortfall"))
  invisible(NULL)
}

shortfall_message <- function(mesh, short, request, corners = "split") {
  what <- c(
    if (short$too_large > 0L) too_large_text(short, request),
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
  if (is.null(budget) && isTRUE(request$safety_reached)) {
    why <- c(why, sprintf(
      "refinement did not settle within its safety limit of %d vertices per pass (constraint edges meeting at a very sharp corner can do that)",
      safety
    ))
    fix <- c(fix, "lower min_angle, merge nearly equal vertices, or give max_new_vertices to choose the limit yourself")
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
      if (corners == "settle") {
        "%d triangles lie at a sharp input corner (their smallest angle between two constraint edges, or in the narrow wedge next to such a corner), which no new vertex can widen"
      } else {
        "%d triangles have their smallest angle between two constraint edges at a sharp input corner, which no new vertex can widen"
      },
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
