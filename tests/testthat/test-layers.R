# Polygon layers: several features meshed in one call keep what at least one
# feature covers, and each triangle records the lowest feature covering it.
# Fixtures are small hand-made layers whose union and per-feature areas are
# known, or computed independently by sf (GEOS).

ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))

triangle_areas <- function(mesh) {
  corner <- function(k) mesh$P[mesh$T[, k], , drop = FALSE]
  a <- corner(1L)
  b <- corner(2L)
  c <- corner(3L)
  abs((b[, 1] - a[, 1]) * (c[, 2] - a[, 2]) - (c[, 1] - a[, 1]) * (b[, 2] - a[, 2])) / 2
}

area_by_region <- function(mesh, n) {
  as.vector(tapply(triangle_areas(mesh), factor(mesh$region, seq_len(n)), sum, default = 0))
}

# Two unit squares whose shared side is given with different vertices on
# each side: both bend it right by `d`, the left one at y = 0.5, the right
# one at y = 0.25, so the two versions cross and leave a sliver of overlap
# and a sliver of gap.
two_squares_slivers <- function(d = 1e-7) {
  list(
    list(rbind(c(0, 0), c(1, 0), c(1 + d, 0.5), c(1, 1), c(0, 1))),
    list(rbind(c(1, 0), c(2, 0), c(2, 1), c(1, 1), c(1 + d, 0.25)))
  )
}

as_sfc <- function(layer) {
  sf::st_sfc(lapply(layer, function(f) {
    sf::st_polygon(lapply(f, function(r) rbind(r, r[1L, ])))
  }))
}

test_that("a layer keeps overlaps, drops gaps and unfilled holes, and names the lowest feature", {
  cases <- list(
    overlap = list(
      layer = list(list(ring(0, 0, 2)), list(ring(1, 1, 2))),
      union = 7, by_feature = c(4, 3)
    ),
    gap = list(
      layer = list(list(ring(0, 0, 1)), list(ring(2, 0, 1))),
      union = 2, by_feature = c(1, 1)
    ),
    hole_filled_exactly = list(
      layer = list(list(ring(0, 0, 3), ring(1, 1, 1)), list(ring(1, 1, 1))),
      union = 9, by_feature = c(8, 1)
    ),
    hole_filled_partly = list(
      layer = list(list(ring(0, 0, 3), ring(1, 1, 1)), list(ring(1, 1, 0.5))),
      union = 8.25, by_feature = c(8, 0.25)
    ),
    filler_listed_first = list(
      layer = list(list(ring(1, 1, 0.5)), list(ring(0, 0, 3), ring(1, 1, 1))),
      union = 8.25, by_feature = c(0.25, 8)
    ),
    overlap_into_hole = list(
      layer = list(list(ring(0, 0, 3), ring(1, 1, 1)), list(ring(1.5, 1.5, 2))),
      union = 10, by_feature = c(8, 2)
    ),
    feature_inside_another = list(
      layer = list(list(ring(1, 1, 1)), list(ring(0, 0, 3))),
      union = 9, by_feature = c(1, 8)
    )
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    mesh <- triangulate(case$layer)
    expect_equal(sum(triangle_areas(mesh)), case$union, tolerance = 1e-12, info = name)
    expect_false(anyNA(mesh$region), info = name)
    expect_equal(area_by_region(mesh, length(case$layer)), case$by_feature, tolerance = 1e-12, info = name)
  }
})

test_that("layer regions take their own bounds, refined meshes keep the union", {
  layer <- list(list(ring(0, 0, 3), ring(1, 1, 1)), list(ring(1.5, 1.5, 2)))
  mesh <- triangulate(layer, max_area = c(0.2, 0.01), min_angle = 25)
  area <- triangle_areas(mesh)
  expect_equal(sum(area), 10, tolerance = 1e-12)
  expect_true(all(area <= c(0.2, 0.01)[mesh$region]))
  expect_equal(area_by_region(mesh, 2L), c(8, 2), tolerance = 1e-12)
  # A seed after the features wins over them in its piece: the part of
  # feature 2 outside feature 1's square.
  seeded <- triangulate(layer, regions = data.frame(x = 3.2, y = 3.2, id = 9L))
  expect_setequal(unique(seeded$region), c(1L, 2L, 9L))
  expect_equal(sum(triangle_areas(seeded)[seeded$region == 9L]), 1.75, tolerance = 1e-12)
})

