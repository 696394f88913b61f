# Mesh topology and clipped Voronoi cells, side by side with what users
# combine today.
#
#   Rscript bench/topology.R [rounds] [parts]
#
# parts: a comma-separated subset of edges,boundary,voronoi,deldir (default
# all; deldir, beside voronoi, takes about 13 minutes).
#
# - neighbours() and mesh_edges() on a Delaunay mesh of about 1e6 triangles,
#   against the vectorised base-R way (edge keys, order and match);
# - mesh_boundary() on about 1e5 triangles, against sf::st_union() of the
#   triangles (GEOS);
# - voronoi() of 1e5 uniform points clipped to their hull, against
#   sf::st_voronoi() + sf::st_intersection() with the hull (GEOS) and
#   deldir::deldir() + deldir::tile.list(). Every peer gets its input object
#   built beforehand (the multipoint and its hull; the coordinates), so the
#   times are of the library calls; trilacer's includes the Delaunay
#   triangulation of the points.
#
# Times are medians over the rounds (elapsed and CPU, user + system: on a
# shared machine the CPU time is the steadier figure); ratios are to the
# first row of each table (for Voronoi cells, voronoi() on one thread; its
# default is two). Peak memory is the rise of the resident high-water mark in
# a fresh R process (bench/common.R).

source(file.path("bench", "common.R"))
ensure_packages(c("sf", "deldir", "callr"))
suppressPackageStartupMessages({
  library(trilacer)
  library(sf)
})

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) > 0) as.integer(args[[1]]) else 3L
parts <- if (length(args) > 1) strsplit(args[[2]], ",")[[1]] else c("edges", "boundary", "voronoi", "deldir")

# Median elapsed and CPU seconds of each method, alternating the order.
time_both <- function(methods, reps) {
  out <- array(NA_real_, c(reps, length(methods), 2),
    dimnames = list(NULL, names(methods), c("elapsed", "cpu"))
  )
  for (r in seq_len(reps)) {
    order <- if (r %% 2 == 1) seq_along(methods) else rev(seq_along(methods))
    for (m in order) {
      gc(FALSE)
      t <- system.time(methods[[m]]())
      out[r, m, ] <- c(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]])
    }
  }
  apply(out, c(2, 3), stats::median)
}

report <- function(title, times) {
  cat(sprintf("\n%s\n", title))
  cat(sprintf(
    "  %-44s %10s %10s %9s %9s\n", "", "elapsed s", "cpu s", "el. ratio", "cpu ratio"
  ))
  for (name in rownames(times)) {
    cat(sprintf(
      "  %-44s %10.3f %10.3f %9.2f %9.2f\n", name, times[name, "elapsed"],
      times[name, "cpu"], times[name, "elapsed"] / times[1, "elapsed"],
      times[name, "cpu"] / times[1, "cpu"]
    ))
  }
}

# The base-R way: key every triangle side, pair equal keys.
r_neighbours <- function(T) {
  m <- nrow(T)
  a <- c(T[, 2], T[, 3], T[, 1])
  b <- c(T[, 3], T[, 1], T[, 2])
  key <- pmin(a, b) * 2^31 + pmax(a, b)
  o <- order(key)
  k <- key[o]
  same <- which(k[-1] == k[-length(k)])
  nb <- rep(NA_integer_, 3 * m)
  owner <- rep(seq_len(m), 3)
  nb[o[same]] <- owner[o[same + 1]]
  nb[o[same + 1]] <- owner[o[same]]
  matrix(nb, m, 3)
}

r_edges <- function(P, T) {
  a <- c(T[, 2], T[, 3], T[, 1])
  b <- c(T[, 3], T[, 1], T[, 2])
  key <- pmin(a, b) * 2^31 + pmax(a, b)
  first <- !duplicated(key)
  from <- pmin(a, b)[first]
  to <- pmax(a, b)[first]
  count <- tabulate(match(key, key[first]), sum(first))
  o <- order(from, to)
  data.frame(
    from = from[o], to = to[o], boundary = (count == 1L)[o],
    length = sqrt((P[from, 1] - P[to, 1])^2 + (P[from, 2] - P[to, 2])^2)[o]
  )
}

set.seed(20261216)

