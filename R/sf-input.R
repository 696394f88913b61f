# Every common simple-feature geometry as input: points (with the attributes
# of their rows), lines (chains of breakline edges) and polygons (closed
# rings that bound regions), alone or mixed in one layer.
#
# Coordinates come out of sf::st_coordinates() one geometry kind at a time,
# so a layer of a million points is read without a loop over its features;
# only layers that mix kinds (GEOMETRY, GEOMETRYCOLLECTION) are sorted by
# kind feature by feature.

# The geometry kinds triangulate() reads, and what each becomes.
sf_point_kinds <- c("POINT", "MULTIPOINT")
sf_line_kinds <- c("LINESTRING", "MULTILINESTRING")
sf_polygon_kinds <- c("POLYGON", "MULTIPOLYGON")

# The geometry column of an sf, sfc or sfg object as an sfc, and the
# attribute columns (NULL unless `x` is an sf data frame).
sf_geometry_and_data <- function(x) {
  if (inherits(x, "sf")) {
    column <- attr(x, "sf_column")
    # The attribute columns as they are, without copying them.
    data <- list2DF(.subset(x, setdiff(names(x), column)), nrow = nrow(x))
    return(list(geometry = .subset2(x, column), data = data))
  }
  if (inherits(x, "sfg")) {
    x <- sf::st_sfc(x)
  }
  list(geometry = x, data = NULL)
}

# The kind of each feature (and of each part of a collection) with the row
# it belongs to: `geometries` a list of sfg, `kind` and `row` one per entry.
# A layer of one kind is not split.
sf_pieces <- function(geometry, arg) {
  kind <- sub("^sfc_", "", class(geometry)[1L])
  if (!kind %in% c("GEOMETRY", "GEOMETRYCOLLECTION")) {
    check_sf_kinds(kind, 1L, arg)
    return(list(by_kind = stats::setNames(list(geometry), kind), rows = list(seq_along(geometry))))
  }
  geometries <- unclass(geometry)
  row <- seq_along(geometries)
  kinds <- vapply(geometries, function(g) class(g)[2L], character(1))
  # Collections give their parts the collection's row (sf does not nest them).
  gc <- kinds == "GEOMETRYCOLLECTION"
  if (any(gc)) {
    parts <- lapply(geometries[gc], unclass)
    geometries <- c(geometries[!gc], unlist(parts, recursive = FALSE))
    row <- c(row[!gc], rep(row[gc], lengths(parts)))
    kinds <- vapply(geometries, function(g) class(g)[2L], character(1))
  }
  check_sf_kinds(kinds, row, arg)
  order_by_row <- order(row)
  geometries <- geometries[order_by_row]
  row <- row[order_by_row]
  kinds <- kinds[order_by_row]
  present <- unique(kinds)
  list(
    by_kind = stats::setNames(lapply(present, function(k) {
      sf::st_sfc(geometries[kinds == k], crs = attr(geometry, "crs"))
    }), present),
    rows = lapply(present, function(k) row[kinds == k])
  )
}

check_sf_kinds <- function(kinds, rows, arg) {
  known <- c(sf_point_kinds, sf_line_kinds, sf_polygon_kinds)
  bad <- which(!kinds %in% known)
  if (length(bad) > 0L) {
    abort(sprintf(
      "'%s' row %d is a %s geometry; triangulate() reads POINT, MULTIPOINT, LINESTRING, MULTILINESTRING, POLYGON, MULTIPOLYGON and GEOMETRYCOLLECTION geometries.",
      arg, rows[bad[1L]], kinds[bad[1L]]
    ))
  }
}

