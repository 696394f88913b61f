# Size control: region seeds, per-feature bounds, maximum edge length and
# sizing fields. Fixture: a 10 x 10 square around a 4 x 4 study area.

ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))
buffer_and_study <- list(ring(0, 0, 10), ring(3, 3, 4))

centroids <- function(mesh) {
  cbind(
    rowMeans(matrix(mesh$P[mesh$T, 1L], ncol = 3L)),
    rowMeans(matrix(mesh$P[mesh$T, 2L], ncol = 3L))
  )
}

longest_edges <- function(mesh) {
  len <- function(a, b) sqrt(rowSums((mesh$P[mesh$T[, a], , drop = FALSE] - mesh$P[mesh$T[, b], , drop = FALSE])^2))
  pmax(len(1, 2), len(2, 3), len(3, 1))
}

test_that("each region's triangles meet that region's bounds and carry its id", {
  cases <- list(
    data.frame(x = c(5, 1), y = c(5, 1), max_area = c(0.02, 1), max_edge_length = NA, id = c(10L, 20L)),
    data.frame(x = c(5, 1), y = c(5, 1), max_area = NA, max_edge_length = c(0.25, 2), id = c(10L, 20L)),
    data.frame(x = c(1, 5), y = c(1, 5), max_area = c(NA, 0.05), max_edge_length = c(1.5, NA), id = c(20L, 10L))
  )
  for (regions in cases) {
    mesh <- triangulate(buffer_and_study, erase = "outer", regions = regions, min_angle = 25)
    c <- centroids(mesh)
    inner <- c[, 1] > 3 & c[, 1] < 7 & c[, 2] > 3 & c[, 2] < 7
    expect_identical(mesh$region, ifelse(inner, 10L, 20L))
    area <- triangle_quality(mesh)$area
    bound <- regions$max_area[match(mesh$region, regions$id)]
    expect_true(all(is.na(bound) | area <= bound))
    edge_bound <- regions$max_edge_length[match(mesh$region, regions$id)]
    expect_true(all(is.na(edge_bound) | longest_edges(mesh) <= edge_bound))
    expect_equal(as.vector(tapply(area, mesh$region, sum)), c(16, 84), tolerance = 1e-12)
    expect_identical(names(mesh)[length(mesh)], "region")
  }
})

test_that("regions without bounds change nothing but add the region ids", {
  plain <- triangulate(buffer_and_study, erase = "outer", max_area = 0.3, min_angle = 28)
  seeded <- triangulate(buffer_and_study, erase = "outer", max_area = 0.3, min_angle = 28,
                        regions = rbind(c(5, 5), c(1, 1)))
  expect_identical(seeded$P, plain$P)
  expect_identical(seeded$T, plain$T)
  expect_identical(seeded[names(plain)], unclass(plain)[names(plain)])
  expect_setequal(unique(seeded$region), 1:2)
  expect_null(plain$region)
})

test_that("seeds outside, in holes, on edges and repeated follow the hole seeds' rules", {
  rings <- c(buffer_and_study, list(ring(4, 4, 1)))
  # With nesting the study area is a hole: keep it with erase = "outer"
  # and make the small square a hole by a seed.
  corners <- do.call(rbind, rings)
  edges <- do.call(rbind, lapply(0:2, function(k) cbind(4 * k + 1:4, 4 * k + c(2:4, 1))))
  mesh <- triangulate(corners, edges, holes = c(4.5, 4.5), erase = "outer",
    regions = data.frame(
      x = c(20, 4.5, 6, 6.5, 1), y = c(20, 4.5, 6, 3.5, 7),
      max_area = c(1e-4, 1e-4, 0.5, 0.05, NA), id = 1:5
    ),
    max_area = 0.8
  )
  c <- centroids(mesh)
  inner <- c[, 1] > 3 & c[, 1] < 7 & c[, 2] > 3 & c[, 2] < 7
  # The later seed in the study area wins; the buffer gets the global bound.
  expect_true(all(mesh$region[inner] == 4L))
  expect_true(all(mesh$region[!inner] == 5L))
  area <- triangle_quality(mesh)$area
  expect_true(all(area[inner] <= 0.05) && all(area[!inner] <= 0.8))
  # A seed on the study area's boundary lands on one of its two sides.
  on_edge <- triangulate(buffer_and_study, erase = "outer", regions = rbind(c(3, 5)))
  expect_length(unique(stats::na.omit(on_edge$region)), 1L)
  expect_true(anyNA(on_edge$region))
})

