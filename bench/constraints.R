# Constrained triangulation of a polygon outline with ten polygonal holes and
# their seed points: trilacer against Triangle's R wrapper (RTriangle).
#
#   Rscript bench/constraints.R [outline sizes] [repetitions]
#   Rscript bench/constraints.R 1e4,1e5 5

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(script_dir, "common.R"))
ensure_packages(c("RTriangle", "callr"))
suppressPackageStartupMessages(library(trilacer))

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e4, 1e5)
reps <- if (length(args) >= 2) as.integer(args[2]) else 5L

# A wavy outline of n vertices and ten wavy holes of n / 20 vertices each on a
# ring inside it; returns points, 1-based closed-ring edges and hole seeds.
setup <- function(n) {
  ring <- function(cx, cy, r, k, waves, offset) {
    t <- seq(0, 2 * pi, length.out = k + 1)[-1]
    rr <- r * (1 + 0.08 * sin(waves * t))
    list(P = cbind(cx + rr * cos(t), cy + rr * sin(t)),
         E = cbind(offset + seq_len(k), offset + c(seq_len(k)[-1], 1)))
  }
  parts <- list(ring(0, 0, 10, n, 37, 0))
  offset <- n
  hole_k <- max(8, round(n / 20))
  centres <- t(sapply(0:9, function(i) 6 * c(cos(i * pi / 5), sin(i * pi / 5))))
  for (i in 1:10) {
    parts[[length(parts) + 1]] <- ring(centres[i, 1], centres[i, 2], 1.2, hole_k, 5, offset)
    offset <- offset + hole_k
  }
  list(P = do.call(rbind, lapply(parts, `[[`, "P")),
       E = do.call(rbind, lapply(parts, `[[`, "E")),
       H = centres)
}
runs <- list(
  trilacer = function(d) trilacer::triangulate(d$P, edges = d$E, holes = d$H),
  RTriangle = function(d) RTriangle::triangulate(RTriangle::pslg(P = d$P, S = d$E, H = d$H))
)

results <- list()
for (n in sizes) {
  d <- setup(n)
  area <- vapply(runs, function(f) {
    m <- f(d)
    tri <- m$T
    a <- m$P[tri[, 1], ]; b <- m$P[tri[, 2], ]; c <- m$P[tri[, 3], ]
    sum(abs((b[, 1] - a[, 1]) * (c[, 2] - a[, 2]) - (c[, 1] - a[, 1]) * (b[, 2] - a[, 2]))) / 2
  }, numeric(1))
  med <- time_methods(lapply(runs, function(f) function() f(d)), reps)
  mem <- vapply(runs, function(f) peak_memory_mb(setup, f, list(n)), numeric(1))
  results[[length(results) + 1]] <- data.frame(
    outline = format(n, scientific = TRUE), vertices = nrow(d$P), method = names(runs),
    median_s = round(med, 3), peak_mb = round(mem, 1), mesh_area = round(area, 6),
    time_vs_RTriangle = round(med / med[["RTriangle"]], 2),
    memory_vs_RTriangle = round(mem / mem[["RTriangle"]], 2),
    row.names = NULL
  )
}
cat(sprintf("Polygon with ten holes, constrained triangulation, median of %d runs\n", reps))
print(do.call(rbind, results), row.names = FALSE)
