# From mesh to analysis: the projector matrix, grid interpolation and the
# finite-element matrices, side by side with the calls they replace.
#
#   Rscript bench/analysis.R [rounds] [parts]
#
# parts: a comma-separated subset of projector,grid,fem (default all).
# - mesh_projector() for 1e6 points on a ~1e5-triangle mesh, against locate()
#   on the same points at the same number of threads and fmesher::fm_basis()
#   (goals: <= 1.5x and <= 0.5x);
# - interpolate_grid() on a 2000 x 2000 grid over that mesh, against
#   interpolate() on the same 4e6 centres, both at 1 and at 2 threads (goal:
#   >= 5x faster);
# - fem_matrices() on a ~1e6-triangle mesh, against fmesher::fm_fem()
#   (goal: <= 0.5x).
# Inputs (meshes, fmesher's mesh objects, query points, grid centres) are
# built before the clock starts; medians over alternating rounds. Peak memory
# is the rise of the resident high-water mark in a fresh R process.

suppressPackageStartupMessages(library(trilacer))
source(file.path("bench", "common.R"))
has_fmesher <- requireNamespace("fmesher", quietly = TRUE)

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) > 0) as.integer(args[[1]]) else 3L
parts <- if (length(args) > 1) strsplit(args[[2]], ",")[[1]] else c("projector", "grid", "fem")

random_mesh <- function(n_points, seed) {
  set.seed(seed)
  triangulate(cbind(runif(n_points), runif(n_points)))
}

report <- function(title, medians) {
  cat(sprintf("\n%s\n", title))
  base <- medians[[1]]
  for (name in names(medians)) {
    cat(sprintf("  %-40s %8.3f s   %6.2fx\n", name, medians[[name]], medians[[name]] / base))
  }
}

# fmesher's mesh object for the same P and T (its construction is not timed).
as_fm_mesh <- function(mesh) {
  fm <- fmesher::fm_rcdt_2d_inla(loc = mesh$P, tv = mesh$T)
  stopifnot(fm$n == nrow(mesh$P))
  fm
}

memory <- function(label, setup, run, args) {
  mb <- peak_memory_mb(setup, run, args)
  cat(sprintf("  peak memory %-32s %8.1f MB\n", label, mb))
}

mesh <- random_mesh(5e4, 1)

# ---- projector ---------------------------------------------------------
if ("projector" %in% parts) {
  set.seed(2)
  n_queries <- 1e6
  qx <- runif(n_queries, -0.05, 1.05)
  qy <- runif(n_queries, -0.05, 1.05)
  q <- cbind(x = qx, y = qy)
  cat(sprintf("=== %d vertices, %d triangles; %d query points; %d rounds ===\n",
              nrow(mesh$P), nrow(mesh$T), n_queries, rounds))
  methods <- list(
    "trilacer::mesh_projector, 1 thread" = function() mesh_projector(mesh, qx, qy, threads = 1),
    "trilacer::locate, 1 thread" = function() locate(mesh, qx, qy, threads = 1),
    "trilacer::mesh_projector, 2 threads" = function() mesh_projector(mesh, qx, qy, threads = 2),
    "trilacer::locate, 2 threads" = function() locate(mesh, qx, qy, threads = 2)
  )
  if (has_fmesher) {
    fm <- as_fm_mesh(mesh)
    methods[["fmesher::fm_basis"]] <- function() fmesher::fm_basis(fm, loc = q)
  }
  medians <- time_methods(methods, rounds)
  report("Projector matrix (median elapsed, ratio to mesh_projector)", medians)
  cat(sprintf("  mesh_projector / locate: %.2f with 1 thread, %.2f with 2\n",
              medians[[1]] / medians[[2]], medians[[3]] / medians[[4]]))
  if (has_fmesher) {
    cat(sprintf("  mesh_projector / fm_basis: %.3f with 1 thread, %.3f with 2\n",
                medians[[1]] / medians[[5]], medians[[3]] / medians[[5]]))
  }
  A <- mesh_projector(mesh, qx, qy)
  if (has_fmesher) {
    B <- fmesher::fm_basis(fm, loc = q)
    inside <- attr(A, "inside")
    cat(sprintf("  largest difference to fm_basis inside the mesh: %.2g\n",
                max(abs(A[inside, ] - B[inside, ]))))
  }
  memory("mesh_projector", function(seed) {
    set.seed(seed)
    list(mesh = trilacer::triangulate(cbind(runif(5e4), runif(5e4))),
         x = runif(1e6, -0.05, 1.05), y = runif(1e6, -0.05, 1.05))
  }, function(input) trilacer::mesh_projector(input$mesh, input$x, input$y), list(seed = 1))
}

