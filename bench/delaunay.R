# Delaunay triangulation of uniform random points: trilacer against Triangle's
# R wrapper (RTriangle) and qhull (geometry), side by side. Every input is
# built beforehand: the point matrix, and RTriangle's pslg object, so that
# "RTriangle" times its triangulate() alone; "RTriangle+pslg" is the user's
# whole call, pslg() included. Peak memory is the rise of the resident set in
# a fresh R process (bench/common.R).
#
#   Rscript bench/delaunay.R [sizes] [repetitions] [scale] [grid]
#   Rscript bench/delaunay.R 1e4,1e5,1e6 5
#   Rscript bench/delaunay.R 1e6 3 scale   # also trilacer at 1e6 and 1e7 (slow)
#   Rscript bench/delaunay.R 1e6 3 grid    # also square grids of those sizes

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(script_dir, "common.R"))
ensure_packages(c("RTriangle", "geometry", "callr"))
suppressPackageStartupMessages(library(trilacer))
options(width = 200)

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e4, 1e5, 1e6)
reps <- if (length(args) >= 2) as.integer(args[2]) else 5L
scale <- "scale" %in% args[-(1:2)]
grid <- "grid" %in% args[-(1:2)]

# The packages are loaded in setup, so that peak memory counts the call alone.
# Only RTriangle's own row builds the pslg object there: R keeps the memory
# pslg() used resident, and another call reusing it would seem to need none.
setup_points <- function(n) {
  loadNamespace("trilacer")
  set.seed(1)
  list(P = cbind(runif(n), runif(n)))
}
setup <- function(n, setup_points) {
  d <- setup_points(n)
  d$pslg <- RTriangle::pslg(P = d$P)
  d
}
# "trilacer" is the default call (two threads share the ordering of the
# points); "trilacer 1 thread" is the same call on one core, as the peers run.
runs <- list(
  trilacer = function(d) trilacer::triangulate(d$P),
  `trilacer 1 thread` = function(d) trilacer::triangulate(d$P, threads = 1),
  RTriangle = function(d) RTriangle::triangulate(d$pslg),
  `RTriangle+pslg` = function(d) RTriangle::triangulate(RTriangle::pslg(P = d$P)),
  geometry = function(d) geometry::delaunayn(d$P)
)

results <- list()
for (n in sizes) {
  d <- setup(n, setup_points)
  med <- time_methods(lapply(runs, function(f) function() f(d)), reps)
  mem <- vapply(names(runs), function(m) {
    if (m == "RTriangle") {
      peak_memory_mb(setup, runs[[m]], list(n, setup_points))
    } else {
      peak_memory_mb(setup_points, runs[[m]], list(n))
    }
  }, numeric(1))
  results[[length(results) + 1]] <- data.frame(
    n = format(n, scientific = TRUE), method = names(runs),
    median_s = round(med, 3), us_per_point = round(1e6 * med / n, 2),
    peak_mb = round(mem, 1),
    time_vs_RTriangle = round(med / med[["RTriangle"]], 2),
    memory_vs_RTriangle = round(mem / mem[["RTriangle"]], 2),
    row.names = NULL
  )
  rm(d)
}
cat(sprintf("Delaunay triangulation of uniform random points, median of %d runs\n", reps))
print(do.call(rbind, results), row.names = FALSE)

# Scale: trilacer alone at 1e6 and 1e7 points; time and peak memory as
# multiples of the 1e6 figures (10x the points).
if (scale) {
  scale_rows <- function(threads) {
    scaled <- lapply(c(1e6, 1e7), function(n) {
      P <- local({
        set.seed(1)
        cbind(runif(n), runif(n))
      })
      med <- time_methods(list(trilacer = function() trilacer::triangulate(P, threads = threads)), reps)
      rm(P)
      gc(FALSE)
      mem <- peak_memory_mb(setup_points, function(d) trilacer::triangulate(d$P, threads = threads), list(n))
      c(n = n, threads = threads, median_s = unname(med), peak_mb = mem)
    })
    scaled <- as.data.frame(do.call(rbind, scaled))
    scaled$us_per_point <- round(1e6 * scaled$median_s / scaled$n, 2)
    scaled$time_vs_1e6 <- round(scaled$median_s / scaled$median_s[1], 2)
    scaled$memory_vs_1e6 <- round(scaled$peak_mb / scaled$peak_mb[1], 2)
    scaled$n <- format(scaled$n, scientific = TRUE)
    scaled
  }
  cat(sprintf("\ntrilacer at scale, median of %d runs\n", reps))
  print(rbind(scale_rows(2L), scale_rows(1L)), row.names = FALSE)
}

# Grids: a square lattice of about n points on the unit square, the input of
# rasters and elevation models, where every cell's four corners are
# cocircular and the in-circle test cannot settle them in floating point.
if (grid) {
  gridded <- lapply(sizes, function(n) {
    k <- round(sqrt(n))
    P <- as.matrix(expand.grid(x = seq(0, 1, length.out = k), y = seq(0, 1, length.out = k)))
    dimnames(P) <- NULL
    pslg <- RTriangle::pslg(P = P)
    med <- time_methods(list(
      trilacer = function() trilacer::triangulate(P),
      RTriangle = function() RTriangle::triangulate(pslg),
      `RTriangle+pslg` = function() RTriangle::triangulate(RTriangle::pslg(P = P))
    ), reps)
    data.frame(
      grid = sprintf("%dx%d", k, k), method = names(med), median_s = round(med, 3),
      time_vs_RTriangle = round(med / med[["RTriangle"]], 2), row.names = NULL
    )
  })
  cat(sprintf("\nSquare grids, median of %d runs\n", reps))
  print(do.call(rbind, gridded), row.names = FALSE)
}
