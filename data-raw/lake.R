# Builds data/lake.rda: a lake shoreline with two islands, as a list of three
# rings (open two-column matrices with columns x and y, in metres).
# Run from the package root: Rscript data-raw/lake.R

shore <- function(n, cx, cy, radius, wobble) {
  theta <- seq(0, 2 * pi, length.out = n + 1L)[-(n + 1L)]
  r <- radius * (1 + wobble(theta))
  round(cbind(x = cx + r * cos(theta), y = cy + r * sin(theta)), 1)
}

outline <- shore(48, 0, 0, 1000, function(t) 0.18 * sin(3 * t) + 0.1 * cos(5 * t + 1) + 0.05 * sin(9 * t))
# Stretch it east-west so it looks less like a blob.
outline[, "x"] <- round(outline[, "x"] * 1.4, 1)

island_west <- shore(14, -520, 120, 210, function(t) 0.2 * sin(2 * t + 0.5) + 0.08 * cos(5 * t))
island_east <- shore(10, 560, -180, 150, function(t) 0.25 * cos(3 * t) )

# Islands run clockwise, the way holes usually do; triangulate() does not care.
lake <- list(outline, island_west[nrow(island_west):1, ], island_east[nrow(island_east):1, ])

save(lake, file = "data/lake.rda", compress = "xz", version = 2)
