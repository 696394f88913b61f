# Polygon input: sf/sfc POLYGON and MULTIPOLYGON geometries, or a plain list
# of rings, become points and closed constraint edges.
#
# Rings are not told apart as outer boundaries or holes here. Every ring is a
# closed loop of constraint edges, and the engine's layer depth (how many
# loops separate a triangle from the outside) decides: odd depth is inside the
# polygon, even depth is outside or in a hole. That is what erasing
# "outer_and_holes" removes, so holes, islands in holes and so on come out by
# nesting alone. An edge shared by two rings is kept twice: the engine counts
# it twice, so a polygon that exactly fills another's hole stays (depth 3)
# instead of being taken for a hole (depth 2).
#
# With several features (a layer), depth alone would take the overlap of two
# features for a hole: there each feature's rings count for that feature
# alone, and the engine keeps what at least one feature covers (see
# triangulate()'s Polygon layers).

# TRUE for sf, sfc and sfg objects and for a non-empty list of rings (a list
# of coordinates has elements x and y instead).
is_polygon_input <- function(x) {
  if (inherits(x, c("sf", "sfc", "sfg"))) {
    return(TRUE)
  }
  is.list(x) && !is.data.frame(x) && length(x) > 0L && !all(c("x", "y") %in% names(x)) &&
    all(vapply(x, function(r) is.matrix(r) || is.data.frame(r), logical(1)))
}

# The rings of an sf, sfc or sfg object (first two coordinate columns), its
# coordinate reference system if it has one, and for each ring the feature
# (row) it belongs to and its number within that feature, for messages.
rings_from_sf <- function(x, arg) {
  if (inherits(x, "sf")) {
    x <- x[[attr(x, "sf_column")]]
  }
  crs <- attr(x, "crs")
  geometries <- if (inherits(x, "sfg")) list(x) else unclass(x)
  rings <- list()
  feature <- integer(0)
  for (i in seq_along(geometries)) {
    g <- geometries[[i]]
    type <- class(g)[2L]
    if (identical(type, "POLYGON")) {
      parts <- unclass(g)
    } else if (identical(type, "MULTIPOLYGON")) {
      parts <- unlist(unclass(g), recursive = FALSE)
    } else {
      abort(sprintf("'%s' must hold POLYGON or MULTIPOLYGON geometries; got %s.", arg, type))
    }
    rings <- c(rings, lapply(parts, function(r) r[, 1:2, drop = FALSE]))
    feature <- c(feature, rep(i, length(parts)))
  }
  list(
    rings = rings, crs = crs,
    origin = list(feature = feature, ring = sequence(tabulate(feature, length(geometries))))
  )
}

# Points and 1-based edges from a list of rings. A ring is a two-column
# matrix (or data frame) of its vertices in order, closed (last row equal to
# the first) or not. Points shared between rings, or repeated within one,
# become a single point, merged as the engine merges them (the distinct
# points in order of first appearance).
rings_to_edges <- function(rings, arg) {
  if (length(rings) == 0L) {
    abort(sprintf("'%s' holds no polygon rings.", arg))
  }
  cleaned <- vector("list", length(rings))
  for (i in seq_along(rings)) {
    xy <- as_xy(rings[[i]], sprintf("%s[[%d]]", arg, i))
    check_finite_coordinates(xy, sprintf("%s[[%d]]", arg, i))
    cleaned[[i]] <- open_ring(xy)
    if (nrow(cleaned[[i]]) < 3L) {
      abort(sprintf(
        "'%s' ring %d must have at least three distinct vertices; got %d.",
        arg, i, nrow(cleaned[[i]])
      ))
    }
  }
  sizes <- vapply(cleaned, nrow, integer(1))
  all_xy <- do.call(rbind, cleaned)
  # Each ring closes on itself: vertex j joins j + 1, the last joins the first.
  ends <- cumsum(sizes)
  starts <- ends - sizes + 1L
  from <- seq_len(sum(sizes))
  to <- from + 1L
  to[ends] <- starts
  index <- trilace_merge_points_cpp(all_xy[, 1L], all_xy[, 2L])
  list(
    points = all_xy[!duplicated(index), , drop = FALSE],
    edges = cbind(index[from], index[to]),
    edge_ring = rep(seq_along(sizes), sizes)
  )
}

# Drops a closing vertex and consecutive repeats, so every edge has length.
open_ring <- function(xy) {
  n <- nrow(xy)
  if (n < 2L) {
    return(xy)
  }
  following <- c(2:n, 1L)
  same_as_next <- xy[, 1L] == xy[following, 1L] & xy[, 2L] == xy[following, 2L]
  xy[!same_as_next, , drop = FALSE]
}
