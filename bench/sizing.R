# Size control, side by side in one run.
#
# 1. A study area inside a coarser buffer (fmesher's max.edge = c(inner,
#    outer) set-up): trilacer with region seeds and per-region
#    max_edge_length, against fmesher::fm_mesh_2d() on the same two
#    boundaries with the same edge bounds and smallest angle, when fmesher is
#    installed. Time, vertices, triangles and the smallest angle of each.
# 2. A sizing field (area varying a hundredfold across the domain) against
#    the same run with a constant field of the field's minimum, and that
#    constant field against the same number given as max_area (what the
#    field's batches cost per triangle).
#
#   Rscript bench/sizing.R [inner edge bound] [repetitions]
#   Rscript bench/sizing.R 0.01 3

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(script_dir, "common.R"))
suppressPackageStartupMessages(library(trilacer))

args <- commandArgs(trailingOnly = TRUE)
inner_edge <- if (length(args) >= 1) as.numeric(args[1]) else 0.01
reps <- if (length(args) >= 2) as.integer(args[2]) else 3L
outer_edge <- 10 * inner_edge
min_angle <- 21
has_fmesher <- requireNamespace("fmesher", quietly = TRUE)

smallest_angle <- function(P, tri) {
  a <- P[tri[, 1], 1:2]; b <- P[tri[, 2], 1:2]; c <- P[tri[, 3], 1:2]
  len <- function(u, v) sqrt(rowSums((u - v)^2))
  la <- len(b, c); lb <- len(c, a); lc <- len(a, b)
  ang <- function(o, p, q) acos(pmin(1, pmax(-1, (p^2 + q^2 - o^2) / (2 * p * q))))
  min(ang(la, lb, lc), ang(lb, lc, la), ang(lc, la, lb)) * 180 / pi
}

# The study area: a wavy outline of 200 vertices around the origin; the
# buffer: a circle of radius 2.5 (100 vertices) around it.
circle <- function(n, radius, wave = 0) {
  t <- seq(0, 2 * pi, length.out = n + 1)[-1]
  r <- radius * (1 + wave * sin(9 * t))
  cbind(r * cos(t), r * sin(t))
}
inner <- circle(200, 1, 0.15)
outer <- circle(100, 2.5)
P <- rbind(inner, outer)
E <- rbind(cbind(1:200, c(2:200, 1)), 200 + cbind(1:100, c(2:100, 1)))
regions <- data.frame(x = c(0, 2.2), y = c(0, 0), max_edge_length = c(inner_edge, outer_edge))

runs <- list(
  trilacer = function() triangulate(P, E, erase = "outer", regions = regions, min_angle = min_angle)
)
if (has_fmesher) {
  # Built beforehand, as the peer's own input objects.
  inner_segm <- fmesher::fm_segm(inner[c(1:200, 1), ], is.bnd = FALSE)
  outer_segm <- fmesher::fm_segm(outer[c(1:100, 1), ], is.bnd = TRUE)
  runs$fmesher <- function() {
    fmesher::fm_mesh_2d(
      boundary = list(inner_segm, outer_segm),
      max.edge = c(inner_edge, outer_edge), min.angle = min_angle
    )
  }
} else {
  message("fmesher is not installed: part 1 runs trilacer alone")
}
as_pt <- function(m) {
  if (inherits(m, "trilacer_mesh")) list(P = m$P, T = m$T) else list(P = m$loc, T = m$graph$tv)
}
meshes <- lapply(runs, function(f) as_pt(f()))
med <- time_methods(runs, reps)
nv <- vapply(meshes, function(m) nrow(m$P), numeric(1))
part1 <- data.frame(
  method = names(runs), median_s = round(med, 3), vertices = nv,
  triangles = vapply(meshes, function(m) nrow(m$T), numeric(1)),
  smallest_angle = round(vapply(meshes, function(m) smallest_angle(m$P, m$T), numeric(1)), 2),
  row.names = NULL
)
if (has_fmesher) {
  part1$time_vs_fmesher <- round(med / med[["fmesher"]], 2)
  part1$vertices_vs_fmesher <- round(nv / nv[["fmesher"]], 3)
}
cat(sprintf(
  "1. Study area (edges <= %g) in a buffer (edges <= %g), smallest angle %g, median of %d runs\n",
  inner_edge, outer_edge, min_angle, reps
))
print(part1, row.names = FALSE)

# 2. The field: 1e-4 at x = -2.5 up to 1e-2 at x = 2.5 on the buffer's disc.
a_min <- 1e-4
disc <- list(outer)
field <- function(x, y) a_min * 100^((x + 2.5) / 5)
constant <- function(x, y) rep(a_min, length(x))
calls <- 0L
counted <- function(x, y) {
  calls <<- calls + 1L
  field(x, y)
}
field_runs <- list(
  graded_field = function() triangulate(disc, max_area = field, min_angle = 25),
  constant_field = function() triangulate(disc, max_area = constant, min_angle = 25),
  constant_number = function() triangulate(disc, max_area = a_min, min_angle = 25)
)
graded <- triangulate(disc, max_area = counted, min_angle = 25)
field_meshes <- lapply(field_runs, function(f) f())
fmed <- time_methods(field_runs, reps)
nt <- vapply(field_meshes, function(m) nrow(m$T), numeric(1))
part2 <- data.frame(
  method = names(field_runs), median_s = round(fmed, 3), triangles = nt,
  us_per_triangle = round(1e6 * fmed / nt, 3),
  smallest_angle = round(vapply(field_meshes, function(m) smallest_angle(m$P, m$T), numeric(1)), 2),
  row.names = NULL
)
cat(sprintf("\n2. Sizing field (area %g to %g), median of %d runs; the graded run called the field %d times\n",
            a_min, 100 * a_min, reps, calls))
print(part2, row.names = FALSE)
cat(sprintf("graded field / constant field of its minimum: %.2fx time\n",
            fmed[["graded_field"]] / fmed[["constant_field"]]))
cat(sprintf("constant field / the same number as max_area: %.2fx time, %.2fx per triangle\n",
            fmed[["constant_field"]] / fmed[["constant_number"]],
            (fmed[["constant_field"]] / nt[["constant_field"]]) / (fmed[["constant_number"]] / nt[["constant_number"]])))
