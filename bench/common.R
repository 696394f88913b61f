# Shared helpers of the benchmark scripts: peers installed on demand, timing
# by alternating runs, and peak memory measured in a child process.

ensure_packages <- function(pkgs) {
  for (p in pkgs) {
    if (!requireNamespace(p, quietly = TRUE)) {
      install.packages(p, repos = "https://cloud.r-project.org", quiet = TRUE)
    }
  }
}

# Median elapsed seconds of each method over `reps` runs, alternating the
# order so that no method always runs on a warm or a cold cache. The clock
# counts milliseconds, so a method whose first call takes less than
# `min_run` seconds is then called as many times a run as fill `min_run`
# (that first call only warms up) and its time per call is kept; slower
# methods run once a run, as before.
time_methods <- function(methods, reps, min_run = 0.2) {
  calls <- rep(NA_integer_, length(methods))
  times <- matrix(NA_real_, reps, length(methods), dimnames = list(NULL, names(methods)))
  for (r in seq_len(reps)) {
    order <- if (r %% 2 == 1) seq_along(methods) else rev(seq_along(methods))
    for (m in order) {
      gc(FALSE)
      f <- methods[[m]]
      once <- unname(system.time(f())["elapsed"])
      if (is.na(calls[m])) {
        calls[m] <- if (once >= min_run) 1L else as.integer(min(1000, ceiling(min_run / max(once, 5e-4))))
      }
      times[r, m] <- if (calls[m] == 1L) {
        once
      } else {
        unname(system.time(for (k in seq_len(calls[m])) f())["elapsed"]) / calls[m]
      }
    }
  }
  apply(times, 2, median)
}

# Rise of the resident set's high-water mark (MB) while `run` runs in a
# fresh R process, so allocations made in C and C++ count too. The packages
# the benches compare are loaded first (those installed), then `setup` builds
# the inputs; both are functions without free variables. Loading a namespace
# is not the call's memory (trilacer's imports Matrix and methods), and the
# high-water mark is reset before the call where the kernel allows it.
peak_memory_mb <- function(setup, run, args = list(),
                           packages = c("trilacer", "RTriangle", "geometry", "sf", "deldir")) {
  callr::r(function(setup, run, args, packages) {
    status <- function(field) {
      line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
      as.numeric(gsub("[^0-9]", "", line)) / 1024
    }
    for (p in packages) if (requireNamespace(p, quietly = TRUE)) loadNamespace(p)
    input <- do.call(setup, args)
    gc()
    try(writeLines("5", "/proc/self/clear_refs"), silent = TRUE)
    before <- status("VmRSS")
    result <- run(input)
    status("VmHWM") - before
  }, args = list(setup, run, args, packages))
}

# A wavy outline of n vertices and ten wavy holes of `hole_vertices` each on a
# ring inside it: points, 1-based closed-ring edges and one seed per hole.
holed_polygon <- function(n, hole_vertices = max(8, round(n / 20))) {
  ring <- function(cx, cy, r, k, waves, offset) {
    t <- seq(0, 2 * pi, length.out = k + 1)[-1]
    rr <- r * (1 + 0.08 * sin(waves * t))
    list(P = cbind(cx + rr * cos(t), cy + rr * sin(t)),
         E = cbind(offset + seq_len(k), offset + c(seq_len(k)[-1], 1)))
  }
  parts <- list(ring(0, 0, 10, n, 37, 0))
  offset <- n
  centres <- t(sapply(0:9, function(i) 6 * c(cos(i * pi / 5), sin(i * pi / 5))))
  for (i in 1:10) {
    parts[[length(parts) + 1]] <- ring(centres[i, 1], centres[i, 2], 1.2, hole_vertices, 5, offset)
    offset <- offset + hole_vertices
  }
  list(P = do.call(rbind, lapply(parts, `[[`, "P")),
       E = do.call(rbind, lapply(parts, `[[`, "E")),
       H = centres)
}

# The constrained bench case with `vertices` in all: an outline of
# vertices / 1.1 and ten holes of a hundredth of that each.
holed_case <- function(vertices) {
  n <- round(vertices / 1.1)
  holed_polygon(n, max(8, round(n / 100)))
}
