# Writes the serialized results of a fixed set of inputs to the file named on
# the command line. Builds that behave the same produce byte-identical files,
# so comparing their checksums compares every coordinate, index and count.
#   Rscript tests/robustness/digest.R out.rds
library(trilacer)
out <- commandArgs(trailingOnly = TRUE)[1L]

ring <- function(x0, y0, s, n = 4L) {
  a <- seq(0, 2 * pi, length.out = n + 1L)[-1L]
  cbind(x0 + s * cos(a), y0 + s * sin(a))
}
set.seed(20240611)
scattered <- cbind(runif(400), runif(400))
grid <- as.matrix(expand.grid(0:12, 0:12)) # cocircular and collinear points
star <- ring(0, 0, 10, 7L)
crossing <- rbind(c(0, 0), c(4, 4), c(0, 4), c(4, 0), c(2, -1), c(2, 5))

results <- list(
  delaunay = triangulate(scattered),
  grid = triangulate(grid, max_area = 0.3),
  far = suppressWarnings(triangulate(scattered * 1e-3 + 1e6, max_area = 5e-10, max_new_vertices = 500)),
  lake = suppressWarnings(triangulate(lake, max_area = 20000, min_angle = 30)),
  holes = triangulate(list(ring(0, 0, 4, 12L), ring(0, 0, 2, 5L), ring(0, 0, 1, 3L)),
    min_angle = 25, max_area = 0.1, depth_distinct = TRUE, edge_sources = TRUE
  ),
  conforming = triangulate(star, cbind(1:7, c(2:7, 1L)), conforming = TRUE, max_area = 5),
  resolved = triangulate(crossing, rbind(c(1, 2), c(3, 4), c(5, 6)),
    crossings = "resolve", erase = "none", edge_sources = TRUE
  ),
  sharp = suppressWarnings(triangulate(rbind(c(0, 0), c(10, 0), c(10, 1), c(0, 0.2)),
    cbind(1:4, c(2:4, 1L)),
    min_angle = 45, max_new_vertices = 300
  ))
)
queries <- cbind(runif(300, -0.1, 1.1), runif(300, -0.1, 1.1))
results$located <- locate(results$delaunay, queries)
results$interpolated <- interpolate(results$grid, cbind(sin(results$grid$P[, 1]), results$grid$P[, 2]^2), queries * 12)
saveRDS(results, out, version = 3, compress = FALSE)
