# Delaunay triangulation of uniform random points: trilacer against Triangle's
# R wrapper (RTriangle) and qhull (geometry), whole R call, side by side.
#
#   Rscript bench/delaunay.R [sizes] [repetitions]
#   Rscript bench/delaunay.R 1e4,1e5,1e6 5

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(script_dir, "common.R"))
ensure_packages(c("RTriangle", "geometry", "callr"))
suppressPackageStartupMessages(library(trilacer))

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e4, 1e5, 1e6)
reps <- if (length(args) >= 2) as.integer(args[2]) else 5L

setup <- function(n) {
  set.seed(1)
  list(x = runif(n), y = runif(n))
}
runs <- list(
  trilacer = function(d) trilacer::triangulate(cbind(d$x, d$y)),
  RTriangle = function(d) RTriangle::triangulate(RTriangle::pslg(P = cbind(d$x, d$y))),
  geometry = function(d) geometry::delaunayn(cbind(d$x, d$y))
)

results <- list()
for (n in sizes) {
  d <- setup(n)
  med <- time_methods(lapply(runs, function(f) function() f(d)), reps)
  mem <- vapply(runs, function(f) peak_memory_mb(setup, f, list(n)), numeric(1))
  results[[length(results) + 1]] <- data.frame(
    n = format(n, scientific = TRUE), method = names(runs),
    median_s = round(med, 3), peak_mb = round(mem, 1),
    time_vs_trilacer = round(med / med[["trilacer"]], 2),
    memory_vs_trilacer = round(mem / mem[["trilacer"]], 2),
    row.names = NULL
  )
}
cat(sprintf("Delaunay triangulation of uniform random points, median of %d runs\n", reps))
print(do.call(rbind, results), row.names = FALSE)
