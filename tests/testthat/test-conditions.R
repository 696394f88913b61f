# Errors carry classes, so that callers can catch them by kind; the crossing
# error holds the caller's rows and coordinates of the two edges.

sq <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))

test_that("errors are classed by kind", {
  cases <- list(
    list(quote(triangulate("a")), "trilacer_input_error"),
    list(quote(triangulate(sq, max_area = -1)), "trilacer_input_error"),
    list(quote(locate(list(P = sq, T = cbind(1L, 2L, 9L)), 0, 0)), "trilacer_input_error"),
    list(quote(triangulate(sq, min_angle = 45)), "trilacer_refinement_error"),
    list(quote(triangulate(sq, max_area = 1e-300)), "trilacer_refinement_error"),
    list(quote(triangulate(sq, rbind(c(1, 3), c(2, 4)))), "trilacer_crossing_error")
  )
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(e, c(case[[2]], "trilacer_error", "error"))
    expect_null(conditionCall(e))
  }
})

test_that("a crossing error names the caller's rows and coordinates", {
  # The repeated first point shifts the engine's numbering of later points.
  pts <- rbind(sq, sq[1, ])[c(1, 5, 2, 3, 4), ]
  e <- tryCatch(triangulate(pts, rbind(c(1, 4), c(3, 5))), trilacer_crossing_error = identity)
  expect_identical(sort(e$rows), c(1L, 3L, 4L, 5L))
  expect_identical(unname(e$coordinates[match(c(1L, 3L, 4L, 5L), e$rows), ]),
                   unname(pts[c(1, 3, 4, 5), ]))
})

test_that("an area bound too small for the domain names triangulate()'s arguments", {
  expect_error(triangulate(sq, max_area = 1e-300),
               "^'max_area' = 1e-300 is too small for the domain's area of 1: .*'max_new_vertices'$")
  expect_error(suppressWarnings(triangulate(sq, max_area = 1e-300, max_new_vertices = 10)), NA)
})

test_that("the shortfall warning counts what the engine's own tests count", {
  mesh <- suppressWarnings(triangulate(lake, max_area = 1000, min_angle = 30, max_new_vertices = 200))
  short <- summary(mesh)$shortfall
  q <- triangle_quality(mesh)
  # Away from rounding at the bound, the engine's count is the measured one.
  clear <- abs(q$area - 1000) > 1e-6 * 1000 & abs(q$min_angle - 30) > 1e-6
  expect_true(all(clear))
  expect_identical(short$too_large, sum(q$area > 1000))
  expect_identical(short$too_sharp, sum(q$min_angle < 30))
  expect_identical(short$failing, sum(q$area > 1000 | q$min_angle < 30))
  expect_warning(
    triangulate(lake, max_area = 1000, min_angle = 30, max_new_vertices = 200),
    sprintf("^%d of %d triangles still fail", short$failing, nrow(mesh$T))
  )
})

test_that("crossing errors name edge rows, features and rings, with distinct coordinates", {
  # Coordinates that differ only past the 7th significant digit must print apart.
  x0 <- 3832714
  pts <- rbind(c(x0, 0), c(x0 + 1e-3, 10), c(x0 - 5, 5), c(x0 + 5, 5.0001))
  e <- tryCatch(triangulate(pts, rbind(c(1, 2), c(3, 4))), trilacer_crossing_error = identity)
  expect_identical(e$edge_rows, c(2L, 1L))
  expect_match(conditionMessage(e), "the edge in row 2 of 'edges', from point 3 (3832709, 5) to point 4 (3832719, 5.0001), crosses the edge in row 1 of 'edges', from point 1 (3832714, 0) to point 2 (3832714.001, 10)", fixed = TRUE)

  skip_if_not_installed("sf")
  square <- function(x, y, s) sf::st_polygon(list(rbind(c(x, y), c(x + s, y), c(x + s, y + s), c(x, y + s), c(x, y))))
  holed <- sf::st_polygon(list(
    rbind(c(10, 0), c(20, 0), c(20, 10), c(10, 10), c(10, 0)),
    rbind(c(11, 1), c(11, 9), c(19, 9), c(19, 1), c(11, 1))
  ))
  # Feature 3 crosses the hole (ring 2) of feature 2.
  layer <- sf::st_sfc(square(0, 0, 1), holed, square(18.5, 4, 2))
  e <- tryCatch(triangulate(layer, crossings = "reject"), trilacer_crossing_error = identity)
  expect_s3_class(e, "trilacer_crossing_error")
  expect_identical(sort(e$features), c(2L, 3L))
  expect_identical(e$rings[e$features == 2L], 2L)
  expect_identical(e$rings[e$features == 3L], 1L)
  expect_match(conditionMessage(e), "the edge of feature 3, ring 1, from \\(.*the edge of feature 2, ring 2, from|the edge of feature 2, ring 2, from \\(.*the edge of feature 3, ring 1, from")
})

test_that("polygon input resolves crossings by default; ignoring them warns", {
  ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))
  overlapping <- list(ring(0, 0, 2), ring(1, 1, 2))
  mesh <- triangulate(overlapping)
  expect_identical(mesh$n_crossing, 2L)
  expect_identical(mesh$n_crossing_fallback, 0L)
  expect_warning(triangulate(overlapping, crossings = "ignore"), class = "trilacer_crossing_warning")
  expect_warning(triangulate(overlapping, crossings = "ignore", erase = "none"), NA)
  expect_warning(triangulate(list(ring(0, 0, 2)), crossings = "ignore"), NA)
})