# The coordinates of one kind's geometries: x and y, z when they have it,
# the row of the feature each vertex belongs to, and for lines and rings the
# chain (one number per line part or ring) it lies on. Empty geometries give
# nothing.
sf_kind_coordinates <- function(sfc, rows) {
  if (isTRUE(attr(sfc, "n_empty") > 0L)) {
    # An empty geometry can have fewer coordinate columns than the others,
    # which st_coordinates() cannot bind; they give nothing anyway.
    empty <- if (inherits(sfc, "sfc_POINT")) {
      vapply(unclass(sfc), function(p) all(is.na(p)), logical(1))
    } else {
      lengths(sfc) == 0L
    }
    sfc <- sfc[!empty]
    rows <- rows[!empty]
    if (length(sfc) == 0L) {
      return(NULL)
    }
  }
  cc <- sf::st_coordinates(sfc)
  levels <- grep("^L[0-9]+$", colnames(cc), value = TRUE)
  if (length(levels) == 0L) {
    # POINT: one row per feature, NA for an empty one.
    keep <- !is.na(cc[, 1L])
    feature <- rows[keep]
    chain <- NULL
  } else {
    keep <- rep(TRUE, nrow(cc))
    feature <- rows[cc[, levels[length(levels)]]]
    # A new chain wherever any level changes.
    changed <- rep(FALSE, nrow(cc))
    for (l in levels) {
      changed <- changed | c(TRUE, diff(cc[, l]) != 0)
    }
    chain <- cumsum(changed)
  }
  z <- if ("Z" %in% colnames(cc)) unname(cc[keep, "Z"]) else NULL
  # Copied only when rows or columns go; a million points are read as they
  # come.
  xy <- if (all(keep) && ncol(cc) == 2L) cc else cc[keep, 1:2, drop = FALSE]
  attributes(xy) <- list(dim = dim(xy), dimnames = list(NULL, c("x", "y")))
  list(xy = xy, z = z, feature = feature, chain = chain)
}

# An sf layer (or sfc, or sfg) taken apart: the points with their features'
# rows and z, the polygon rings as a list (as rings_to_edges() takes them),
# the lines as coordinates with a chain number per vertex, the attribute
# columns and the coordinate reference system.
read_sf_layer <- function(x, arg) {
  gd <- sf_geometry_and_data(x)
  pieces <- sf_pieces(gd$geometry, arg)
  out <- list(
    points = NULL, rings = list(), lines = NULL,
    data = gd$data, crs = attr(gd$geometry, "crs")
  )
  for (i in seq_along(pieces$by_kind)) {
    kind <- names(pieces$by_kind)[i]
    sfc <- pieces$by_kind[[i]]
    rows <- pieces$rows[[i]]
    if (kind %in% sf_polygon_kinds) {
      out$rings <- c(out$rings, rings_from_sf(sfc, arg)$rings)
      next
    }
    coords <- sf_kind_coordinates(sfc, rows)
    if (is.null(coords)) {
      next
    }
    if (kind %in% sf_point_kinds) {
      out$points <- bind_coordinates(out$points, coords)
    } else {
      out$lines <- bind_coordinates(out$lines, coords)
    }
  }
  if (!is.null(out$points) && length(pieces$by_kind) > 1L) {
    # POINTs and MULTIPOINTs of a mixed layer back in row order.
    o <- order(out$points$feature)
    out$points <- lapply(out$points, function(v) if (is.matrix(v)) v[o, , drop = FALSE] else v[o])
  }
  out
}

# Appends one kind's coordinates to another's, keeping chain numbers apart.
bind_coordinates <- function(a, b) {
  if (is.null(a)) {
    return(b)
  }
  list(
    xy = rbind(a$xy, b$xy),
    z = if (!is.null(a$z) && !is.null(b$z)) c(a$z, b$z),
    feature = c(a$feature, b$feature),
    chain = if (!is.null(a$chain)) c(a$chain, b$chain + max(c(0L, a$chain)))
  )
}

