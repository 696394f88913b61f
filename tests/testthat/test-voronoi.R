# Signed area of a closed ring (last row repeats the first).
ring_area <- function(r) {
  n <- nrow(r)
  sum(r[-n, 1] * r[-1, 2] - r[-1, 1] * r[-n, 2]) / 2
}

# The index of the cell holding each query point (sf), and the nearest site
# by brute force: they must agree away from cell boundaries.
expect_cells_hold_nearest_points <- function(cells, sites, queries) {
  hits <- sf::st_intersects(sf::st_as_sf(as.data.frame(queries), coords = 1:2), cells)
  found <- vapply(hits, function(h) if (length(h) == 1L) h else NA_integer_, integer(1))
  d2 <- outer(queries[, 1], sites[, 1], "-")^2 + outer(queries[, 2], sites[, 2], "-")^2
  nearest <- apply(d2, 1, which.min)
  sorted <- t(apply(d2, 1, sort))
  clear <- sorted[, 2] - sorted[, 1] > 1e-9
  expect_false(anyNA(found[clear]))
  expect_identical(found[clear], nearest[clear])
}

test_that("cells of scattered points tile their hull and hold the points nearest their site", {
  set.seed(42)
  xy <- cbind(runif(300), runif(300))
  cells <- voronoi(xy)
  hull <- triangulate(xy)
  expect_identical(cells$point, seq_len(300))
  expect_equal(sum(cells$area), mesh_area(hull), tolerance = 1e-9)
  ring_areas <- vapply(cells$cell, function(cell) sum(vapply(cell, ring_area, double(1))), double(1))
  expect_equal(ring_areas, cells$area, tolerance = 1e-12)
  expect_true(all(cells$area > 0))
  skip_if_not_installed("sf")
  polygons <- voronoi(xy, format = "sf")
  expect_true(all(sf::st_is_valid(polygons)))
  # No overlap: the union's area is the sum of the areas.
  expect_equal(as.numeric(sf::st_area(sf::st_union(polygons))), sum(cells$area), tolerance = 1e-9)
  q <- cbind(runif(2000), runif(2000))
  expect_cells_hold_nearest_points(polygons, xy, q[!is.na(locate(hull, q)), ])
})

test_that("cells away from the hull agree with deldir's tiles", {
  skip_if_not_installed("deldir")
  set.seed(7)
  xy <- cbind(runif(400), runif(400))
  cells <- voronoi(xy)
  tiles <- deldir::tile.list(deldir::deldir(xy[, 1], xy[, 2], rw = c(-1, 2, -1, 2), round = FALSE))
  hull <- triangulate(xy)
  inside <- vapply(tiles, function(t) {
    !anyNA(locate(hull, t$x, t$y)) && !isTRUE(t$bp) && all(!t$bp)
  }, logical(1))
  expect_gt(sum(inside), 200)
  deldir_area <- vapply(tiles, function(t) abs(ring_area(cbind(c(t$x, t$x[1]), c(t$y, t$y[1])))), double(1))
  ids <- vapply(tiles, function(t) t$ptNum, double(1))
  expect_equal(cells$area[ids[inside]], unname(deldir_area[inside]), tolerance = 1e-9)
})

test_that("a square grid (cocircular everywhere) gives square cells", {
  g <- as.matrix(expand.grid(x = 0:6, y = 0:4))
  cells <- voronoi(g)
  corner <- (g[, 1] %in% c(0, 6)) & (g[, 2] %in% c(0, 4))
  side <- xor(g[, 1] %in% c(0, 6), g[, 2] %in% c(0, 4))
  expected <- ifelse(corner, 0.25, ifelse(side, 0.5, 1))
  expect_equal(cells$area, expected, tolerance = 1e-12)
  expect_true(all(lengths(cells$cell) == 1L))
  # Each cell is the axis-aligned square around its point, clipped.
  for (i in seq_len(nrow(g))) {
    r <- cells$cell[[i]][[1]]
    expect_equal(range(r[, 1]), pmin(pmax(g[i, 1] + c(-0.5, 0.5), 0), 6))
    expect_equal(range(r[, 2]), pmin(pmax(g[i, 2] + c(-0.5, 0.5), 0), 4))
  }
})

