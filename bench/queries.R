# Point location and linear interpolation: 1e6 query points on Delaunay meshes
# of about 1e5 and 1e6 triangles, against geometry::tsearch, tsearch plus
# barycentric weights in R, and interp::interpp (linear).
#
#   Rscript bench/queries.R [rounds] [only]
#
# `only` = "outside" runs just the last case: 1e6 queries of which about 97%
# fall outside a mesh of about 1e5 triangles, so nearly every answer is a
# nearest-vertex search. (To compare two builds, run it once with each in
# R_LIBS.)
#
# Contenders run in alternation, in a rotated order each round; the medians
# of the elapsed times are printed with their ratio to trilacer's native
# routine (the single-threaded one). locate() and interpolate() run with 1
# and with 2 threads. Every trilacer timing includes building its triangle
# grid.
#
# interp::interpp triangulates the data points itself and then searches them
# for every query (about 2 ms per query at 5e4 points), so it runs on a
# subsample of the queries; its time is scaled to 1e6 queries and marked so.
# At 5e5 points it may fail outright (std::bad_alloc); that is reported.

suppressPackageStartupMessages({
  library(trilacer)
  library(geometry)
})
has_interp <- requireNamespace("interp", quietly = TRUE)

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) > 0) as.integer(args[[1]]) else 5L
only <- if (length(args) > 1) args[[2]] else "all"
n_queries <- 1e6

