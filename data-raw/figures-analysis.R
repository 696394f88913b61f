# Draws man/figures/tin-raster.png for the README: the shipped lake meshed,
# a depth surface given at the vertices (a TIN) interpolated onto a raster
# with interpolate_grid(), NA on the islands and outside the shore.
# Run from the package root after installing: Rscript data-raw/figures-analysis.R

library(trilacer)

mesh <- triangulate(lake, max_area = 15000, min_angle = 30)
x <- mesh$P[, 1]
y <- mesh$P[, 2]
# A made-up bathymetry: deepest near the middle, with a trench to the east.
depth <- 40 * exp(-((x / 900)^2 + (y / 700)^2)) + 15 * exp(-((x - 700)^2 / 2e5 + (y + 400)^2 / 5e4))

gx <- seq(min(x), max(x), length.out = 700)
gy <- seq(min(y), max(y), length.out = 500)
z <- interpolate_grid(mesh, depth, gx, gy)

png("man/figures/tin-raster.png", width = 1400, height = 1000, res = 150)
op <- par(mar = c(1, 1, 2, 1))
image(gx, gy, z, col = hcl.colors(64, "Blues", rev = TRUE), asp = 1, axes = FALSE,
      xlab = "", ylab = "", main = "Depth at the vertices, interpolated onto a 700 x 500 raster")
segments(x[mesh$T[, c(1, 2, 3)]], y[mesh$T[, c(1, 2, 3)]],
         x[mesh$T[, c(2, 3, 1)]], y[mesh$T[, c(2, 3, 1)]], col = "#00000022", lwd = 0.5)
for (ring in lake) polygon(ring, border = "grey20", lwd = 1.2)
par(op)
invisible(dev.off())
