# Delaunay triangulation of uniform random points: trilacer against Triangle's
# R wrapper (RTriangle) and qhull (geometry), whole R call, side by side.
#
#   Rscript bench/delaunay.R [sizes] [repetitions]
#   Rscript bench/delaunay.R 1e4,1e5,1e6 5
#
# Times are medians over alternating runs in one process; peak memory is the
# rise of the resident set's high-water mark (VmHWM) over a fresh child
# process's baseline, so allocations made in C and C++ count too.

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else c(1e4, 1e5, 1e6)
reps <- if (length(args) >= 2) as.integer(args[2]) else 5L

for (p in c("RTriangle", "geometry", "callr")) {
  if (!requireNamespace(p, quietly = TRUE)) {
    install.packages(p, repos = "https://cloud.r-project.org", quiet = TRUE)
  }
}
suppressPackageStartupMessages(library(trilacer))

methods <- list(
  trilacer = function(x, y) {
    trilacer:::trilace_triangulate_cpp(x, y, integer(), integer(), 0, 0, -1L, 0,
                                       FALSE, 0L, 0L, FALSE, FALSE, FALSE,
                                       double(), double())
  },
  RTriangle = function(x, y) RTriangle::triangulate(RTriangle::pslg(P = cbind(x, y))),
  geometry = function(x, y) geometry::delaunayn(cbind(x, y))
)

time_once <- function(f, x, y) {
  gc(FALSE)
  unname(system.time(f(x, y))["elapsed"])
}

peak_memory_mb <- function(method, n) {
  callr::r(function(method, n) {
    suppressPackageStartupMessages(library(trilacer))
    status <- function(field) {
      line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
      as.numeric(gsub("[^0-9]", "", line)) / 1024
    }
    set.seed(1)
    x <- runif(n)
    y <- runif(n)
    f <- switch(method,
      trilacer = function() trilacer:::trilace_triangulate_cpp(
        x, y, integer(), integer(), 0, 0, -1L, 0, FALSE, 0L, 0L, FALSE, FALSE,
        FALSE, double(), double()),
      RTriangle = function() RTriangle::triangulate(RTriangle::pslg(P = cbind(x, y))),
      geometry = function() geometry::delaunayn(cbind(x, y))
    )
    if (method != "trilacer") loadNamespace(method)
    gc()
    before <- status("VmRSS")
    res <- f()
    status("VmHWM") - before
  }, args = list(method, n))
}

results <- list()
for (n in sizes) {
  set.seed(1)
  x <- runif(n)
  y <- runif(n)
  times <- matrix(NA_real_, reps, length(methods), dimnames = list(NULL, names(methods)))
  for (r in seq_len(reps)) {
    # Alternate the order so that no method always runs on a warm or cold cache.
    order <- if (r %% 2 == 1) seq_along(methods) else rev(seq_along(methods))
    for (m in order) times[r, m] <- time_once(methods[[m]], x, y)
  }
  med <- apply(times, 2, median)
  mem <- vapply(names(methods), peak_memory_mb, numeric(1), n = n)
  results[[length(results) + 1]] <- data.frame(
    n = format(n, scientific = TRUE), method = names(methods),
    median_s = round(med, 3), peak_mb = round(mem, 1),
    time_ratio_to_trilacer = round(med / med[["trilacer"]], 2),
    memory_ratio_to_trilacer = round(mem / mem[["trilacer"]], 2),
    row.names = NULL
  )
}
out <- do.call(rbind, results)
cat(sprintf("Delaunay triangulation of uniform random points, median of %d runs\n", reps))
print(out, row.names = FALSE)
