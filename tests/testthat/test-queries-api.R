# locate() and interpolate() at the R level: the round trip from
# triangulate(), the accepted forms of queries and values, and the refusal of
# meshes that are not meshes.

lake_mesh <- triangulate(lake, max_area = 40000, min_angle = 28)
linear <- function(x, y) 3 * x - 2 * y + 7

# Independent containment: every triangle holding the point, by barycentric
# coordinates with a small tolerance.
containing <- function(mesh, px, py) {
  P <- mesh$P
  T <- mesh$T
  ax <- P[T[, 1], 1]; ay <- P[T[, 1], 2]
  bx <- P[T[, 2], 1]; by <- P[T[, 2], 2]
  cx <- P[T[, 3], 1]; cy <- P[T[, 3], 2]
  d <- (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
  l1 <- ((by - cy) * (px - cx) + (cx - bx) * (py - cy)) / d
  l2 <- ((cy - ay) * (px - cx) + (ax - cx) * (py - cy)) / d
  which(l1 >= -1e-12 & l2 >= -1e-12 & 1 - l1 - l2 >= -1e-12)
}

set.seed(7)
qx <- runif(300, -1700, 1700)
qy <- runif(300, -1400, 1100)

test_that("locate finds a containing triangle exactly where one exists", {
  tri <- locate(lake_mesh, qx, qy)
  expect_type(tri, "integer")
  agrees <- vapply(seq_along(qx), function(k) {
    holders <- containing(lake_mesh, qx[k], qy[k])
    if (length(holders) == 0) is.na(tri[k]) else isTRUE(tri[k] %in% holders)
  }, logical(1))
  expect_true(all(agrees))
  # Both outcomes occur: points in the water and points on land or islands.
  expect_true(any(is.na(tri)) && any(!is.na(tri)))
  # An island's centre is in a hole.
  expect_true(is.na(locate(lake_mesh, colMeans(lake[[2]])[1], colMeans(lake[[2]])[2])))
})

test_that("barycentric coordinates rebuild the query point", {
  b <- locate(lake_mesh, cbind(qx, qy), barycentric = TRUE)
  expect_named(b, c("triangle", "b1", "b2", "b3"))
  inside <- !is.na(b$triangle)
  corners <- lake_mesh$T[b$triangle[inside], ]
  P <- lake_mesh$P
  rebuilt_x <- b$b1[inside] * P[corners[, 1], 1] + b$b2[inside] * P[corners[, 2], 1] + b$b3[inside] * P[corners[, 3], 1]
  rebuilt_y <- b$b1[inside] * P[corners[, 1], 2] + b$b2[inside] * P[corners[, 2], 2] + b$b3[inside] * P[corners[, 3], 2]
  expect_equal(rebuilt_x, qx[inside], tolerance = 1e-9)
  expect_equal(rebuilt_y, qy[inside], tolerance = 1e-9)
  expect_true(all(b[inside, c("b1", "b2", "b3")] >= -1e-12))
  expect_true(all(is.na(b[!inside, c("b1", "b2", "b3")])))
})

test_that("triangulate, locate and interpolate reproduce a linear function", {
  inside <- !is.na(locate(lake_mesh, qx, qy))
  v <- linear(lake_mesh$P[, 1], lake_mesh$P[, 2])
  got <- interpolate(lake_mesh, v, qx[inside], qy[inside])
  expect_equal(got, linear(qx[inside], qy[inside]), tolerance = 1e-9)

  # Several columns at once, names kept; outside, the nearest vertex's values.
  values <- cbind(f = v, g = -2 * v)
  m <- interpolate(lake_mesh, values, data.frame(x = qx, y = qy))
  expect_identical(colnames(m), c("f", "g"))
  expect_equal(m[inside, "g"], -2 * linear(qx[inside], qy[inside]), tolerance = 1e-9)
  far <- which(!inside)[1]
  nearest <- which.min((lake_mesh$P[, 1] - qx[far])^2 + (lake_mesh$P[, 2] - qy[far])^2)
  expect_identical(unname(m[far, ]), unname(values[nearest, ]))
})

test_that("queries come as two vectors, a matrix or a data frame, and missing coordinates give NA", {
  pts <- cbind(x = c(0, 100, NA), y = c(0, -50, 3))
  v <- linear(lake_mesh$P[, 1], lake_mesh$P[, 2])
  expected <- locate(lake_mesh, pts[, 1], pts[, 2])
  expect_identical(locate(lake_mesh, pts), expected)
  expect_identical(locate(lake_mesh, as.data.frame(pts)), expected)
  expect_true(is.na(expected[3]))
  expect_identical(interpolate(lake_mesh, v, pts), interpolate(lake_mesh, v, pts[, 1], pts[, 2]))
  expect_true(is.na(interpolate(lake_mesh, v, pts)[3]))
  expect_identical(locate(lake_mesh, numeric(0), numeric(0)), integer(0))
  expect_identical(dim(interpolate(lake_mesh, cbind(a = v), numeric(0), numeric(0))), c(0L, 1L))
})

test_that("any list with P and T is a mesh, in either orientation", {
  P <- cbind(c(0, 2, 0, 2), c(0, 0, 2, 2))
  mesh <- list(P = P, T = rbind(c(1, 3, 2), c(2, 3, 4)))
  expect_identical(locate(mesh, c(0.5, 1.5, 3), c(0.5, 1.5, 3)), c(1L, 2L, NA))
  expect_equal(interpolate(mesh, linear(P[, 1], P[, 2]), 0.5, 1), linear(0.5, 1))
})

test_that("malformed meshes, queries and values are refused by name", {
  good <- list(P = cbind(c(0, 1, 0), c(0, 0, 1)), T = rbind(c(1, 2, 3)))
  cases <- list(
    list(quote(locate(list(P = good$P), 0, 0)), "'mesh' must be a trilacer_mesh or a list with a vertex matrix P"),
    list(quote(locate(list(P = "a", T = good$T), 0, 0)), "'mesh\\$P' must be a numeric matrix"),
    list(quote(locate(list(P = good$P[, 1, drop = FALSE], T = good$T), 0, 0)), "'mesh\\$P' must be a numeric matrix with at least two columns"),
    list(quote(locate(list(P = good$P, T = good$T[, 1:2, drop = FALSE]), 0, 0)), "'mesh\\$T' must be a numeric matrix with three columns"),
    list(quote(locate(list(P = good$P, T = rbind(c(1, 2, 4))), 0, 0)), "'mesh\\$T' must hold whole vertex row numbers from 1 to 3; row 1 has 4"),
    list(quote(locate(list(P = good$P, T = rbind(c(1, 2, 2.5))), 0, 0)), "'mesh\\$T' must hold whole vertex row numbers"),
    list(quote(locate(list(P = good$P, T = rbind(c(1, 2, NA))), 0, 0)), "'mesh\\$T' must hold whole vertex row numbers"),
    list(quote(locate(good, c(0, 1), 0)), "'x' and 'y' must have the same length"),
    list(quote(locate(good, c(0, 1))), "'y' is missing"),
    list(quote(locate(good, "a", 1)), "'x' must be a numeric vector"),
    list(quote(locate(good, 0, 0, barycentric = NA)), "'barycentric' must be TRUE or FALSE"),
    list(quote(interpolate(good, 1:2, 0, 0)), "'values' must have one element per mesh vertex \\(3\\); got 2"),
    list(quote(interpolate(good, matrix(1, 4, 2), 0, 0)), "'values' must have one row per mesh vertex \\(3\\); got 4"),
    list(quote(interpolate(good, letters[1:3], 0, 0)), "'values' must be a numeric vector or matrix")
  )
  for (case in cases) {
    err <- expect_error(eval(case[[1]]), case[[2]], info = case[[2]])
    expect_null(conditionCall(err))
  }
})
