# print(), summary(), plot(), triangle_quality() and the sf conversions return
# what they say.

holed <- triangulate(list(square_ring(0, 0, 4), square_ring(1, 1, 2)), max_area = 0.3, min_angle = 30)

test_that("triangle_quality measures areas and angles independently of the mesh", {
  right <- list(P = cbind(c(0, 1, 0, 3), c(0, 0, 1, 0)), T = rbind(c(1, 2, 3), c(2, 4, 3)))
  q <- triangle_quality(right)
  expect_equal(q$area, c(0.5, 1))
  expect_equal(q$min_angle, c(45, atan2(1, 3) * 180 / pi))
  expect_equal(q$max_angle[1], 90)
  q <- triangle_quality(holed)
  expect_identical(nrow(q), nrow(holed$T))
  expect_true(all(q$min_angle <= 60 & q$max_angle >= 60))
  expect_equal(sum(q$area), 12)
})

test_that("print gives one short paragraph with counts, area and smallest angle", {
  out <- capture.output(res <- print(holed))
  expect_identical(res, holed)
  text <- paste(out, collapse = " ")
  expect_lte(length(out), 3)
  expect_match(text, sprintf("%d vertices \\(8 input, %d from refinement\\)", nrow(holed$P), nrow(holed$P) - 8L))
  expect_match(text, sprintf("%d triangles, %d constraint edges", nrow(holed$T), nrow(holed$S)))
  expect_match(text, "area 12, smallest angle [0-9.]+ degrees")
})

test_that("summary reports counts, distributions and what refinement left undone", {
  s <- summary(holed)
  q <- triangle_quality(holed)
  expect_s3_class(s, "summary.trilacer_mesh")
  expect_identical(s$counts[["triangles"]], nrow(holed$T))
  expect_identical(s$counts[["refinement"]], nrow(holed$P) - 8L)
  expect_equal(s$area, 12)
  expect_equal(unname(s$min_angle[c("min", "max")]), range(q$min_angle))
  expect_equal(unname(s$triangle_area["median"]), median(q$area))
  expect_identical(s$shortfall$failing, 0L)
  expect_output(print(s), "every triangle meets the bounds")

  short <- suppressWarnings(triangulate(square_ring(0, 0, 1), cbind(1:4, c(2:4, 1)),
    max_area = 0.001, max_new_vertices = 10
  ))
  s <- summary(short)
  expect_identical(s$shortfall$failing, sum(triangle_quality(short)$area > 0.001))
  expect_output(print(s), sprintf("left undone: %d triangles fail the bounds", s$shortfall$failing))
})

test_that("plot draws plain, depth-filled and value-filled meshes to a device", {
  png_file <- tempfile(fileext = ".png")
  grDevices::png(png_file)
  expect_identical(plot(holed), holed)
  plot(holed, fill = "depth")
  plot(holed, fill = holed$P[, 1] + holed$P[, 2])
  err <- expect_error(plot(holed, fill = 1:3), "'fill' must be NULL, \"depth\" or a numeric vector")
  grDevices::dev.off()
  expect_gt(file.size(png_file), 1000)
})

test_that("sf conversions give one polygon per triangle, registered once sf loads", {
  skip_if_not_installed("sf")
  sfc <- sf::st_as_sfc(holed)
  expect_s3_class(sfc, "sfc_POLYGON")
  expect_length(sfc, nrow(holed$T))
  expect_equal(as.numeric(sf::st_area(sfc)), triangle_quality(holed)$area)
  # The first triangle's ring is its three corners, closed.
  expect_equal(unclass(sfc[[1]])[[1]], holed$P[holed$T[1, c(1, 2, 3, 1)], ])

  sfd <- sf::st_as_sf(holed)
  expect_s3_class(sfd, "sf")
  expect_named(sfd, c("triangle", "depth", "area", "min_angle", "max_angle", "geometry"))

  # A polygon's coordinate reference system carries over to the triangles.
  poly <- sf::st_sfc(sf::st_polygon(list(close_ring(square_ring(0, 0, 100)))), crs = 3857)
  expect_identical(sf::st_crs(sf::st_as_sfc(triangulate(poly))), sf::st_crs(3857))
})