# ---- neighbours and edges, 1e6 triangles --------------------------------
if ("edges" %in% parts) {
  big <- triangulate(cbind(runif(5e5 + 2), runif(5e5 + 2)))
  cat(sprintf("mesh: %d vertices, %d triangles\n", nrow(big$P), nrow(big$T)))
  stopifnot(identical(neighbours(big), r_neighbours(big$T)))
  report("neighbours(), 1e6 triangles", time_both(list(
    "trilacer::neighbours" = function() neighbours(big),
    "base R (keys, order)" = function() r_neighbours(big$T)
  ), rounds))
  report("mesh_edges(), 1e6 triangles", time_both(list(
    "trilacer::mesh_edges" = function() mesh_edges(big),
    "base R (keys, duplicated, match)" = function() r_edges(big$P, big$T)
  ), rounds))
}

# ---- boundary, 1e5 triangles ---------------------------------------------
if ("boundary" %in% parts) {
  lake <- list(
    cbind(cos(seq(0, 2 * pi, length.out = 200))[-200], sin(seq(0, 2 * pi, length.out = 200))[-200]),
    cbind(0.3 * cos(seq(0, 2 * pi, length.out = 50))[-50], 0.3 * sin(seq(0, 2 * pi, length.out = 50))[-50])
  )
  holed <- triangulate(lake, max_area = 2.6 / 1e5)
  triangles_sfc <- sf::st_as_sfc(holed)
  cat(sprintf("\nholed mesh: %d triangles\n", nrow(holed$T)))
  report("mesh_boundary(), 1e5 triangles", time_both(list(
    "trilacer::mesh_boundary (rings)" = function() mesh_boundary(holed),
    "trilacer::mesh_boundary (sf)" = function() mesh_boundary(holed, format = "sf"),
    "sf::st_union of the triangles (GEOS)" = function() sf::st_union(triangles_sfc)
  ), 1L))
}

# ---- Voronoi cells, 1e5 uniform points clipped to their hull -------------
if ("voronoi" %in% parts) {
  n <- 1e5
  xy <- cbind(runif(n), runif(n))
  multipoint <- sf::st_multipoint(xy)
  hull <- sf::st_sfc(sf::st_convex_hull(multipoint))
  geos_cells <- function() {
    sf::st_intersection(sf::st_cast(sf::st_sfc(sf::st_voronoi(multipoint))), hull)
  }
  deldir_cells <- function() deldir::tile.list(deldir::deldir(xy[, 1], xy[, 2]))
  voronoi_times <- time_both(list(
    "trilacer::voronoi (rings, 1 thread)" = function() voronoi(xy, threads = 1),
    "trilacer::voronoi (rings, 2 threads)" = function() voronoi(xy, threads = 2),
    "trilacer::voronoi (sf, 1 thread)" = function() voronoi(xy, format = "sf", threads = 1),
    "trilacer::voronoi (sf, 2 threads)" = function() voronoi(xy, format = "sf", threads = 2),
    "sf::st_voronoi + st_intersection (GEOS)" = geos_cells
  ), rounds)
  with_deldir <- "deldir" %in% parts
  if (with_deldir) {
    voronoi_times <- rbind(voronoi_times, time_both(list("deldir + tile.list" = deldir_cells), 1L))
  }
  report("voronoi(), 1e5 points clipped to their hull", voronoi_times)
  if (with_deldir) cat("  (deldir clips to a box around the points, not to the hull.)\n")

  memory <- c(
    "trilacer::voronoi (rings, 2 threads)" = peak_memory_mb(
      function(n) {
        set.seed(1)
        cbind(runif(n), runif(n))
      },
      function(xy) trilacer::voronoi(xy, threads = 2),
      list(n = n)
    ),
    "sf::st_voronoi + st_intersection (GEOS)" = peak_memory_mb(
      function(n) {
        set.seed(1)
        mp <- sf::st_multipoint(cbind(runif(n), runif(n)))
        list(mp = mp, hull = sf::st_sfc(sf::st_convex_hull(mp)))
      },
      function(input) {
        sf::st_intersection(sf::st_cast(sf::st_sfc(sf::st_voronoi(input$mp))), input$hull)
      },
      list(n = n)
    ),
    "deldir + tile.list" = if (with_deldir) {
      peak_memory_mb(
        function(n) {
          set.seed(1)
          cbind(runif(n), runif(n))
        },
        function(xy) deldir::tile.list(deldir::deldir(xy[, 1], xy[, 2])),
        list(n = n)
      )
    }
  )
  cat("\npeak memory of voronoi(), 1e5 points (MB above the inputs)\n")
  for (name in names(memory)) cat(sprintf("  %-44s %8.0f\n", name, memory[[name]]))
}
