# Polygon input: rings become closed constraint edges, shared vertices merge,
# and nesting alone decides what is a hole.

test_that("a square with a square hole triangulates to exactly its area, closed or open rings", {
  outer <- square_ring(0, 0, 4)
  hole <- square_ring(1, 1, 2)
  for (rings in list(list(outer, hole), list(close_ring(outer), close_ring(hole)))) {
    mesh <- triangulate(rings)
    expect_identical(mesh_area(mesh), 12)
    expect_identical(nrow(mesh$P), 8L)
    expect_true(all(mesh$depth == 1L))
  }
  refined <- triangulate(list(outer, hole), max_area = 0.05, min_angle = 30)
  expect_equal(mesh_area(refined), 12, tolerance = 1e-12)
})

test_that("nesting decides: a hole, an island in it, and a polygon filling a hole", {
  cases <- list(
    island = list(rings = list(square_ring(0, 0, 10), square_ring(2, 2, 6), square_ring(4, 4, 2)), area = 68),
    # The filler's ring coincides with the hole's, so that loop is crossed twice.
    filled = list(rings = list(square_ring(0, 0, 4), square_ring(1, 1, 2), square_ring(1, 1, 2)), area = 16),
    side_by_side = list(rings = list(square_ring(0, 0, 1), square_ring(1, 0, 1)), area = 2),
    corner_to_corner = list(rings = list(square_ring(0, 0, 1), square_ring(1, 1, 1)), area = 2)
  )
  for (name in names(cases)) {
    mesh <- triangulate(cases[[name]]$rings)
    expect_equal(mesh_area(mesh), cases[[name]]$area, info = name)
  }
})

test_that("vertices shared between rings become one point", {
  mesh <- triangulate(list(square_ring(0, 0, 1), square_ring(1, 0, 1)))
  expect_identical(nrow(mesh$P), 6L)
  expect_identical(anyDuplicated(mesh$P), 0L)
  # Every ring edge is present: the shared side once, as one row of S.
  expect_identical(nrow(unique(t(apply(mesh$S, 1, sort)))), 7L)
})

test_that("an sf polygon with a hole and a multipolygon give their sf areas", {
  skip_if_not_installed("sf")
  outer <- close_ring(square_ring(0, 0, 4))
  hole <- close_ring(square_ring(1, 1, 2))
  far <- close_ring(square_ring(10, 0, 3))
  with_hole <- sf::st_polygon(list(outer, hole))
  multi <- sf::st_multipolygon(list(list(outer, hole), list(far)))
  inputs <- list(
    polygon = sf::st_sfc(with_hole),
    sf = sf::st_sf(id = 1:2, geometry = sf::st_sfc(with_hole, sf::st_polygon(list(far)))),
    multipolygon = sf::st_sfc(multi),
    sfg = multi
  )
  for (name in names(inputs)) {
    mesh <- triangulate(inputs[[name]], max_area = 0.5)
    expect_equal(mesh_area(mesh), as.numeric(sum(sf::st_area(inputs[[name]]))),
      tolerance = 1e-12, info = name
    )
  }
  # The outer ring drawn as a line is a breakline, not a polygon: it bounds
  # no region, so nothing is erased and no triangle is inside it.
  as_line <- triangulate(sf::st_sfc(sf::st_linestring(outer)))
  expect_identical(unique(as_line$depth), 0L)
  expect_identical(nrow(as_line$S), nrow(outer) - 1L)
})

test_that("the shipped lake keeps its shoreline and islands", {
  mesh <- triangulate(lake)
  shoelace <- function(r) abs(sum(r[, 1] * r[c(2:nrow(r), 1), 2] - r[c(2:nrow(r), 1), 1] * r[, 2])) / 2
  expected <- shoelace(lake[[1]]) - shoelace(lake[[2]]) - shoelace(lake[[3]])
  expect_equal(mesh_area(mesh), expected, tolerance = 1e-12)
  expect_identical(nrow(mesh$S), sum(vapply(lake, nrow, 1L)))
})
