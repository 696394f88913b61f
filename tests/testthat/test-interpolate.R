# Linear interpolation on hand-made meshes.

interpolate_native <- function(P, T, V, x, y) trilacer:::trilace_interpolate_cpp(P, T, V, x, y)

as_triangles <- function(rows) matrix(as.integer(unlist(rows)), ncol = 3, byrow = TRUE)

square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
square_T <- as_triangles(list(c(1, 2, 3), c(1, 3, 4)))

# Squared distances as the routine computes them; which.min keeps the lowest
# row among equal minima.
nearest_rows <- function(P, x, y)
  vapply(seq_along(x), function(k) which.min((P[, 1] - x[k])^2 + (P[, 2] - y[k])^2), 1L)

random_mesh <- function(n) {
  P <- cbind(runif(n), runif(n))
  T <- geometry::delaunayn(P)
  storage.mode(T) <- "integer"
  list(P = P, T = T)
}

test_that("linear functions are reproduced inside the mesh, column by column", {
  skip_if_not_installed("geometry")
  set.seed(21)
  mesh <- random_mesh(500)
  P <- mesh$P; T <- mesh$T
  f <- function(x, y) cbind(2 + 3 * x - 5 * y, -x + 0.5 * y, 7)
  mid <- (P[T[, 1], ] + P[T[, 3], ]) / 2
  x <- c(runif(5000), P[, 1], mid[, 1])
  y <- c(runif(5000), P[, 2], mid[, 2])
  inside <- !is.na(trilacer:::trilace_locate_cpp(P, T, x, y))
  got <- interpolate_native(P, T, f(P[, 1], P[, 2]), x[inside], y[inside])
  expect_identical(dim(got), c(sum(inside), 3L))
  expect_equal(got, f(x[inside], y[inside]), tolerance = 1e-12)
  # Either orientation gives the same values.
  expect_equal(interpolate_native(P, T[, c(2, 1, 3)], f(P[, 1], P[, 2]), x[inside], y[inside]),
               got, tolerance = 1e-12)
  # At a vertex: exactly its values (weights 1, 0, 0 up to rounding).
  expect_equal(interpolate_native(P, T, f(P[, 1], P[, 2]), P[, 1], P[, 2]), f(P[, 1], P[, 2]),
               tolerance = 1e-12)
})

test_that("outside the mesh and in holes the nearest vertex's values are used", {
  skip_if_not_installed("geometry")
  set.seed(22)
  mesh <- random_mesh(300)
  P <- mesh$P
  T <- mesh$T[-sample(nrow(mesh$T), 30), ]
  V <- cbind(seq_len(nrow(P)), -seq_len(nrow(P))) + 0
  x <- runif(5000, -0.5, 1.5); y <- runif(5000, -0.5, 1.5)
  outside <- is.na(trilacer:::trilace_locate_cpp(P, T, x, y))
  expect_true(any(outside & x > 0 & x < 1 & y > 0 & y < 1)) # some lie in holes
  got <- interpolate_native(P, T, V, x[outside], y[outside])
  expect_identical(got, V[nearest_rows(P, x[outside], y[outside]), ])
})

test_that("ties go to the lower row: nearest vertex and overlapping triangles", {
  V <- cbind(c(10, 20, 30, 40))
  # (0.5, -3) is as far from row 1 as from row 2.
  expect_identical(interpolate_native(square, square_T, V, c(0.5, 0.5), c(-3, 4)),
                   matrix(c(10, 30)))
  expect_identical(interpolate_native(square[4:1, ], square_T, V, 0.5, -3), matrix(30))
  # Two overlapping triangles with different vertices: the lower-numbered
  # one gives the value wherever both hold the point.
  P <- rbind(square, square + 0.25)
  T <- as_triangles(list(c(1, 2, 4), c(5, 6, 8)))
  V <- cbind(rep(c(0, 1), each = 4))
  expect_identical(interpolate_native(P, T, V, 0.4, 0.4), matrix(0))
  expect_identical(interpolate_native(P, T[2:1, ], V, 0.4, 0.4), matrix(1))
})

