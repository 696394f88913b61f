# Reading and writing a mesh of 1e6 vertices (about 2e6 triangles) in
# Triangle's files and the export formats.
#
#   Rscript bench/formats.R [rounds]
#
# No installed peer reads or writes Triangle's files, so the baselines are
# base R's own table routines on the same numbers: write.table() of the
# vertex and triangle tables (the same text, less the headers) and
# read.table() of those files back. Medians of `rounds` alternating runs;
# ratios are to the baseline. CPU time (user + system) is printed beside the
# elapsed time, as on a shared machine it is the steadier figure. Peak memory
# of read_triangle() is measured in a fresh process.

suppressPackageStartupMessages(library(trilacer))
source(file.path("bench", "common.R"))

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) > 0) as.integer(args[[1]]) else 3L

set.seed(1)
n <- 1e6
mesh <- triangulate(cbind(runif(n), runif(n)))
values <- mesh$P[, 1] * mesh$P[, 2]
dir <- tempfile("formats-bench")
dir.create(dir)
stem <- file.path(dir, "mesh")
cat(sprintf("mesh: %d vertices, %d triangles\n", nrow(mesh$P), nrow(mesh$T)))

write_triangle(mesh, stem)
table_node <- file.path(dir, "table.node")
table_ele <- file.path(dir, "table.ele")
write_tables <- function() {
  utils::write.table(cbind(seq_len(nrow(mesh$P)), format(mesh$P, digits = 17)), table_node,
    quote = FALSE, row.names = FALSE, col.names = FALSE
  )
  utils::write.table(cbind(seq_len(nrow(mesh$T)), mesh$T), table_ele,
    quote = FALSE, row.names = FALSE, col.names = FALSE
  )
}
write_tables()
read_tables <- function() {
  list(
    utils::read.table(table_node, colClasses = "numeric"),
    utils::read.table(table_ele, colClasses = "integer")
  )
}

# Median elapsed and CPU seconds of each method, in alternating order.
time_both <- function(methods, reps) {
  runs <- array(NA_real_, c(reps, length(methods), 2L), list(NULL, names(methods), c("elapsed", "cpu")))
  for (r in seq_len(reps)) {
    order <- if (r %% 2 == 1) seq_along(methods) else rev(seq_along(methods))
    for (m in order) {
      gc(FALSE)
      t <- system.time(methods[[m]]())
      runs[r, m, ] <- c(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]])
    }
  }
  apply(runs, c(2, 3), median)
}

report <- function(title, times, baseline) {
  cat(sprintf("\n%s (median of %d, seconds)\n", title, rounds))
  for (m in rownames(times)) {
    cat(sprintf(
      "  %-16s elapsed %7.2f (x%.2f)   cpu %7.2f (x%.2f of %s)\n", m,
      times[m, "elapsed"], times[m, "elapsed"] / times[baseline, "elapsed"],
      times[m, "cpu"], times[m, "cpu"] / times[baseline, "cpu"], baseline
    ))
  }
}

times <- time_both(list(
  read_triangle = function() read_triangle(stem),
  read.table = read_tables
), rounds)
report("read .node + .ele (+ .poly)", times, "read.table")

times <- time_both(list(
  write_triangle = function() write_triangle(mesh, stem),
  write.table = write_tables
), rounds)
report("write .node + .ele + .poly", times, "write.table")

times <- time_both(list(
  vtk = function() write_mesh(mesh, file.path(dir, "m.vtk"), values = values),
  obj = function() write_mesh(mesh, file.path(dir, "m.obj"), values = values),
  ply = function() write_mesh(mesh, file.path(dir, "m.ply"), values = values),
  msh = function() write_mesh(mesh, file.path(dir, "m.msh"), values = values),
  write.table = write_tables
), rounds)
report("write_mesh with one value column", times, "write.table")

again <- read_triangle(stem)
stopifnot(identical(again$P, mesh$P), identical(again$T, mesh$T))
sizes <- file.size(file.path(dir, c("mesh.node", "mesh.ele", "m.vtk", "m.ply")))
cat(sprintf("\nfile sizes (MB): .node %.0f, .ele %.0f, .vtk %.0f, .ply %.0f\n", sizes[1] / 2^20, sizes[2] / 2^20, sizes[3] / 2^20, sizes[4] / 2^20))

if (requireNamespace("callr", quietly = TRUE)) {
  peak <- peak_memory_mb(
    function(stem) stem,
    function(stem) trilacer::read_triangle(stem),
    list(stem = stem)
  )
  in_memory <- as.numeric(utils::object.size(again)) / 2^20
  cat(sprintf("peak memory of read_triangle: %.0f MB (the mesh itself: %.0f MB)\n", peak, in_memory))
}
unlink(dir, recursive = TRUE)
