# Draws the README's graded mesh: the sea around an island, with triangles
# fine along the coastline and coarser with the distance offshore, from a
# sizing field. Writes man/figures/graded.png (run from the package root
# with trilacer installed).
library(trilacer)

# The island: a wavy circle, r(t) = 1 + 0.2 sin(5 t).
t <- seq(0, 2 * pi, length.out = 301)[-1]
coast <- cbind((1 + 0.2 * sin(5 * t)) * cos(t), (1 + 0.2 * sin(5 * t)) * sin(t))
sea <- cbind(c(-4, 4, 4, -4), c(-3, -3, 3, 3))

# Radial distance from the coastline, good enough for a size field.
offshore <- function(x, y) {
  abs(sqrt(x^2 + y^2) - (1 + 0.2 * sin(5 * atan2(y, x))))
}
field <- function(x, y) 2e-4 * (1 + offshore(x, y) / 0.05)^1.6

# Nesting makes the island a hole in the sea.
mesh <- triangulate(list(sea, coast), max_area = field, min_angle = 28)
print(mesh)

dir.create(file.path("man", "figures"), showWarnings = FALSE, recursive = TRUE)
path <- file.path("man", "figures", "graded.png")
png(path, width = 1400, height = 1050, res = 120)
op <- par(mar = c(1, 1, 2, 1))
plot(mesh$P, type = "n", asp = 1, axes = FALSE, xlab = "", ylab = "",
     main = sprintf("A sizing field: fine at the coast, coarse offshore (%d triangles)", nrow(mesh$T)))
tri <- mesh$T
polygon(rbind(coast, coast[1, ]), col = "#d9c9a3", border = NA)
segments(mesh$P[tri[, 1], 1], mesh$P[tri[, 1], 2], mesh$P[tri[, 2], 1], mesh$P[tri[, 2], 2], col = "#2b6a99", lwd = 0.4)
segments(mesh$P[tri[, 2], 1], mesh$P[tri[, 2], 2], mesh$P[tri[, 3], 1], mesh$P[tri[, 3], 2], col = "#2b6a99", lwd = 0.4)
segments(mesh$P[tri[, 3], 1], mesh$P[tri[, 3], 2], mesh$P[tri[, 1], 1], mesh$P[tri[, 1], 2], col = "#2b6a99", lwd = 0.4)
polygon(rbind(coast, coast[1, ]), border = "#7a5c1e", lwd = 1.5)
par(op)
invisible(dev.off())
cat("wrote", path, "\n")