# Breaklines: an sf layer (or sfc, or sfg) of LINESTRING and MULTILINESTRING
# geometries, or a list of two-column matrices, each a chain of vertices in
# order. Returns the coordinates with a chain number per vertex, and the
# coordinate reference system (NULL for matrices).
read_breaklines <- function(breaklines) {
  if (inherits(breaklines, c("sf", "sfc", "sfg"))) {
    layer <- read_sf_layer(breaklines, "breaklines")
    if (!is.null(layer$points) || length(layer$rings) > 0L) {
      abort(sprintf(
        "'breaklines' must hold LINESTRING or MULTILINESTRING geometries; got %s.",
        if (!is.null(layer$points)) "points" else "polygons"
      ))
    }
    if (is.null(layer$lines)) {
      abort("'breaklines' holds no lines: every geometry is empty.")
    }
    return(list(lines = layer$lines, crs = layer$crs))
  }
  if (is.matrix(breaklines) || is.data.frame(breaklines)) {
    breaklines <- list(breaklines)
  }
  if (!is.list(breaklines) || length(breaklines) == 0L) {
    abort(sprintf(
      "'breaklines' must be an sf layer of lines or a list of two-column matrices; got %s.",
      describe(breaklines)
    ))
  }
  chains <- lapply(seq_along(breaklines), function(i) {
    check_xy(breaklines[[i]], sprintf("breaklines[[%d]]", i), min_rows = 2L)
  })
  sizes <- vapply(chains, nrow, integer(1))
  list(
    lines = list(xy = do.call(rbind, chains), chain = rep(seq_along(chains), sizes)),
    crs = NULL
  )
}

# The edges of chains of vertices (rows of `xy`, numbered from `offset` + 1):
# each vertex joins the next one of its chain, so a chain that ends where it
# starts is closed and one that does not stays open. Steps between equal
# points (merged by the engine's rule) are dropped.
chain_edges <- function(xy, chain, offset = 0L) {
  n <- nrow(xy)
  if (n < 2L) {
    return(matrix(integer(0), ncol = 2L))
  }
  from <- which(chain[-n] == chain[-1L])
  to <- from + 1L
  index <- trilace_merge_points_cpp(xy[, 1L], xy[, 2L])
  moves <- index[from] != index[to]
  edges <- cbind(from[moves], to[moves]) + as.integer(offset)
  storage.mode(edges) <- "integer"
  edges
}

# The coordinate reference system shared by points and breaklines: two sf
# inputs must agree (a missing CRS included), as sf's binary operations ask.
common_crs <- function(a, b) {
  if (is.null(a)) {
    return(b)
  }
  if (!is.null(b) && a != b) {
    abort("'breaklines' must have the same coordinate reference system as 'points'; set or transform one with sf::st_set_crs() or sf::st_transform().")
  }
  a
}

# Planar triangulation of longitude and latitude measures areas and angles in
# degrees: worth saying, as sf does for planar operations.
warn_if_longlat <- function(crs) {
  if (!is.null(crs) && !is.na(crs) && isTRUE(sf::st_is_longlat(crs))) {
    warning(warningCondition(paste(
      "The input is in geographic coordinates (longitude/latitude):",
      "triangulate() works in the plane, so areas, angles, 'max_area' and 'min_edge_length'",
      "are measured in degrees. Use a projected CRS (sf::st_transform()) for meshing in metres."
    ), class = "trilacer_longlat_warning"))
  }
}

# The attributes of each input point: its feature's row of the layer's
# columns, and `z` for points with a Z coordinate (unless a column is already
# called z, which then stays as it is).
point_attributes <- function(points, data) {
  n <- nrow(points$xy)
  out <- if (is.null(data)) {
    data.frame(row.names = seq_len(n))
  } else if (nrow(data) == n && identical(points$feature, seq_len(n))) {
    data
  } else {
    d <- data[points$feature, , drop = FALSE]
    row.names(d) <- NULL
    d
  }
  if (!is.null(points$z) && !"z" %in% names(out)) {
    out$z <- points$z
  }
  out
}

# For each row of the mesh's P, the row of `point_data` it came from: the
# first `n_points` inputs were the points, and of points merged into one
# vertex the first keeps its row.
vertex_point_rows <- function(input_map, n_points, n_vertices) {
  map <- input_map[seq_len(n_points)]
  first <- !duplicated(map)
  rows <- rep(NA_integer_, n_vertices)
  rows[map[first]] <- which(first)
  rows
}

