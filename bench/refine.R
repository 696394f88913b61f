# Delaunay refinement of a 200-vertex wavy outline to a 30-degree smallest
# angle and an area bound giving about 1e5 and 1e6 triangles: trilacer against
# Triangle's R wrapper (RTriangle; S = Inf lifts its default cap of 10,000
# added vertices).
#
#   Rscript bench/refine.R [target triangle counts] [repetitions]
#   Rscript bench/refine.R 1e5,1e6 3

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(script_dir, "common.R"))
ensure_packages(c("RTriangle", "callr"))
suppressPackageStartupMessages(library(trilacer))

args <- commandArgs(trailingOnly = TRUE)
targets <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e5, 1e6)
reps <- if (length(args) >= 2) as.integer(args[2]) else 3L

outline <- function() {
  t <- seq(0, 2 * pi, length.out = 201)[-1]
  r <- 1 + 0.15 * sin(9 * t)
  P <- cbind(r * cos(t), r * sin(t))
  list(P = P, E = cbind(1:200, c(2:200, 1)))
}
domain_area <- function(P) {
  x <- P[, 1]; y <- P[, 2]
  abs(sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y)) / 2
}
# Refined meshes come out at about half the area bound on average.
setup <- function(target) {
  d <- outline()
  d$a <- 2 * domain_area(d$P) / target
  d
}
runs <- list(
  trilacer = function(d) trilacer::triangulate(d$P, edges = d$E, max_area = d$a, min_angle = 30),
  RTriangle = function(d) RTriangle::triangulate(RTriangle::pslg(P = d$P, S = d$E),
                                                 a = d$a, q = 30, S = Inf)
)
smallest_angle <- function(m) {
  tri <- m$T
  a <- m$P[tri[, 1], ]; b <- m$P[tri[, 2], ]; c <- m$P[tri[, 3], ]
  len <- function(u, v) sqrt(rowSums((u - v)^2))
  la <- len(b, c); lb <- len(c, a); lc <- len(a, b)
  ang <- function(o, p, q) acos(pmin(1, pmax(-1, (p^2 + q^2 - o^2) / (2 * p * q))))
  min(ang(la, lb, lc), ang(lb, lc, la), ang(lc, la, lb)) * 180 / pi
}

results <- list()
for (target in targets) {
  d <- setup(target)
  meshes <- lapply(runs, function(f) f(d))
  med <- time_methods(lapply(runs, function(f) function() f(d)), reps)
  mem <- vapply(runs, function(f) peak_memory_mb(function(target) {
    t <- seq(0, 2 * pi, length.out = 201)[-1]
    r <- 1 + 0.15 * sin(9 * t)
    P <- cbind(r * cos(t), r * sin(t))
    x <- P[, 1]; y <- P[, 2]
    list(P = P, E = cbind(1:200, c(2:200, 1)),
         a = abs(sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y)) / target)
  }, f, list(target)), numeric(1))
  nv <- vapply(meshes, function(m) nrow(m$P), numeric(1))
  nt <- vapply(meshes, function(m) nrow(m$T), numeric(1))
  results[[length(results) + 1]] <- data.frame(
    target = format(target, scientific = TRUE), method = names(runs),
    median_s = round(med, 3), peak_mb = round(mem, 1), vertices = nv, triangles = nt,
    smallest_angle = round(vapply(meshes, smallest_angle, numeric(1)), 2),
    time_vs_RTriangle = round(med / med[["RTriangle"]], 2),
    vertices_vs_RTriangle = round(nv / nv[["RTriangle"]], 3),
    row.names = NULL
  )
}
cat(sprintf("Refinement to 30 degrees and an area bound, median of %d runs\n", reps))
print(do.call(rbind, results), row.names = FALSE)
