# trilacer demo: mesh the shipped lake (a polygon with two islands) with a
# largest triangle area and a 30-degree smallest angle, summarise the mesh and
# draw it to demo-output/trilacer-demo.png.
library(trilacer)

mesh <- triangulate(lake, max_area = 15000, min_angle = 30)
print(summary(mesh))

# Distance from every vertex to the nearest shore (any constraint edge), as
# something to colour the triangles by.
shore_distance <- function(mesh) {
  P <- mesh$P
  a <- P[mesh$S[, 1], , drop = FALSE]
  b <- P[mesh$S[, 2], , drop = FALSE]
  ab <- b - a
  len2 <- rowSums(ab^2)
  apply(P, 1, function(p) {
    t <- pmin(1, pmax(0, ((p[1] - a[, 1]) * ab[, 1] + (p[2] - a[, 2]) * ab[, 2]) / len2))
    min(sqrt((a[, 1] + t * ab[, 1] - p[1])^2 + (a[, 2] + t * ab[, 2] - p[2])^2))
  })
}

dir.create("demo-output", showWarnings = FALSE)
path <- file.path("demo-output", "trilacer-demo.png")
png(path, width = 1600, height = 700, res = 110)
par(mfrow = c(1, 2), mar = c(4, 4, 3, 1))
plot(mesh, main = sprintf(
  "lake: %d triangles, max area 15000, min angle 30", nrow(mesh$T)
))
plot(mesh, fill = shore_distance(mesh), border = "grey20",
     colours = hcl.colors(64, "Blues 3", rev = TRUE),
     main = "coloured by distance to the shore")
invisible(dev.off())

cat("Picture written to", normalizePath(path), "\n")
