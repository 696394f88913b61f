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
# order so that no method always runs on a warm or a cold cache.
time_methods <- function(methods, reps) {
  times <- matrix(NA_real_, reps, length(methods), dimnames = list(NULL, names(methods)))
  for (r in seq_len(reps)) {
    order <- if (r %% 2 == 1) seq_along(methods) else rev(seq_along(methods))
    for (m in order) {
      gc(FALSE)
      times[r, m] <- unname(system.time(methods[[m]]())["elapsed"])
    }
  }
  apply(times, 2, median)
}

# Rise of the resident set's high-water mark (MB) while `expr_fun` runs in a
# fresh R process, so allocations made in C and C++ count too. `setup` builds
# the inputs there first; both are functions without free variables.
peak_memory_mb <- function(setup, run, args = list()) {
  callr::r(function(setup, run, args) {
    status <- function(field) {
      line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
      as.numeric(gsub("[^0-9]", "", line)) / 1024
    }
    input <- do.call(setup, args)
    gc()
    before <- status("VmRSS")
    result <- run(input)
    status("VmHWM") - before
  }, args = list(setup, run, args))
}
