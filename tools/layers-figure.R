# Draws man/figures/layers.png for the README: North Carolina's 100 counties
# (an sf layer shipped with sf) meshed and refined in one call, each triangle
# filled by the county covering it (`region`).
#
#   Rscript tools/layers-figure.R [output file]

suppressPackageStartupMessages(library(trilacer))
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1L) args[1L] else file.path("man", "figures", "layers.png")

nc <- sf::st_transform(sf::st_read(system.file("shape/nc.shp", package = "sf"), quiet = TRUE), 32119)
mesh <- triangulate(nc, max_area = 4e7, min_angle = 25)

# Neighbouring counties in clearly different colours: a qualitative palette
# in a fixed shuffled order.
set.seed(4)
palette <- sample(grDevices::hcl.colors(nrow(nc), "Set 3"))
fill <- palette[mesh$region]

png(out, width = 1200, height = 525, res = 110)
par(mar = c(0, 0, 2, 0))
plot(range(mesh$P[, 1]), range(mesh$P[, 2]), type = "n", asp = 1, axes = FALSE, xlab = "", ylab = "",
     main = sprintf("nc: %d counties meshed in one call (%d triangles), filled by region",
                    nrow(nc), nrow(mesh$T)))
x <- rbind(matrix(mesh$P[t(mesh$T), 1L], nrow = 3L), NA)
y <- rbind(matrix(mesh$P[t(mesh$T), 2L], nrow = 3L), NA)
polygon(as.vector(x), as.vector(y), col = fill, border = grDevices::adjustcolor("grey20", 0.35), lwd = 0.3)
invisible(dev.off())
cat(sprintf("%s: %d triangles, %d vertices\n", out, nrow(mesh$T), nrow(mesh$P)))