# Numeric columns of the mesh's point attributes as values at its vertices
# (a vector for one name, a matrix for several). Vertices that came from no
# input point (from lines, polygons, crossings or refinement) take the value
# interpolated linearly between the vertices that did, so the mesh surface
# still passes through every input point's value.
point_values <- function(mesh, names) {
  data <- mesh[["point_data"]]
  if (is.null(data) || is.null(mesh[["point_row"]])) {
    abort("'values' must be a numeric vector or matrix of values at the mesh vertices, or names of columns of the input points' attributes; 'mesh' has none (it was not built from an sf point layer).")
  }
  if (anyNA(names) || length(names) == 0L) {
    abort("'values' must name columns of the input points' attributes, without NA.")
  }
  missing <- setdiff(names, names(data))
  if (length(missing) > 0L) {
    abort(sprintf(
      "'values' names %s, not a column of the input points' attributes (%s).",
      paste0('"', missing, '"', collapse = ", "),
      if (ncol(data) > 0L) paste(names(data), collapse = ", ") else "there are none"
    ))
  }
  numeric_col <- vapply(data[names], is.numeric, logical(1))
  if (!all(numeric_col)) {
    abort(sprintf("'values' must name numeric columns; \"%s\" is not numeric.", names[!numeric_col][1L]))
  }
  row <- mesh$point_row
  v <- matrix(
    unlist(lapply(data[names], function(col) as.double(col)[row]), use.names = FALSE),
    ncol = length(names), dimnames = list(NULL, names)
  )
  fill <- is.na(row)
  if (any(fill) && any(!fill)) {
    known <- mesh$P[!fill, 1:2, drop = FALSE]
    base <- triangulate(known)
    at_base <- matrix(NA_real_, nrow(base$P), ncol(v))
    at_base[base$input_map, ] <- v[!fill, , drop = FALSE]
    v[fill, ] <- interpolate(base, at_base, mesh$P[fill, 1:2, drop = FALSE])
  }
  if (length(names) == 1L) v[, 1L] else v
}

#' Mesh vertices as sf points
#'
#' The vertices of a mesh (rows of `P`) as an \pkg{sf} POINT layer, with the
#' attributes of the input point each came from when the mesh was built from
#' an sf point layer (`NA` for vertices from lines, polygons, crossings or
#' refinement). `sf::st_as_sf(mesh, what = "vertices")` gives the same.
#'
#' @param mesh a `trilacer_mesh` from [triangulate()].
#' @param crs coordinate reference system; by default the input's.
#' @return An `sf` data frame with one row per vertex: column `vertex` (the
#'   row of `P`), the input points' attribute columns and `geometry`.
#' @export
#' @examples
#' if (requireNamespace("sf", quietly = TRUE)) {
#'   pts <- sf::st_as_sf(data.frame(x = c(0, 1, 1, 0), y = c(0, 0, 1, 1),
#'                                  elevation = c(10, 12, 15, 11)),
#'                       coords = c("x", "y"))
#'   mesh <- triangulate(pts, max_area = 0.2)
#'   mesh_vertices_sf(mesh)
#' }
mesh_vertices_sf <- function(mesh, crs = attr(mesh, "crs")) {
  if (!requireNamespace("sf", quietly = TRUE)) {
    abort("mesh_vertices_sf() needs the sf package; install it with install.packages(\"sf\").")
  }
  m <- check_mesh(mesh)
  out <- data.frame(vertex = seq_len(nrow(m$P)))
  data <- mesh[["point_data"]]
  if (!is.null(data) && !is.null(mesh[["point_row"]]) && ncol(data) > 0L) {
    attrs <- data[mesh$point_row, , drop = FALSE]
    row.names(attrs) <- NULL
    out <- cbind(out, attrs)
  }
  geometry <- sf::st_cast(sf::st_sfc(sf::st_multipoint(m$P), crs = if (is.null(crs)) sf::NA_crs_ else crs), "POINT")
  sf::st_sf(out, geometry = geometry)
}