elapsed <- function(expr) {
  gc(FALSE)
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

# tsearch plus the barycentric combination in R; NA outside the mesh.
tsearch_interpolate <- function(P, T, v, qx, qy) {
  hit <- tsearch(P[, 1], P[, 2], T, qx, qy, bary = TRUE)
  out <- rep(NA_real_, length(qx))
  ok <- !is.na(hit$idx)
  corners <- T[hit$idx[ok], , drop = FALSE]
  out[ok] <- rowSums(hit$p[ok, , drop = FALSE] * matrix(v[corners], ncol = 3))
  out
}

# Runs each contender once per round, rotating the order; returns the
# median elapsed time of each and the last result of each. A contender that
# fails gets NA times and its error message as result.
race <- function(contenders, rounds) {
  times <- matrix(NA_real_, rounds, length(contenders),
                  dimnames = list(NULL, names(contenders)))
  results <- vector("list", length(contenders))
  names(results) <- names(contenders)
  for (r in seq_len(rounds)) {
    order <- (seq_along(contenders) + r - 2L) %% length(contenders) + 1L
    for (i in order) {
      value <- NULL
      t <- tryCatch(elapsed(value <- contenders[[i]]()),
                    error = function(e) structure(NA_real_, message = conditionMessage(e)))
      times[r, i] <- t
      results[[i]] <- if (is.na(t)) attr(t, "message") else value
    }
  }
  list(median = apply(times, 2, stats::median), results = results)
}

report <- function(title, medians, scaled = character()) {
  cat(sprintf("\n%s\n", title))
  base <- medians[[1]]
  for (name in names(medians)) {
    mark <- if (name %in% scaled) " (scaled from a subsample)" else ""
    if (is.na(medians[[name]])) {
      cat(sprintf("  %-34s failed\n", name))
    } else {
      cat(sprintf("  %-34s %9.3f s   %8.1fx%s\n", name, medians[[name]],
                  medians[[name]] / base, mark))
    }
  }
}

set.seed(20240611)
for (n_points in if (only == "outside") numeric(0) else c(5e4, 5e5)) {
  P <- cbind(runif(n_points), runif(n_points))
  T <- delaunayn(P)
  storage.mode(T) <- "integer"
  v <- 2 + 3 * P[, 1] - 5 * P[, 2]
  V <- cbind(v)
  mesh <- list(P = P, T = T)
  qx <- runif(n_queries)
  qy <- runif(n_queries)
  cat(sprintf("\n=== %d points, %d triangles, %d queries, %d rounds ===\n",
              nrow(P), nrow(T), length(qx), rounds))

  location <- race(list(
    "trilacer native locate" = function() trilacer:::trilace_locate_cpp(P, T, qx, qy),
    "trilacer::locate, 1 thread" = function() locate(mesh, qx, qy, threads = 1),
    "trilacer::locate, 2 threads" = function() locate(mesh, qx, qy, threads = 2),
    "geometry::tsearch" = function() tsearch(P[, 1], P[, 2], T, qx, qy)
  ), rounds)
  report("Point location (median elapsed, ratio to trilacer native)", location$median)
  cat(sprintf("  locate() / tsearch: %.3f with 1 thread, %.3f with 2\n",
              location$median[[2]] / location$median[["geometry::tsearch"]],
              location$median[[3]] / location$median[["geometry::tsearch"]]))
  found <- location$results[[1]]
  expected <- location$results[["geometry::tsearch"]]
  same <- (found == expected) %in% TRUE | (is.na(found) & is.na(expected))
  cat(sprintf("  agreement with tsearch: %d of %d identical (%d outside the mesh)\n",
              sum(same), length(found), sum(is.na(found))))

  interpolation <- list(
    "trilacer native interpolate" = function()
      trilacer:::trilace_interpolate_cpp(P, T, V, qx, qy),
    "trilacer::interpolate, 1 thread" = function() interpolate(mesh, v, qx, qy, threads = 1),
    "trilacer::interpolate, 2 threads" = function() interpolate(mesh, v, qx, qy, threads = 2),
    "tsearch + barycentric in R" = function() tsearch_interpolate(P, T, v, qx, qy)
  )
  scaled <- character()
  if (has_interp) {
    n_sub <- if (n_points < 1e5) 2000L else 500L
    sub <- seq_len(n_sub)
    interpolation[["interp::interpp (linear)"]] <- function()
      interp::interpp(P[, 1], P[, 2], v, qx[sub], qy[sub], linear = TRUE)
    scaled <- "interp::interpp (linear)"
  }
  values <- race(interpolation, rounds)
  medians <- values$median
  if (has_interp) medians[[scaled]] <- medians[[scaled]] * n_queries / n_sub
  report("Interpolation (median elapsed, ratio to trilacer native)", medians, scaled)
  cat(sprintf("  interpolate() / tsearch (location only): %.3f with 1 thread, %.3f with 2\n",
              medians[[2]] / location$median[["geometry::tsearch"]],
              medians[[3]] / location$median[["geometry::tsearch"]]))
  ours <- values$results[[1]][, 1]
  theirs <- values$results[["tsearch + barycentric in R"]]
  inside <- !is.na(theirs)
  cat(sprintf("  largest difference to tsearch + barycentric inside the mesh: %.2g\n",
              max(abs(ours[inside] - theirs[inside]))))
  if (has_interp) {
    pp <- values$results[["interp::interpp (linear)"]]
    if (is.character(pp)) {
      cat(sprintf("  interpp failed: %s\n", pp))
    } else {
      ok <- !is.na(pp$z)
      cat(sprintf("  largest difference to interpp on its subsample: %.2g\n",
                  max(abs(ours[sub][ok] - pp$z[ok]))))
    }
  }
}

# Outside-heavy: the mesh covers [0, 1]^2, the queries [-9, 10]^2.
set.seed(20240612)
P <- cbind(runif(5e4), runif(5e4))
T <- delaunayn(P)
storage.mode(T) <- "integer"
v <- 2 + 3 * P[, 1] - 5 * P[, 2]
V <- cbind(v)
mesh <- list(P = P, T = T)
qx <- runif(n_queries, -9, 10)
qy <- runif(n_queries, -9, 10)
cat(sprintf("\n=== outside-heavy: %d points, %d triangles, %d queries (%.1f%% outside), %d rounds ===\n",
            nrow(P), nrow(T), length(qx),
            100 * mean(is.na(trilacer:::trilace_locate_cpp(P, T, qx, qy))), rounds))
outside <- race(list(
  "trilacer native interpolate" = function()
    trilacer:::trilace_interpolate_cpp(P, T, V, qx, qy),
  "trilacer::interpolate, 1 thread" = function() interpolate(mesh, v, qx, qy, threads = 1),
  "trilacer::interpolate, 2 threads" = function() interpolate(mesh, v, qx, qy, threads = 2),
  "trilacer native locate" = function() trilacer:::trilace_locate_cpp(P, T, qx, qy)
), rounds)
report("Interpolation, mostly outside (median elapsed, ratio to native interpolate)",
       outside$median)
# A checksum of the values' bytes, to compare builds.
checksum <- function(x) {
  f <- tempfile()
  on.exit(unlink(f))
  writeBin(as.vector(x), f)
  unname(tools::md5sum(f))
}
cat(sprintf("  md5 of the native interpolation's values: %s\n", checksum(outside$results[[1]])))
