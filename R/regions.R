# Size control for triangulate(): region seeds with their own bounds, the
# features of polygon input as regions, and sizing fields.

# Region seeds as a list: coordinates, per-seed area and edge bounds (NA for
# the global one) and ids. `regions` is a two-column matrix of seeds, or a
# data frame with columns x, y and optional max_area, max_edge_length, id.
check_regions <- function(regions) {
  if (is.null(regions) || isTRUE(regions)) {
    return(regions)
  }
  if (is.numeric(regions) && is.null(dim(regions)) && length(regions) == 2L) {
    regions <- matrix(regions, ncol = 2L)
  }
  if (is.data.frame(regions)) {
    if (!all(c("x", "y") %in% names(regions))) {
      abort(sprintf(
        "'regions' as a data frame must have columns x and y; got %s.",
        paste(names(regions), collapse = ", ")
      ))
    }
    xy <- check_xy(as.matrix(regions[c("x", "y")]), "regions")
  } else {
    xy <- check_xy(regions, "regions")
  }
  n <- nrow(xy)
  column <- function(name) {
    if (is.data.frame(regions) && name %in% names(regions)) regions[[name]] else rep(NA_real_, n)
  }
  list(
    xy = xy,
    max_area = check_bounds(column("max_area"), n, "regions$max_area", "an area"),
    max_edge_length = check_bounds(column("max_edge_length"), n, "regions$max_edge_length", "a length"),
    id = check_region_ids(if (is.data.frame(regions) && "id" %in% names(regions)) regions$id else seq_len(n))
  )
}

# Positive bounds, NA for none; one per region.
check_bounds <- function(x, n, arg, what) {
  if (!is.numeric(x) && !all(is.na(x))) {
    abort(sprintf("'%s' must be numeric: %s per region, or NA for none.", arg, what))
  }
  x <- as.numeric(x)
  if (length(x) == 1L) {
    x <- rep(x, n)
  }
  if (length(x) != n) {
    abort(sprintf("'%s' must have one value per region (%d); got %d.", arg, n, length(x)))
  }
  bad <- which(!is.na(x) & !(is.finite(x) & x > 0))
  if (length(bad) > 0L) {
    abort(sprintf(
      "'%s' must hold positive finite values (%s per region) or NA; element %d is %s.",
      arg, what, bad[1L], format(x[bad[1L]])
    ))
  }
  x
}

check_region_ids <- function(id) {
  if (!is.numeric(id) || anyNA(id) || any(id != round(id)) || any(abs(id) > .Machine$integer.max)) {
    abort("'regions$id' must hold whole numbers without NA, one per region.")
  }
  as.integer(id)
}

# TRUE for a list of polygons, each a list of rings (or an sfg): several
# features given without sf.
is_feature_list <- function(x) {
  is.list(x) && !is.data.frame(x) && !inherits(x, c("sf", "sfc", "sfg")) && length(x) > 0L &&
    all(vapply(x, function(f) {
      inherits(f, "sfg") || (is.list(f) && !is.data.frame(f) && length(f) > 0L &&
        all(vapply(f, function(r) is.matrix(r) || is.data.frame(r), logical(1))))
    }, logical(1)))
}

# The rings of each feature of polygon input, or NULL for one feature: rows
# of an sf object, elements of an sfc or of a list of polygons.
feature_rings <- function(points) {
  if (inherits(points, "sf")) {
    points <- points[[attr(points, "sf_column")]]
  }
  features <- if (inherits(points, "sfc")) {
    # Only polygon layers have features that bound regions.
    types <- vapply(unclass(points), function(f) class(f)[2L], character(1))
    if (!all(types %in% c("POLYGON", "MULTIPOLYGON"))) {
      return(NULL)
    }
    unclass(points)
  } else if (is_feature_list(points)) {
    points
  } else {
    return(NULL)
  }
  if (length(features) < 2L && !is_feature_list(points)) {
    return(NULL)
  }
  lapply(features, function(f) {
    if (inherits(f, "sfg")) rings_from_sf(f, "points")$rings else f
  })
}

# One bound per feature from `max_area` or `max_edge_length` given as a
# number or one value per feature.
feature_bounds <- function(x, n, arg, what) {
  if (is.null(x) || is.function(x)) {
    return(rep(NA_real_, n))
  }
  check_bounds(x, n, arg, what)
}

# The sizing field, checked once at a point before the engine calls it.
check_size_field <- function(f) {
  if (length(formals(f)) < 2L && !("..." %in% names(formals(f)))) {
    abort("'max_area' as a sizing field must be a function of two vectors (x, y).")
  }
  f
}

# What triangulate() sends the engine for size control, and what it needs to
# name regions afterwards: the features of polygon input of several features
# (always regions: the engine puts each triangle in the lowest feature that
# covers it), then the caller's seeds, their bounds and ids, the global
# bounds and the sizing field.
size_request <- function(features, regions, max_area, max_edge_length) {
  per_feature <- function(x) !is.null(x) && !is.function(x) && length(x) > 1L
  n_features <- length(features)
  if (isTRUE(regions)) {
    if (n_features == 0L) {
      abort("'regions' = TRUE needs polygon input of several features; otherwise give region seeds.")
    }
    regions <- NULL
  }
  if (n_features == 0L && (per_feature(max_area) || per_feature(max_edge_length))) {
    abort("'max_area' and 'max_edge_length' must be single numbers (or max_area a function) unless 'points' holds several polygon features.")
  }
  seeds <- matrix(numeric(0), ncol = 2L)
  area <- if (per_feature(max_area)) feature_bounds(max_area, n_features, "max_area", "an area") else rep(NA_real_, n_features)
  edge <- if (per_feature(max_edge_length)) feature_bounds(max_edge_length, n_features, "max_edge_length", "a length") else rep(NA_real_, n_features)
  id <- seq_len(n_features)
  if (!is.null(regions)) {
    seeds <- regions$xy
    area <- c(area, regions$max_area)
    edge <- c(edge, regions$max_edge_length)
    id <- c(id, regions$id)
  }
  global_area <- if (is.null(max_area) || is.function(max_area) || per_feature(max_area)) NULL else max_area
  global_edge <- if (is.null(max_edge_length) || per_feature(max_edge_length)) NULL else max_edge_length
  list(
    seeds = seeds, max_area = area, max_edge_length = edge, id = id,
    n_features = n_features, with_regions = length(id) > 0L,
    global_area = global_area, global_edge = global_edge,
    field = if (is.function(max_area)) max_area
  )
}

# The shortfall warning's words for triangles that are too large: against
# the global area bound, or naming the regions and the sizing field.
too_large_text <- function(short, request) {
  size <- request$size
  if (is.null(size)) {
    return(sprintf("%d larger than max_area = %s", short$too_large, format(request$max_area)))
  }
  where <- character(0)
  by_region <- short$too_large_region
  if (length(by_region) > 0L) {
    counts <- tapply(by_region, size$region_id, sum)
    counts <- counts[counts > 0L]
    if (length(counts) > 0L) {
      where <- sprintf("in region %s: %d", names(counts), as.integer(counts))
    }
  }
  if (isTRUE(short$too_large_field > 0L)) {
    where <- c(where, sprintf("%d where the sizing field 'max_area' sets the bound", short$too_large_field))
  }
  if (isTRUE(short$too_large_outside > 0L) && length(by_region) > 0L) {
    where <- c(where, sprintf("outside every region: %d", short$too_large_outside))
  }
  sprintf(
    "%d larger than their size bound%s", short$too_large,
    if (length(where) > 0L) paste0(" (", paste(where, collapse = "; "), ")") else ""
  )
}
