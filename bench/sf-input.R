# sf point layers as triangulate() input: the same points as an sf layer
# with two attribute columns and as a plain matrix, side by side, so the
# ratio is the cost of reading the layer and keeping its attributes. Also
# the reading alone, interpolation by column name, and sf's own
# st_triangulate() (GEOS) at the smaller size, on the same layer.
#
#   Rscript bench/sf-input.R [sizes, default 1e5,1e6]

source(file.path(dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE))), "common.R"))
ensure_packages(c("sf", "callr"))
suppressPackageStartupMessages({
  library(trilacer)
  library(sf)
})
args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) > 0L) as.numeric(strsplit(args[1L], ",")[[1L]]) else c(1e5, 1e6)

layer_of <- function(n) {
  set.seed(42)
  d <- data.frame(x = runif(n), y = runif(n))
  d$elevation <- 100 + 10 * d$x - 5 * d$y
  d$class <- sample(c("rock", "soil", "water"), n, TRUE)
  sf::st_as_sf(d, coords = c("x", "y"), crs = 3857)
}

for (n in sizes) {
  layer <- layer_of(n)
  xy <- sf::st_coordinates(layer)
  colnames(xy) <- c("x", "y")
  reps <- if (n >= 1e6) 5L else 9L
  times <- time_methods(list(
    sf = function() triangulate(layer),
    matrix = function() triangulate(xy),
    reading = function() trilacer:::triangulate_input(layer, NULL, NULL)
  ), reps)
  mesh <- triangulate(layer)
  q <- cbind(x = runif(1e6), y = runif(1e6))
  by_name <- time_methods(list(
    by_name = function() interpolate(mesh, c("elevation"), q),
    by_vector = function() interpolate(mesh, mesh$point_data$elevation[mesh$point_row], q)
  ), 3L)
  cat(sprintf(
    "n = %g: triangulate(sf layer) %.3f s, triangulate(matrix) %.3f s, ratio %.3f; reading the layer %.3f s\n",
    n, times[["sf"]], times[["matrix"]], times[["sf"]] / times[["matrix"]], times[["reading"]]
  ))
  cat(sprintf(
    "         interpolate 1e6 points by column name %.3f s, by a value vector %.3f s\n",
    by_name[["by_name"]], by_name[["by_vector"]]
  ))
  peak <- vapply(c("sf", "matrix"), function(kind) {
    peak_memory_mb(
      setup = function(n, kind) {
        set.seed(42)
        d <- data.frame(x = runif(n), y = runif(n))
        d$elevation <- 100 + 10 * d$x - 5 * d$y
        d$class <- sample(c("rock", "soil", "water"), n, TRUE)
        if (kind == "sf") sf::st_as_sf(d, coords = c("x", "y"), crs = 3857) else as.matrix(d[c("x", "y")])
      },
      run = function(input) trilacer::triangulate(input),
      args = list(n = n, kind = kind)
    )
  }, numeric(1))
  cat(sprintf("         peak memory: sf layer %.0f MB, matrix %.0f MB\n", peak[["sf"]], peak[["matrix"]]))
  if (n <= 1e5) {
    geos <- time_methods(list(
      st_triangulate = function() sf::st_triangulate(sf::st_union(layer)),
      trilacer = function() triangulate(layer)
    ), 3L)
    cat(sprintf(
      "         sf::st_triangulate(st_union(layer)) %.3f s vs triangulate(layer) %.3f s (%.1fx)\n",
      geos[["st_triangulate"]], geos[["trilacer"]], geos[["st_triangulate"]] / geos[["trilacer"]]
    ))
  }
}
