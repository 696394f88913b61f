# Delaunay refinement against Triangle's R wrapper (RTriangle; S = Inf lifts
# its default cap of 10,000 added vertices, and its pslg() input object is
# built before the clock starts), on the same input matrices, side by side in
# one run:
#
#   wavy    a 200-vertex wavy outline to 30 degrees and an area bound giving
#           about 1e5 and 1e6 triangles
#   square  the unit square to 30 degrees, about 1e6 triangles
#   real    real outlines (sf::st_union() of North Carolina's counties, of New
#           Zealand and of the US states, projected) to 28 degrees and max
#           area = area / 2e5
#   noisy   a noisy outline (1e4 vertices at random radii 0.8-1.0 around the
#           origin, so its corners are very sharp) with ten noisy holes, to
#           30 degrees and max area 3.4e-5; trilacer with corners = "settle"
#           (the default) and, with "split" among the arguments, also
#           corners = "split" (slow: it runs on to the safety limit)
#
# "under_bound" counts the triangles whose smallest angle (by the law of
# cosines, the same for both) is below the bound by more than 1e-9 degrees.
#
#   Rscript bench/refine.R [cases] [repetitions] [split]
#   Rscript bench/refine.R wavy,square,real,noisy 3

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source(file.path(script_dir, "common.R"))
ensure_packages(c("RTriangle", "callr"))
suppressPackageStartupMessages(library(trilacer))

args <- commandArgs(trailingOnly = TRUE)
cases <- if (length(args) >= 1) strsplit(args[1], ",")[[1]] else c("wavy", "square", "real", "noisy")
reps <- if (length(args) >= 2) as.integer(args[2]) else 3L
with_split <- "split" %in% args
# The real outlines are sf layers shipped with sf and spData.
if ("real" %in% cases) ensure_packages(c("sf", "spData"))

polygon_area <- function(P, E) {
  x1 <- P[E[, 1], 1]; y1 <- P[E[, 1], 2]; x2 <- P[E[, 2], 1]; y2 <- P[E[, 2], 2]
  abs(sum(x1 * y2 - x2 * y1)) / 2
}

ring <- function(P, offset = 0) {
  k <- nrow(P)
  list(P = P, E = cbind(offset + seq_len(k), offset + c(seq_len(k)[-1], 1)))
}

bind_rings <- function(rings) {
  offset <- 0
  for (i in seq_along(rings)) {
    rings[[i]]$E <- rings[[i]]$E + offset
    offset <- offset + nrow(rings[[i]]$P)
  }
  list(P = do.call(rbind, lapply(rings, `[[`, "P")), E = do.call(rbind, lapply(rings, `[[`, "E")))
}

wavy <- function(target) {
  t <- seq(0, 2 * pi, length.out = 201)[-1]
  r <- 1 + 0.15 * sin(9 * t)
  d <- ring(cbind(r * cos(t), r * sin(t)))
  # Refined meshes come out at about half the area bound on average.
  c(d, list(H = NULL, a = 2 * polygon_area(d$P, d$E) / target, q = 30))
}

square <- function(target) {
  d <- ring(rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1)))
  c(d, list(H = NULL, a = 2 / target, q = 30))
}

# The outline rings of a polygon layer's union (no holes in these three).
real_outline <- function(layer) {
  u <- sf::st_union(layer)
  polys <- sf::st_cast(u, "POLYGON")
  rings <- list()
  for (p in polys) {
    if (length(p) > 1L) stop("the union has holes; give hole points")
    xy <- unclass(p)[[1]]
    rings[[length(rings) + 1L]] <- ring(xy[-nrow(xy), , drop = FALSE])
  }
  d <- bind_rings(rings)
  c(d, list(H = NULL, a = as.numeric(sum(sf::st_area(polys))) / 2e5, q = 28))
}