test_that("several sf features are regions with their own bounds and exact areas", {
  skip_if_not_installed("sf")
  nc <- sf::st_read(system.file("shape/nc.shp", package = "sf"), quiet = TRUE)
  counties <- sf::st_transform(nc[c(1:3, 18:20), ], 32119)
  feature_area <- as.numeric(sf::st_area(counties))
  bounds <- feature_area / c(20, 50, 100, 20, 50, 100)
  mesh <- triangulate(counties, max_area = bounds, min_angle = 20)
  area <- triangle_quality(mesh)$area
  expect_false(anyNA(mesh$region))
  expect_true(all(area <= bounds[mesh$region]))
  expect_equal(as.vector(tapply(area, factor(mesh$region, 1:6), sum)), feature_area, tolerance = 1e-9)
  plain <- triangulate(counties)
  ids <- triangulate(counties, regions = TRUE)
  expect_identical(ids$T, plain$T)
  expect_identical(ids$region, plain$region)
  expect_equal(as.vector(tapply(triangle_quality(ids)$area, ids$region, sum)), feature_area, tolerance = 1e-9)
})

test_that("a list of polygons gives one region per polygon, also with several parts", {
  polygons <- list(
    list(ring(0, 0, 2), ring(0.5, 0.5, 1)), # a square with a hole
    list(ring(0.5, 0.5, 1)), # filling that hole
    list(ring(5, 0, 1), ring(7, 0, 1)) # two parts
  )
  mesh <- triangulate(polygons, max_area = c(0.1, 0.01, 0.05))
  area <- triangle_quality(mesh)$area
  expect_equal(as.vector(tapply(area, mesh$region, sum)), c(3, 1, 2), tolerance = 1e-12)
  expect_true(all(area <= c(0.1, 0.01, 0.05)[mesh$region]))
})

test_that("a sizing field varying a hundredfold is met at every centroid, in few calls", {
  calls <- 0L
  field <- function(x, y) {
    calls <<- calls + 1L
    0.002 * 100^(x / 10)
  }
  mesh <- triangulate(buffer_and_study, erase = "outer", max_area = field, min_angle = 25)
  c <- centroids(mesh)
  area <- triangle_quality(mesh)$area
  expect_true(all(area <= 0.002 * 100^(c[, 1] / 10)))
  expect_lt(calls * 100, nrow(mesh$T))
  # Finer on the left than on the right.
  expect_gt(sum(c[, 1] < 5), 5 * sum(c[, 1] >= 5))
  again <- triangulate(buffer_and_study, erase = "outer", max_area = function(x, y) rev(0.002 * 100^(rev(x) / 10)), min_angle = 25)
  expect_identical(again$P, mesh$P)
})

test_that("bad size arguments and field values are refused by name", {
  expect_error(triangulate(buffer_and_study, max_area = function(x, y) ifelse(x > 8, 0, 1)),
    "sizing field gave 0 at the point \\(",
    class = "trilacer_input_error"
  )
  expect_error(triangulate(buffer_and_study, max_area = function(x, y) 1),
    "returned 1 values for", class = "trilacer_input_error"
  )
  expect_error(triangulate(buffer_and_study, max_area = function(x, y) "a"),
    "numeric vector", class = "trilacer_input_error"
  )
  expect_error(triangulate(buffer_and_study, max_area = function(x, y) stop("mine")), "mine")
  expect_error(triangulate(buffer_and_study, max_area = c(1, 2)), "'max_area'", class = "trilacer_input_error")
  expect_error(triangulate(buffer_and_study, max_edge_length = -1), "'max_edge_length'", class = "trilacer_input_error")
  expect_error(triangulate(buffer_and_study, regions = data.frame(a = 1)), "'regions'", class = "trilacer_input_error")
  expect_error(triangulate(buffer_and_study, regions = data.frame(x = 1, y = 1, max_area = -2)),
    "'regions\\$max_area'", class = "trilacer_input_error"
  )
  expect_error(triangulate(buffer_and_study, regions = data.frame(x = 1, y = 1, id = 1.5)),
    "'regions\\$id'", class = "trilacer_input_error"
  )
  expect_error(triangulate(buffer_and_study, regions = TRUE), "several features", class = "trilacer_input_error")
  expect_error(triangulate(buffer_and_study, regions = cbind(NA, 1)), "regions", class = "trilacer_input_error")
})

test_that("the shortfall warning names the regions and the field", {
  expect_warning(
    triangulate(buffer_and_study, erase = "outer", max_new_vertices = 5, max_area = function(x, y) rep(0.01, length(x)),
      regions = data.frame(x = 5, y = 5, max_area = 0.001, id = 42L)
    ),
    "in region 42: [0-9]+.*where the sizing field",
    class = "trilacer_shortfall"
  )
})
