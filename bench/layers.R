# A polygon layer of adjacent features meshed and refined in one call, side
# by side with meshing the features one at a time with trilacer and with
# sf's constrained Delaunay triangulation (GEOS), where this sf has it. The
# layer is a grid of cells whose shared sides each cell draws with its own
# middle vertex, off the line by a small random amount: neighbours' borders
# cross, leaving slivers of gap and overlap, as in real layers. Also how
# often the crossing fallback fires there and on spData::world.
#
#   Rscript bench/layers.R [columns,rows, default 60,50 (3,000 features)]
#                          [repetitions, default 3] [max_area in m^2, default none]
#                          [min_edge_length in m, default none]
#   Rscript bench/layers.R 60,50 3 5e4 1
#
# Refinement by area on this layer is far from linear: where neighbours'
# borders meet at a few microradians, splitting encroached edges cascades
# into each such corner (100 features: 4.8e4 triangles, 400: 2.7e5, 900:
# 3.4e6, at max_area = 5e4) until the safety limit stops it. A
# min_edge_length far above the wobble and far below the cells (1 m here)
# stops it there and refines all 3,000 cells in one call.

source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "common.R"))
ensure_packages(c("sf", "spData"))
suppressPackageStartupMessages({
  library(trilacer)
  library(sf)
})
args <- commandArgs(trailingOnly = TRUE)
dims <- if (length(args) > 0L) as.integer(strsplit(args[1L], ",")[[1L]]) else c(60L, 50L)
reps <- if (length(args) > 1L) as.integer(args[2L]) else 3L
max_area <- if (length(args) > 2L) as.numeric(args[3L]) else NULL
min_edge_length <- if (length(args) > 3L) as.numeric(args[4L]) else 0

# Cells of `size` metres from (x0, y0); each side's middle vertex is moved
# across the side by `wobble` times a standard normal, independently in the
# two cells that share it.
jittered_grid <- function(nx, ny, size = 1000, x0 = 5e5, y0 = 4e6, wobble = 1e-3) {
  set.seed(7)
  cells <- vector("list", nx * ny)
  k <- 0L
  for (j in seq_len(ny)) {
    for (i in seq_len(nx)) {
      x <- x0 + (i - 1) * size
      y <- y0 + (j - 1) * size
      h <- size / 2
      ring <- rbind(
        c(x, y), c(x + h, y + wobble * rnorm(1)),
        c(x + size, y), c(x + size + wobble * rnorm(1), y + h),
        c(x + size, y + size), c(x + h, y + size + wobble * rnorm(1)),
        c(x, y + size), c(x + wobble * rnorm(1), y + h),
        c(x, y)
      )
      k <- k + 1L
      cells[[k]] <- sf::st_polygon(list(ring))
    }
  }
  sf::st_sf(cell = seq_along(cells), geometry = sf::st_sfc(cells, crs = 32633))
}

triangle_areas <- function(mesh) {
  corner <- function(k) mesh$P[mesh$T[, k], , drop = FALSE]
  a <- corner(1L)
  b <- corner(2L)
  c <- corner(3L)
  abs((b[, 1] - a[, 1]) * (c[, 2] - a[, 2]) - (c[, 1] - a[, 1]) * (b[, 2] - a[, 2])) / 2
}

layer <- jittered_grid(dims[1L], dims[2L])
n <- nrow(layer)
# No angle bound: where neighbours' borders cross, they meet at angles of a
# few microradians, which no angle refinement can widen (it only spends its
# safety limit there).
features <- lapply(seq_len(n), function(i) layer[i, ])

cat(sprintf("layer: %d features (%d x %d cells of 1 km, shared sides drawn twice with 1 mm wobble)\n",
            n, dims[1L], dims[2L]))
cat(if (is.null(max_area)) "no refinement\n\n" else sprintf("refinement: max_area = %g m^2, min_edge_length = %g m\n\n", max_area, min_edge_length))

one_call <- function() triangulate(layer, max_area = max_area, min_edge_length = min_edge_length)
one_at_a_time <- function() lapply(features, triangulate, max_area = max_area, min_edge_length = min_edge_length)
methods <- list(trilacer_one_call = one_call, trilacer_one_at_a_time = one_at_a_time)

has_constrained <- exists("st_triangulate_constrained", envir = asNamespace("sf"))
if (has_constrained) {
  geometry <- sf::st_geometry(layer)
  methods$sf_st_triangulate_constrained <- function() {
    getExportedValue("sf", "st_triangulate_constrained")(geometry)
  }
} else {
  cat(sprintf(
    "sf %s (GEOS %s) has no st_triangulate_constrained(): skipped.\n\n",
    as.character(utils::packageVersion("sf")), sf::sf_extSoftVersion()[["GEOS"]]
  ))
}

times <- time_methods(methods, reps = reps)
cat(sprintf("median of %d run(s)\n", reps))
for (m in names(times)) {
  cat(sprintf("%-32s %8.3f s   %6.2f x one call\n", m, times[[m]], times[[m]] / times[["trilacer_one_call"]]))
}

mesh <- suppressWarnings(one_call())
union_area <- as.numeric(sf::st_area(sf::st_union(layer)))
by_feature <- suppressWarnings(lapply(features[1:50], triangulate, max_area = max_area, min_edge_length = min_edge_length))
cat(sprintf("\none call: %d triangles, %d vertices; area / area of st_union - 1 = %.3g\n",
            nrow(mesh$T), nrow(mesh$P), sum(triangle_areas(mesh)) / union_area - 1))
cat(sprintf("one at a time: %d triangles in the first 50 features (one call: %d there)\n",
            sum(vapply(by_feature, function(m) nrow(m$T), integer(1))), sum(mesh$region <= 50L)))
cat(sprintf("crossing fallback on the layer: %d\n\n", mesh$n_crossing_fallback))

world <- sf::st_make_valid(sf::st_transform(sf::st_make_valid(spData::world), "+proj=eqearth"))
# Repairs can leave collections: their polygons alone, one feature per row.
world <- suppressWarnings(sf::st_collection_extract(world, "POLYGON"))
world_time <- system.time(world_mesh <- suppressWarnings(triangulate(world, crossings = "resolve")))[["elapsed"]]
world_union <- tryCatch(as.numeric(sf::st_area(sf::st_union(world))), error = function(e) NA_real_)
cat(sprintf(
  "spData::world (%d features, st_make_valid, Equal Earth) in one call: %.2f s, %d triangles, crossing fallback %d, area / area of st_union - 1 = %.3g\n",
  nrow(world), world_time, nrow(world_mesh$T), world_mesh$n_crossing_fallback,
  sum(triangle_areas(world_mesh)) / world_union - 1
))