noisy <- function(n = 1e4, holes = 10, hole_n = 100, seed = 1) {
  set.seed(seed)
  noisy_ring <- function(cx, cy, k, rmin, rmax) {
    t <- seq(0, 2 * pi, length.out = k + 1)[-1]
    r <- stats::runif(k, rmin, rmax)
    ring(cbind(cx + r * cos(t), cy + r * sin(t)))
  }
  centres <- t(sapply(seq_len(holes) - 1, function(i) 0.5 * c(cos(2 * pi * i / holes), sin(2 * pi * i / holes))))
  rings <- c(
    list(noisy_ring(0, 0, n, 0.8, 1.0)),
    lapply(seq_len(holes), function(i) noisy_ring(centres[i, 1], centres[i, 2], hole_n, 0.08, 0.1))
  )
  c(bind_rings(rings), list(H = centres, a = 3.4e-5, q = 30))
}

inputs <- list()
if ("wavy" %in% cases) {
  inputs[["wavy 1e5"]] <- wavy(1e5)
  inputs[["wavy 1e6"]] <- wavy(1e6)
}
if ("square" %in% cases) inputs[["square 1e6"]] <- square(1e6)
if ("real" %in% cases && requireNamespace("sf", quietly = TRUE)) {
  nc <- sf::st_read(system.file("shape/nc.shp", package = "sf"), quiet = TRUE)
  inputs[["nc union"]] <- real_outline(sf::st_transform(nc, 32119))
  if (requireNamespace("spData", quietly = TRUE)) {
    inputs[["nz union"]] <- real_outline(spData::nz)
    inputs[["us union"]] <- real_outline(sf::st_transform(spData::us_states, 5070))
  }
}
if ("noisy" %in% cases) inputs[["noisy 1e4"]] <- noisy()
# RTriangle's input object, built outside the timing as a user can reuse it.
inputs <- lapply(inputs, function(d) {
  d$pslg <- if (is.null(d$H)) RTriangle::pslg(P = d$P, S = d$E) else RTriangle::pslg(P = d$P, S = d$E, H = d$H)
  d
})

runs <- list(
  trilacer = function(d) {
    suppressWarnings(trilacer::triangulate(d$P, edges = d$E, holes = d$H, max_area = d$a, min_angle = d$q))
  },
  RTriangle = function(d) RTriangle::triangulate(d$pslg, a = d$a, q = d$q, S = Inf)
)
if (with_split) {
  runs$trilacer_split <- function(d) {
    suppressWarnings(trilacer::triangulate(d$P,
      edges = d$E, holes = d$H, max_area = d$a,
      min_angle = d$q, corners = "split"
    ))
  }
}

min_angles <- function(m) {
  tri <- m$T
  a <- m$P[tri[, 1], ]; b <- m$P[tri[, 2], ]; c <- m$P[tri[, 3], ]
  len <- function(u, v) sqrt(rowSums((u - v)^2))
  la <- len(b, c); lb <- len(c, a); lc <- len(a, b)
  ang <- function(o, p, q) acos(pmin(1, pmax(-1, (p^2 + q^2 - o^2) / (2 * p * q))))
  pmin(ang(la, lb, lc), ang(lb, lc, la), ang(lc, la, lb)) * 180 / pi
}

results <- list()
for (name in names(inputs)) {
  d <- inputs[[name]]
  meshes <- lapply(runs, function(f) f(d))
  med <- time_methods(lapply(runs, function(f) function() f(d)), reps)
  mem <- vapply(runs, function(f) peak_memory_mb(function(d) d, f, list(d)), numeric(1))
  nv <- vapply(meshes, function(m) nrow(m$P), numeric(1))
  nt <- vapply(meshes, function(m) nrow(m$T), numeric(1))
  under <- vapply(meshes, function(m) sum(min_angles(m) < d$q - 1e-9), numeric(1))
  results[[length(results) + 1]] <- data.frame(
    case = name, method = names(runs), median_s = round(med, 3), peak_mb = round(mem, 1),
    vertices = nv, triangles = nt, under_bound = under,
    time_vs_RTriangle = round(med / med[["RTriangle"]], 2),
    vertices_vs_RTriangle = round(nv / nv[["RTriangle"]], 3),
    row.names = NULL
  )
}
cat(sprintf(
  "Refinement to an angle and an area bound, median of %d runs, %s, %d cores\n",
  reps, format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), parallel::detectCores()
))
print(do.call(rbind, results), row.names = FALSE)