# ---- grid interpolation ------------------------------------------------
if ("grid" %in% parts) {
  n_grid <- 2000
  gx <- (seq_len(n_grid) - 0.5) / n_grid * 1.1 - 0.05
  gy <- gx
  centres <- cbind(x = rep(gx, n_grid), y = rep(gy, each = n_grid))
  v <- sin(6 * mesh$P[, 1]) * cos(4 * mesh$P[, 2])
  methods <- list(
    "trilacer::interpolate_grid, 1 thread" = function() interpolate_grid(mesh, v, gx, gy, threads = 1),
    "trilacer::interpolate (4e6 centres), 1 thread" = function() interpolate(mesh, v, centres, threads = 1),
    "trilacer::interpolate_grid, 2 threads" = function() interpolate_grid(mesh, v, gx, gy, threads = 2),
    "trilacer::interpolate (4e6 centres), 2 threads" = function() interpolate(mesh, v, centres, threads = 2)
  )
  cat(sprintf("\n=== %d x %d grid over %d triangles ===\n", n_grid, n_grid, nrow(mesh$T)))
  medians <- time_methods(methods, rounds)
  report("Grid interpolation (median elapsed, ratio to interpolate_grid)", medians)
  cat(sprintf("  interpolate / interpolate_grid: %.2f with 1 thread, %.2f with 2\n",
              medians[[2]] / medians[[1]], medians[[4]] / medians[[3]]))
  z <- interpolate_grid(mesh, v, gx, gy)
  ref <- interpolate(mesh, v, centres)
  held <- !is.na(z)
  cat(sprintf("  identical to interpolate() on the %d held centres: %s\n",
              sum(held), identical(as.vector(z)[held], ref[held])))
  memory("interpolate_grid", function(seed) {
    set.seed(seed)
    mesh <- trilacer::triangulate(cbind(runif(5e4), runif(5e4)))
    g <- (seq_len(2000) - 0.5) / 2000 * 1.1 - 0.05
    list(mesh = mesh, v = mesh$P[, 1], g = g)
  }, function(input) trilacer::interpolate_grid(input$mesh, input$v, input$g, input$g), list(seed = 1))
}

# ---- finite-element matrices -------------------------------------------
if ("fem" %in% parts) {
  big <- random_mesh(5e5, 3)
  cat(sprintf("\n=== %d vertices, %d triangles ===\n", nrow(big$P), nrow(big$T)))
  methods <- list(
    "trilacer::fem_matrices, 1 thread" = function() fem_matrices(big, threads = 1),
    "trilacer::fem_matrices, 2 threads" = function() fem_matrices(big, threads = 2)
  )
  if (has_fmesher) {
    fm_big <- as_fm_mesh(big)
    methods[["fmesher::fm_fem"]] <- function() fmesher::fm_fem(fm_big, order = 2)
  }
  medians <- time_methods(methods, rounds)
  report("Finite-element matrices (median elapsed, ratio to fem_matrices)", medians)
  if (has_fmesher) {
    cat(sprintf("  fem_matrices / fm_fem: %.3f with 1 thread, %.3f with 2\n",
                medians[[1]] / medians[[3]], medians[[2]] / medians[[3]]))
  }
  if (has_fmesher) {
    ours <- fem_matrices(big)
    theirs <- fmesher::fm_fem(fm_big, order = 2)
    for (pair in list(c("C0", "c0"), c("C", "c1"), c("G", "g1"), c("G2", "g2"))) {
      d <- max(abs(ours[[pair[1]]] - theirs[[pair[2]]]))
      cat(sprintf("  largest difference %s vs %s: %.2g\n", pair[1], pair[2], d))
    }
  }
  memory("fem_matrices", function(seed) {
    set.seed(seed)
    trilacer::triangulate(cbind(runif(5e5), runif(5e5)))
  }, function(input) trilacer::fem_matrices(input), list(seed = 3))
}
if (!has_fmesher) cat("\nfmesher is not installed: its columns are missing.\n")
