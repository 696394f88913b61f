# Writes man/figures/voronoi.png, the README's picture of the Voronoi cells of
# a lake mesh's vertices clipped to the lake. Run from the package root with
# trilacer installed:
#   Rscript data-raw/figures.R
library(trilacer)

mesh <- triangulate(lake, max_area = 40000, min_angle = 30)
cells <- voronoi(mesh)
rings <- mesh_boundary(mesh)

set.seed(3)
palette <- hcl.colors(7, "Zissou 1", alpha = 0.85)
colours <- sample(palette, nrow(cells), replace = TRUE)

png(file.path("man", "figures", "voronoi.png"), width = 900, height = 700, res = 110)
op <- par(mar = c(0.5, 0.5, 2, 0.5))
plot(NA,
  xlim = range(mesh$P[, 1]), ylim = range(mesh$P[, 2]), asp = 1, axes = FALSE,
  xlab = "", ylab = "",
  main = sprintf("Voronoi cells of %d mesh vertices, clipped to the lake", nrow(cells))
)
for (i in seq_len(nrow(cells))) {
  for (ring in cells$cell[[i]]) {
    polygon(ring, col = colours[i], border = "grey25", lwd = 0.4)
  }
}
for (ring in rings) lines(ring, lwd = 1.6)
points(mesh$P, pch = 16, cex = 0.25)
par(op)
invisible(dev.off())
