# Constrained triangulation of a polygon outline with ten polygonal holes and
# their seeds, at 1.1e4 and 1.1e5 vertices in all (the outline 1e4 / 1e5, each
# hole a hundredth of it): trilacer against Triangle's R wrapper (RTriangle).
# RTriangle's pslg object is built beforehand ("RTriangle"); "RTriangle+pslg"
# is the user's whole call. CGAL's figures come from bench/native.R on the
# same shapes.
#
#   Rscript bench/constrained.R [vertex counts] [repetitions]
#   Rscript bench/constrained.R 1.1e4,1.1e5 5

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(script_dir, "common.R"))
ensure_packages(c("RTriangle", "callr"))
suppressPackageStartupMessages(library(trilacer))
options(width = 200)

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1.1e4, 1.1e5)
reps <- if (length(args) >= 2) as.integer(args[2]) else 5L

# The packages are loaded in setup, so that peak memory counts the call alone;
# only RTriangle's own row builds the pslg object there (see delaunay.R).
setup_shape <- function(vertices, helpers) {
  loadNamespace("trilacer")
  source(helpers)
  holed_case(vertices)
}
setup <- function(vertices, helpers, setup_shape) {
  d <- setup_shape(vertices, helpers)
  d$pslg <- RTriangle::pslg(P = d$P, S = d$E, H = d$H)
  d
}
helpers <- normalizePath(file.path(script_dir, "common.R"))
# "trilacer 1 thread": the default call on one core, as the peers run (by
# default two threads share the ordering of the points).
runs <- list(
  trilacer = function(d) trilacer::triangulate(d$P, edges = d$E, holes = d$H),
  `trilacer 1 thread` = function(d) trilacer::triangulate(d$P, edges = d$E, holes = d$H, threads = 1),
  RTriangle = function(d) RTriangle::triangulate(d$pslg),
  `RTriangle+pslg` = function(d) RTriangle::triangulate(RTriangle::pslg(P = d$P, S = d$E, H = d$H))
)

results <- list()
for (v in sizes) {
  d <- setup(v, helpers, setup_shape)
  area <- vapply(runs, function(f) {
    m <- f(d)
    tri <- m$T
    a <- m$P[tri[, 1], ]; b <- m$P[tri[, 2], ]; c <- m$P[tri[, 3], ]
    sum(abs((b[, 1] - a[, 1]) * (c[, 2] - a[, 2]) - (c[, 1] - a[, 1]) * (b[, 2] - a[, 2]))) / 2
  }, numeric(1))
  med <- time_methods(lapply(runs, function(f) function() f(d)), reps)
  mem <- vapply(names(runs), function(m) {
    if (m == "RTriangle") {
      peak_memory_mb(setup, runs[[m]], list(v, helpers, setup_shape))
    } else {
      peak_memory_mb(setup_shape, runs[[m]], list(v, helpers))
    }
  }, numeric(1))
  results[[length(results) + 1]] <- data.frame(
    vertices = nrow(d$P), method = names(runs),
    median_s = round(med, 5), peak_mb = round(mem, 1), mesh_area = round(area, 6),
    time_vs_RTriangle = round(med / med[["RTriangle"]], 2),
    memory_vs_RTriangle = round(mem / mem[["RTriangle"]], 2),
    row.names = NULL
  )
}
cat(sprintf("Polygon with ten holes, constrained triangulation, median of %d runs\n", reps))
print(do.call(rbind, results), row.names = FALSE)
