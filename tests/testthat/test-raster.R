# interpolate_grid(): cell values identical to interpolate() at the centres,
# NA exactly where locate() finds no triangle, layouts, terra round trip.

notched_mesh <- function(max_area = 0.3) {
  outer <- cbind(c(0, 4, 4, 3, 4, 4, 0), c(0, 0, 1.5, 2, 2.5, 4, 4))
  hole <- cbind(c(1, 3, 3, 1), c(1, 1, 3, 3))
  triangulate(list(outer, hole), max_area = max_area)
}

test_that("cells equal interpolate() at their centres, on meshes with holes and notches", {
  mesh <- notched_mesh()
  v <- cbind(a = sin(mesh$P[, 1]) + mesh$P[, 2]^2, b = 1e8 + mesh$P[, 1] / 3)
  set.seed(7)
  # Grids whose centres fall on vertices and edges (step 0.25, the hole's
  # and the notch's lines) and an irregular one that does not.
  grids <- list(
    list(x = seq(-0.5, 4.5, by = 0.25), y = seq(-0.25, 4.25, by = 0.125)),
    list(x = sort(runif(97, -1, 5)), y = sort(runif(61, -1, 5)))
  )
  for (g in grids) {
    centres <- expand.grid(x = g$x, y = g$y)
    located <- locate(mesh, centres)
    reference <- interpolate(mesh, v, centres)
    na_grid <- interpolate_grid(mesh, v, g$x, g$y)
    expect_equal(dim(na_grid), c(length(g$x), length(g$y), 2L))
    expect_equal(dimnames(na_grid)[[3]], c("a", "b"))
    held <- !is.na(located)
    expect_true(any(held) && any(!held))
    for (k in 1:2) {
      layer <- as.vector(na_grid[, , k])
      expect_identical(is.na(layer), !held)
      expect_identical(layer[held], reference[held, k])
    }
    nearest <- interpolate_grid(mesh, v, g$x, g$y, outside = "nearest")
    expect_identical(matrix(nearest, ncol = 2), unname(reference))
  }
  # A vector of values gives a matrix in image()'s layout.
  z <- interpolate_grid(mesh, v[, 1], grids[[1]]$x, grids[[1]]$y)
  expect_equal(dim(z), c(length(grids[[1]]$x), length(grids[[1]]$y)))
  expect_identical(z, interpolate_grid(mesh, v, grids[[1]]$x, grids[[1]]$y)[, , 1])
})

test_that("single rows and columns, grids beside the mesh, triangle-free meshes", {
  mesh <- notched_mesh(max_area = 1)
  v <- mesh$P[, 1]
  expect_equal(dim(interpolate_grid(mesh, v, 2, seq(0, 4, by = 0.5))), c(1L, 9L))
  expect_true(all(is.na(interpolate_grid(mesh, v, c(10, 11), c(10, 11)))))
  expect_equal(dim(interpolate_grid(mesh, v, numeric(0), 1:3)), c(0L, 3L))
  bare <- list(P = mesh$P, T = matrix(0L, 0, 3))
  expect_true(all(is.na(interpolate_grid(bare, v, 1:3, 1:3))))
  expect_identical(
    as.vector(interpolate_grid(bare, v, 1:3, 1:3, outside = "nearest")),
    interpolate(bare, v, expand.grid(x = 1:3, y = 1:3))
  )
})

test_that("a SpatRaster template gives a SpatRaster like it", {
  skip_if_not_installed("terra")
  mesh <- notched_mesh()
  v <- cbind(height = mesh$P[, 1] + 10 * mesh$P[, 2], slope = mesh$P[, 2])
  template <- terra::rast(
    nrows = 30, ncols = 40, xmin = -0.5, xmax = 4.5, ymin = 0, ymax = 4,
    crs = "EPSG:32633"
  )
  r <- interpolate_grid(mesh, v, template)
  expect_s4_class(r, "SpatRaster")
  expect_equal(terra::nlyr(r), 2)
  expect_equal(names(r), c("height", "slope"))
  expect_equal(as.vector(terra::ext(r)), as.vector(terra::ext(template)))
  expect_equal(terra::res(r), terra::res(template))
  expect_true(identical(terra::crs(r), terra::crs(template)))
  # Every cell holds interpolate() at its centre, NA outside.
  centres <- terra::xyFromCell(template, seq_len(terra::ncell(template)))
  reference <- interpolate(mesh, v, centres)
  reference[is.na(locate(mesh, centres)), ] <- NA
  expect_identical(unname(terra::values(r)), unname(reference))
  expect_error(interpolate_grid(mesh, v, template, 1), "'y' must be NULL", class = "trilacer_input_error")
})

test_that("bad grids, values and meshes are refused", {
  mesh <- notched_mesh(max_area = 1)
  v <- mesh$P[, 1]
  cases <- list(
    list(x = c(0, 2, 1), y = 1:3, pattern = "'x' must be strictly increasing; element 3"),
    list(x = 1:3, y = c(1, 1, 2), pattern = "'y' must be strictly increasing; element 2"),
    list(x = c(0, NA), y = 1:3, pattern = "'x' must be finite; element 2 is NA"),
    list(x = 1:3, y = c(0, Inf), pattern = "'y' must be finite; element 2 is Inf"),
    list(x = "a", y = 1:3, pattern = "'x' must be a numeric vector"),
    list(x = 1:3, y = NULL, pattern = "'y' must be a numeric vector")
  )
  for (case in cases) {
    expect_error(interpolate_grid(mesh, v, case$x, case$y), case$pattern,
      class = "trilacer_input_error"
    )
  }
  expect_error(interpolate_grid(mesh, v[-1], 1:3, 1:3), "one element per mesh vertex")
  expect_error(interpolate_grid(mesh, cbind(v, v)[-1, ], 1:3, 1:3), "one row per mesh vertex")
  expect_error(interpolate_grid(mesh, v, 1:3, 1:3, outside = "zero"), "'outside'")
  expect_error(interpolate_grid(list(P = mesh$P, T = rbind(c(1, 2, 99))), v, 1, 1), "mesh\\$T")
  empty <- list(P = matrix(0, 0, 2), T = matrix(0L, 0, 3))
  expect_error(interpolate_grid(empty, numeric(0), 1, 1, outside = "nearest"), "no vertices",
    class = "trilacer_input_error"
  )
  expect_true(is.na(interpolate_grid(empty, numeric(0), 1, 1)))
})
