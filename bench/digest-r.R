# Digests of the R functions' results (triangulate() with its attributes and
# warnings, locate(), interpolate()) on fixed calls, to check that a change
# of structure changes no result.
#
#   Rscript bench/digest-r.R [file to write the digests to]

suppressPackageStartupMessages(library(trilacer))
args <- commandArgs(trailingOnly = TRUE)

# The result and the text of every warning it gave.
with_warnings <- function(expr) {
  warned <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    warned <<- c(warned, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warned)
}

set.seed(3)
xy <- cbind(runif(2000), runif(2000))
sq <- rbind(c(0, 0), c(4, 0), c(4, 4), c(0, 4), c(1, 1), c(3, 1), c(3, 3), c(1, 3))
sq_edges <- rbind(cbind(1:4, c(2:4, 1)), cbind(5:8, c(6:8, 5)))
lake_mesh <- triangulate(lake, max_area = 15000, min_angle = 30)
q <- cbind(runif(5000, min(lake_mesh$P[, 1]), max(lake_mesh$P[, 1])),
           runif(5000, min(lake_mesh$P[, 2]), max(lake_mesh$P[, 2])))
sharp <- rbind(c(0, 0), c(10, 0), c(10, 0.3), c(0, 1))

cases <- list(
  points = function() triangulate(xy),
  pslg_seed = function() triangulate(sq, sq_edges, holes = c(2, 2), erase = "outer"),
  pslg_refined = function() triangulate(sq, sq_edges, max_area = 0.05, min_angle = 28,
                                        edge_sources = TRUE, depth_distinct = TRUE),
  lake = function() lake_mesh,
  lake_budget = function() triangulate(lake, max_area = 1000, min_angle = 30,
                                       max_new_vertices = 200),
  sharp_corner = function() triangulate(sharp, rbind(c(1, 2), c(2, 3), c(3, 4), c(4, 1)),
                                        min_angle = 30, min_edge_length = 1),
  resolve = function() triangulate(xy[1:60, ], matrix(1:40, ncol = 2),
                                   crossings = "resolve", max_area = 0.01),
  locate = function() locate(lake_mesh, q[, 1], q[, 2]),
  locate_barycentric = function() locate(lake_mesh, q, barycentric = TRUE),
  interpolate = function() interpolate(lake_mesh, cbind(lake_mesh$P, lake_mesh$P[, 1]^2), q)
)
if (requireNamespace("sf", quietly = TRUE)) {
  cases$nc <- function() {
    nc <- sf::st_transform(sf::st_read(system.file("shape/nc.shp", package = "sf"),
                                       quiet = TRUE)[1:10, ], 32119)
    triangulate(nc, max_area = 5e7, min_angle = 25)
  }
}

out <- vapply(names(cases), function(nm) {
  r <- with_warnings(cases[[nm]]())
  sprintf("%-20s %s", nm, digest::digest(r, algo = "md5"))
}, character(1))
writeLines(out)
if (length(args) >= 1 && nzchar(args[1])) writeLines(out, args[1])