test_that("cells of a mesh with a hole tile it, with holes and pieces where the domain cuts them", {
  outline <- square_ring(0, 0, 4)
  island <- square_ring(1.3, 1.3, 1.4)
  mesh <- triangulate(list(outline, island), max_area = 0.3)
  cells <- voronoi(mesh)
  expect_identical(cells$vertex, seq_len(nrow(mesh$P)))
  expect_equal(sum(cells$area), 16 - 1.4^2, tolerance = 1e-9)
  skip_if_not_installed("sf")
  polygons <- voronoi(mesh, format = "sf")
  expect_true(all(sf::st_is_valid(polygons)))
  expect_equal(as.numeric(sf::st_area(sf::st_union(polygons))), sum(cells$area), tolerance = 1e-9)
  set.seed(3)
  q <- cbind(runif(3000, 0, 4), runif(3000, 0, 4))
  q <- q[!is.na(locate(mesh, q)), ]
  expect_cells_hold_nearest_points(polygons, mesh$P, q)

  # A site whose cell holds a whole hole: its cell is a ring with a hole.
  holed <- voronoi(rbind(c(2, 2), c(-5, 2)), domain = list(outline, square_ring(1.5, 1.5, 1)))
  rings <- holed$cell[[1]]
  expect_identical(sort(sign(vapply(rings, ring_area, double(1)))), c(-1, 1))
  expect_true(sf::st_is_valid(holed_sf <- voronoi(rbind(c(2, 2), c(-5, 2)),
    domain = list(outline, square_ring(1.5, 1.5, 1)), format = "sf"
  ))[1])
  expect_equal(holed$area, c(16 - 1, 0))
})

test_that("a non-convex domain cuts a cell in two", {
  u_shape <- rbind(c(0, 0), c(3, 0), c(3, 3), c(2, 3), c(2, 1), c(1, 1), c(1, 3), c(0, 3))
  sites <- rbind(c(1.5, 2.8), c(1.5, 0.5))
  cells <- voronoi(sites, domain = u_shape)
  # The bisector is y = 1.65; above it, the two arms belong to the first site.
  top <- cells$cell[[1]]
  expect_length(top, 2L)
  expect_equal(vapply(top, ring_area, double(1)), c(1.35, 1.35))
  expect_equal(cells$area, c(2.7, 7 - 2.7))
  skip_if_not_installed("sf")
  polygons <- voronoi(sites, domain = u_shape, format = "sf")
  expect_true(all(sf::st_is_valid(polygons)))
  expect_identical(lengths(sf::st_geometry(polygons)), c(2L, 1L))
})

test_that("duplicates share a cell; points on the boundary and on one line get their cells", {
  set.seed(5)
  xy <- cbind(runif(30), runif(30))
  twice <- rbind(xy, xy[c(3, 7), ])
  cells <- voronoi(twice)
  expect_identical(nrow(cells), 30L)
  expect_identical(attr(cells, "input_map"), c(1:30, 3L, 7L))
  expect_equal(cells$area, voronoi(xy)$area)

  # Sites on the domain's outline and corners, and sites on one line.
  square <- square_ring(0, 0, 2)
  on_outline <- rbind(c(0, 0), c(1, 0), c(2, 1), c(1, 1))
  expect_equal(sum(voronoi(on_outline, domain = square)$area), 4)
  line <- cbind(c(0.5, 1, 1.5), 1)
  strips <- voronoi(line, domain = square)
  expect_equal(strips$area, c(1.5, 1, 1.5))
  expect_equal(voronoi(cbind(1, 1), domain = square)$area, 4)
})

test_that("bad arguments are refused with classed errors", {
  mesh <- triangulate(list(square_ring(0, 0, 1)))
  cases <- list(
    list(quote(voronoi(mesh, domain = square_ring(0, 0, 1))), "'domain' must be NULL"),
    list(quote(voronoi(mesh, format = "svg")), "'format'"),
    list(quote(voronoi(list(P = mesh$P, T = rbind(mesh$T, c(1, 2, 99))))), "x\\$T"),
    list(quote(voronoi(list(P = mesh$P[0, ], T = mesh$T[0, ]))), "no rows"),
    list(quote(voronoi(cbind(1:3, c(1, NA, 2)))), "finite"),
    list(quote(voronoi(cbind(runif(5), runif(5)), domain = "square")), "'domain' must be"),
    list(quote(voronoi(cbind(runif(5), runif(5)), domain = list(cbind(0, 1)))), "'domain'")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "trilacer_input_error")
  }
})