test_that("interpolation takes the triangle locate() names, and no other", {
  mesh <- list(P = square, T = square_T)
  # Just outside, by far less than any rounding slack: no triangle, so the
  # nearest vertex (rows 1 and 2 tie; the lower wins), not an extrapolation.
  x <- c(0.5, 0.5, 1 + 1e-12, 1.5)
  y <- c(-1e-12, -1e-6, 0.75, 0.5)
  V <- c(0, 2, 4, 2) # 2x + 2y
  expect_identical(locate(mesh, x, y), rep(NA_integer_, 4))
  expect_identical(interpolate(mesh, V, x, y), c(0, 0, 4, 2))
  # Just above the diagonal, in triangle 2 only; triangle 1 (below it, all
  # zeros) would give 0 if it were extrapolated from.
  V <- c(0, 0, 0, 1) # y - x on triangle 2
  x <- c(0.25, 0.5, 0.25)
  y <- c(0.25 + 1e-10, 0.5 + 2^-52, 0.25)
  w <- locate(mesh, x, y, barycentric = TRUE)
  expect_identical(w$triangle, c(2L, 2L, 1L))
  corner_values <- matrix(V[square_T[w$triangle, ]], ncol = 3)
  got <- interpolate(mesh, V, x, y)
  expect_identical(got, (w$b1 * corner_values[, 1] + w$b2 * corner_values[, 2]) +
    w$b3 * corner_values[, 3])
  expect_equal(got, c(1e-10, 2^-52, 0), tolerance = 1e-6)
})

test_that("triangles with collinear corners are never used", {
  P <- rbind(square, c(0.5, 0.5), c(2, 2))
  # Triangle 1 is the segment from (0,0) to (2,2); (0.25, 0.25) lies on it.
  T <- as_triangles(list(c(1, 5, 6), c(1, 2, 3), c(1, 3, 4)))
  V <- cbind(c(0, 1, 2, 1, 100, 100))  # x + y on the square
  expect_identical(interpolate_native(P, T, V, c(0.25, 1.9), c(0.25, 1.9)), matrix(c(0.5, 100)))
  line <- cbind(2, c(0, 1, 3, 7))
  expect_identical(interpolate_native(line, as_triangles(list(1:3, 2:4)), cbind(1:4 + 0), 2.1, 2.9),
                   matrix(3))
})

test_that("missing, infinite and huge query coordinates", {
  V <- cbind(c(10, 20, 30, 40), 1:4)
  x <- c(NA, 0.5, NaN, Inf, 1e300, -1e7, 0.5)
  y <- c(0.5, NA, 0.5, 0.5, 1e300, 1e7, 0.5)
  got <- interpolate_native(square, square_T, V, x, y)
  expect_identical(got[1:3, ], matrix(NA_real_, 3, 2))
  # No finite distance (the squares overflow): row 1 stands in.
  expect_identical(got[4:5, ], rbind(c(10, 1), c(10, 1)))
  expect_identical(got[6, ], c(40, 4))
  expect_equal(got[7, ], c(20, 2)) # the midpoint of the edge from row 1 to row 3
})

test_that("empty inputs", {
  V <- cbind(1:4, 5:8, 9:12) + 0
  expect_identical(interpolate_native(square, square_T, V, numeric(0), numeric(0)),
                   matrix(numeric(0), 0, 3))
  expect_identical(interpolate_native(square[0, , drop = FALSE], square_T[0, , drop = FALSE],
                               V[0, , drop = FALSE], numeric(0), numeric(0)),
                   matrix(numeric(0), 0, 3))
  # No triangles: every point takes its nearest vertex's values.
  expect_identical(interpolate_native(square, square_T[0, , drop = FALSE], V, c(0.2, 0.9), c(0.1, 0.8)),
                   V[c(1, 3), ])
  # A plain vector of values is one column.
  expect_identical(interpolate_native(square, square_T, c(1, 2, 3, 4), 0, 0), matrix(1))
})

test_that("malformed input is refused with the argument and position", {
  V <- cbind(1:4 + 0)
  bad <- square_T; bad[1, 3] <- 9L
  cases <- list(
    list(square, square_T, V[1:3, , drop = FALSE], 0, 0,
         "'vertexValues' has 3 rows but 'meshPoints' has 4"),
    list(square[0, , drop = FALSE], square_T[0, , drop = FALSE], V, c(0, 1), c(0, 1),
         "'meshPoints' has no rows, so the 2 query points"),
    list(square, bad, V, 0, 0, "'meshTriangles'\\[1, 3\\] is 9"),
    list(square, square_T[, 1:2], V, 0, 0, "'meshTriangles' must have at least 3 columns"),
    list(square[, 1, drop = FALSE], square_T, V, 0, 0, "'meshPoints' must have at least 2"),
    list(square, square_T, V, 1:2 + 0, 0, "'queryY' has 1 elements but 'queryX' has 2")
  )
  for (case in cases)
    expect_error(interpolate_native(case[[1]], case[[2]], case[[3]], case[[4]], case[[5]]),
                 case[[6]])
})
