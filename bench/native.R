# The Trilace engine alone (no R) against CGAL's Delaunay_triangulation_2 and
# Constrained_Delaunay_triangulation_2, side by side on the same input files,
# through the small C++ drivers in bench/native. CGAL is optional: without
# Debian's libcgal-dev (apt-get install -y libcgal-dev) only the engine runs.
#
#   Rscript bench/native.R [point counts] [holed vertex counts] [repetitions]
#   Rscript bench/native.R 1e6 1.1e4,1.1e5 3
#
# The holed shapes are bench/constrained.R's (common.R's holed_case). The
# trilace_stage_* rows split the engine's pipeline into its stages (points,
# constraint edges, erasing and hole seeds, refinement with finalisation), to
# say where its time goes.

script_dir <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
native_dir <- normalizePath(file.path(script_dir, "native"))
source(file.path(script_dir, "common.R"))

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) as.numeric(strsplit(args[1], ",")[[1]]) else 1e6
holed_sizes <- if (length(args) >= 2) as.numeric(strsplit(args[2], ",")[[1]]) else c(1.1e4, 1.1e5)
reps <- if (length(args) >= 3) as.integer(args[3]) else 3L

with_cgal <- file.exists("/usr/include/CGAL/Delaunay_triangulation_2.h")
if (!with_cgal) {
  message("CGAL headers not found (apt-get install -y libcgal-dev): timing the engine alone")
}
build <- function(target) {
  status <- system2("make", c("-s", "-C", shQuote(native_dir), target))
  if (status != 0) stop("building the ", target, " driver failed")
}
build("trilace")
if (with_cgal) build("cgal")

write_input <- function(path, P, E = matrix(integer(0), 0, 2), H = matrix(numeric(0), 0, 2)) {
  con <- file(path, "w")
  on.exit(close(con))
  writeLines(sprintf("%d %d %d", nrow(P), nrow(E), nrow(H)), con)
  writeLines(sprintf("%.17g %.17g", P[, 1], P[, 2]), con)
  if (nrow(E) > 0) writeLines(sprintf("%d %d", E[, 1] - 1L, E[, 2] - 1L), con)
  if (nrow(H) > 0) writeLines(sprintf("%.17g %.17g", H[, 1], H[, 2]), con)
}

run_driver <- function(driver, path) {
  out <- system2(file.path(native_dir, "build", driver), c(shQuote(path), reps), stdout = TRUE)
  parts <- strsplit(out, " ")
  data.frame(method = vapply(parts, `[`, "", 1),
             wall_s = as.numeric(vapply(parts, `[`, "", 2)),
             cpu_s = as.numeric(vapply(parts, `[`, "", 3)),
             triangles = as.numeric(vapply(parts, `[`, "", 4)))
}

cases <- list()
for (n in sizes) {
  set.seed(1)
  cases[[sprintf("uniform %s", format(n, scientific = TRUE))]] <-
    list(P = cbind(runif(n), runif(n)), vertices = n)
}
for (v in holed_sizes) {
  h <- holed_case(v)
  cases[[sprintf("holes %s", format(nrow(h$P), scientific = TRUE))]] <-
    c(h, vertices = nrow(h$P))
}

results <- list()
for (name in names(cases)) {
  d <- cases[[name]]
  path <- tempfile(fileext = ".txt")
  write_input(path, d$P, if (is.null(d$E)) matrix(integer(0), 0, 2) else d$E,
              if (is.null(d$H)) matrix(numeric(0), 0, 2) else d$H)
  r <- run_driver("trilace_driver", path)
  if (with_cgal) r <- rbind(r, run_driver("cgal_driver", path))
  unlink(path)
  peer <- r[grepl("^cgal", r$method), ]
  r$cpu_us_per_vertex <- round(1e6 * r$cpu_s / d$vertices, 3)
  r$wall_vs_cgal <- if (nrow(peer) == 1) round(r$wall_s / peer$wall_s, 2) else NA
  r$cpu_vs_cgal <- if (nrow(peer) == 1) round(r$cpu_s / peer$cpu_s, 2) else NA
  results[[name]] <- cbind(case = name, r)
}
cat(sprintf("Engine alone against CGAL, median of %d runs (seconds; CPU time is the steadier on a shared machine)\n", reps))
print(do.call(rbind, results), row.names = FALSE)