test_that("gap and overlap slivers of a shared border: areas match sf", {
  skip_if_not_installed("sf")
  for (d in c(1e-3, 1e-7, 1e-12)) {
    layer <- two_squares_slivers(d)
    sfc <- as_sfc(layer)
    mesh <- triangulate(layer)
    expect_equal(sum(triangle_areas(mesh)), as.numeric(sf::st_area(sf::st_union(sfc))),
      tolerance = 1e-9, info = d
    )
    # The overlap sliver goes to feature 1, the lower row.
    expected <- as.numeric(sf::st_area(c(sfc[1], sf::st_difference(sfc[2], sfc[1]))))
    expect_equal(area_by_region(mesh, 2L), expected, tolerance = 1e-9, info = d)
  }
})

test_that("three features meeting at a rounded point mesh to their union, each centroid covered", {
  skip_if_not_installed("sf")
  # A point shared by three pie slices, written with rounded coordinates in
  # each feature (so each has its own copy, a few ulps apart).
  centre <- c(1 / 3, 2 / 3)
  copies <- list(centre, centre + c(1e-16, 0), centre + c(0, -1e-16))
  layer <- list(
    list(rbind(copies[[1]], c(0, 0), c(1, 0))),
    list(rbind(copies[[2]], c(1, 0), c(1, 1), c(0, 1))),
    list(rbind(copies[[3]], c(0, 1), c(0, 0)))
  )
  sfc <- as_sfc(layer)
  mesh <- triangulate(layer)
  expect_equal(sum(triangle_areas(mesh)), as.numeric(sf::st_area(sf::st_union(sfc))), tolerance = 1e-9)
  centroids <- sf::st_sfc(lapply(seq_len(nrow(mesh$T)), function(i) {
    sf::st_point(colMeans(mesh$P[mesh$T[i, ], ]))
  }))
  covering <- sf::st_intersects(centroids, sfc)
  expect_true(all(lengths(covering) >= 1L))
  # The recorded feature covers the centroid too.
  expect_true(all(mapply(function(f, r) r %in% f, covering, mesh$region)))
})

test_that("random near-degenerate layers: union area, covered centroids and per-feature areas match sf", {
  skip_if_not_installed("sf")
  set.seed(17)
  for (trial in 1:6) {
    # A row of squares whose shared borders are redrawn on each side with a
    # vertex off the line by a rounding-level amount: their rings cross at
    # points that round outside the thin quadrilaterals around them.
    n <- 4L
    eps <- 10^runif(1, -15, -9)
    layer <- lapply(seq_len(n), function(i) {
      x0 <- i - 1 + 1e6
      left <- c(x0 + eps * rnorm(1), 1e6 + runif(1))
      right <- c(x0 + 1 + eps * rnorm(1), 1e6 + runif(1))
      list(rbind(c(x0, 1e6), c(x0 + 1, 1e6), right, c(x0 + 1, 1e6 + 1), c(x0, 1e6 + 1), left))
    })
    sfc <- as_sfc(layer)
    mesh <- triangulate(layer)
    union_area <- as.numeric(sf::st_area(sf::st_union(sfc)))
    expect_equal(sum(triangle_areas(mesh)), union_area, tolerance = 1e-9, info = trial)
    expect_false(anyNA(mesh$region))
    centroids <- sf::st_sfc(lapply(seq_len(nrow(mesh$T)), function(i) {
      sf::st_point(colMeans(mesh$P[mesh$T[i, ], ]))
    }))
    expect_true(all(lengths(sf::st_intersects(centroids, sfc)) >= 1L), info = trial)
    expect_equal(sum(area_by_region(mesh, n)), union_area, tolerance = 1e-9)
  }
})

test_that("features of an sf layer keep their rows as regions; one feature and plain rings keep depth", {
  skip_if_not_installed("sf")
  layer <- sf::st_sf(id = 1:2, geometry = as_sfc(list(list(ring(0, 0, 2)), list(ring(1, 1, 2)))))
  mesh <- triangulate(layer)
  expect_equal(area_by_region(mesh, 2L), c(4, 3), tolerance = 1e-12)
  # The same rings as one feature: the even-odd rule, as before.
  rings <- list(ring(0, 0, 2), ring(1, 1, 2))
  single <- triangulate(rings)
  expect_null(single$region)
  expect_equal(sum(triangle_areas(single)), 6, tolerance = 1e-12)
})
