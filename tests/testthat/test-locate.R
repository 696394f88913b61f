# Point location on hand-made meshes. Coordinates in the exact fixtures are
# small integers and halves, so the plain double cross products of the
# reference below are exact.

locate_native <- function(P, T, x, y) trilacer:::trilace_locate_cpp(P, T, x, y)

as_triangles <- function(rows) matrix(as.integer(unlist(rows)), ncol = 3, byrow = TRUE)

# A k x k lattice of unit squares, each cut along a random diagonal, with the
# rows shuffled and about half the triangles given clockwise.
lattice_mesh <- function(k) {
  P <- as.matrix(expand.grid(x = as.double(0:k), y = as.double(0:k)))
  id <- function(i, j) i + 1 + j * (k + 1)
  rows <- list()
  for (i in seq_len(k) - 1) for (j in seq_len(k) - 1) {
    a <- id(i, j); b <- id(i + 1, j); c <- id(i + 1, j + 1); d <- id(i, j + 1)
    rows <- c(rows, if (runif(1) < 0.5) list(c(a, b, c), c(a, c, d))
                    else list(c(a, b, d), c(b, c, d)))
  }
  T <- as_triangles(rows)[sample(length(rows)), ]
  flip <- runif(nrow(T)) < 0.5
  T[flip, ] <- T[flip, c(1, 3, 2)]
  list(P = P, T = T)
}

# Lowest-numbered triangle that holds each point (closed), ignoring
# triangles with collinear corners: exact for small integer coordinates.
locate_reference <- function(P, T, x, y) {
  cross <- function(a, b, px, py)
    (P[a, 1] - px) * (P[b, 2] - py) - (P[a, 2] - py) * (P[b, 1] - px)
  found <- rep(NA_integer_, length(x))
  for (t in rev(seq_len(nrow(T)))) {
    a <- T[t, 1]; b <- T[t, 2]; c <- T[t, 3]
    s <- sign(cross(a, b, P[c, 1], P[c, 2]))
    if (s == 0) next
    inside <- s * cross(a, b, x, y) >= 0 & s * cross(b, c, x, y) >= 0 &
      s * cross(c, a, x, y) >= 0
    found[inside] <- t
  }
  found
}

half_lattice_queries <- function(k) {
  q <- as.matrix(expand.grid(x = seq(-1, k + 1, by = 0.5), y = seq(-1, k + 1, by = 0.5)))
  list(x = q[, 1], y = q[, 2])
}

test_that("location on vertices, edges and faces is the lowest-numbered closed hit", {
  set.seed(11)
  for (k in c(1, 2, 5)) {
    mesh <- lattice_mesh(k)
    q <- half_lattice_queries(k)
    expect_identical(locate_native(mesh$P, mesh$T, q$x, q$y),
                     locate_reference(mesh$P, mesh$T, q$x, q$y))
  }
})

test_that("holes, a triangle whose box spans the grid and collinear triangles follow the same rule", {
  set.seed(12)
  k <- 6
  mesh <- lattice_mesh(k)
  id <- function(i, j) i + 1 + j * (k + 1)
  T <- mesh$T[-sample(nrow(mesh$T), 12), ]
  collinear <- c(id(0, 0), id(2, 2), id(4, 4))
  big <- c(id(0, 0), id(k, 0), id(0, k)) # overlaps the lattice; listed in every cell
  T <- rbind(collinear, T, big, collinear)
  storage.mode(T) <- "integer"
  q <- half_lattice_queries(k)
  found <- locate_native(mesh$P, T, q$x, q$y)
  expect_identical(found, locate_reference(mesh$P, T, q$x, q$y))
  expect_false(any(found %in% c(1L, nrow(T))))
  expect_true(any(found == nrow(T) - 1L, na.rm = TRUE))
})

test_that("reversing every triangle's orientation changes nothing", {
  skip_if_not_installed("geometry")
  set.seed(13)
  P <- cbind(runif(300), runif(300))
  T <- geometry::delaunayn(P)
  storage.mode(T) <- "integer"
  x <- c(runif(2000, -0.1, 1.1), P[, 1], (P[T[, 1], 1] + P[T[, 2], 1]) / 2)
  y <- c(runif(2000, -0.1, 1.1), P[, 2], (P[T[, 1], 2] + P[T[, 2], 2]) / 2)
  expect_identical(locate_native(P, T[, c(1, 3, 2)], x, y), locate_native(P, T, x, y))
})

test_that("location agrees with geometry::tsearch away from edges, holes included", {
  skip_if_not_installed("geometry")
  set.seed(14)
  for (n in c(10, 200, 3000)) {
    P <- cbind(runif(n), rnorm(n))
    T <- geometry::delaunayn(P)
    T <- T[-sample(nrow(T), nrow(T) %/% 10), , drop = FALSE]
    storage.mode(T) <- "integer"
    x <- runif(20000, -0.2, 1.2)
    y <- runif(20000, min(P[, 2]) - 0.5, max(P[, 2]) + 0.5)
    expected <- geometry::tsearch(P[, 1], P[, 2], T, x, y)
    found <- locate_native(P, T, x, y)
    expect_identical(found, as.integer(expected))
    expect_true(anyNA(found) && !all(is.na(found)))
  }
})

test_that("grid corner cases: a vertical line, points far off the grid, no triangles", {
  line <- cbind(c(2, 2, 2, 2), c(0, 1, 3, 7))
  T <- as_triangles(list(c(1, 2, 3), c(2, 3, 4)))
  expect_identical(locate_native(line, T, c(2, 2, 3), c(0.5, 2, 1)), rep(NA_integer_, 3))

  # Cell indices of these points are far outside int range or NaN.
  tiny <- cbind(c(0, 1e-150, 0), c(0, 0, 1e-150))
  x <- c(1e300, -1e300, Inf, -Inf, 0, NaN, NA, 2e-151)
  y <- c(1e300, 0, 0, -Inf, Inf, 0, 0, 2e-151)
  expect_identical(locate_native(tiny, as_triangles(list(1:3)), x, y),
                   c(rep(NA_integer_, 7), 1L))

  square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
  T <- as_triangles(list(c(1, 2, 3), c(1, 3, 4)))
  expect_identical(locate_native(square, T, numeric(0), numeric(0)), integer(0))
  expect_identical(locate_native(square, T[0, , drop = FALSE], c(0.5, 9), c(0.5, 9)),
                   rep(NA_integer_, 2))
  expect_identical(locate_native(square[0, , drop = FALSE], T[0, , drop = FALSE], 0.5, 0.5),
                   NA_integer_)
  expect_identical(locate_native(square, T, c(NA, 0.5, NaN), c(0.5, NA, 0.5)),
                   rep(NA_integer_, 3))
})

test_that("malformed meshes and queries are refused with the argument and position", {
  square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
  T <- as_triangles(list(c(1, 2, 3), c(1, 3, 4)))
  bad_corner <- T; bad_corner[2, 3] <- 5L
  zero_corner <- T; zero_corner[1, 2] <- 0L
  na_corner <- T; na_corner[2, 1] <- NA_integer_
  cases <- list(
    list(square, bad_corner, 0, 0, "'meshTriangles'\\[2, 3\\] is 5, not a row of 'meshPoints' \\(1 to 4\\)"),
    list(square, zero_corner, 0, 0, "'meshTriangles'\\[1, 2\\] is 0"),
    list(square, na_corner, 0, 0, "'meshTriangles'\\[2, 1\\] is NA"),
    list(square, T[, 1:2], 0, 0, "'meshTriangles' must have at least 3 columns"),
    list(square[, 1, drop = FALSE], T, 0, 0, "'meshPoints' must have at least 2 columns"),
    list(square, T, c(0, 1), 0, "'queryY' has 1 elements but 'queryX' has 2")
  )
  for (case in cases)
    expect_error(locate_native(case[[1]], case[[2]], case[[3]], case[[4]]), case[[5]])
})

test_that("a mesh whose boxes overflow the grid's 32-bit offsets is refused", {
  # 46500 copies of one triangle, each listed in all 215^2 cells.
  P <- cbind(c(0, 1, 0), c(0, 0, 1))
  T <- matrix(rep(1:3, each = 46500), ncol = 3)
  expect_error(locate_native(P, T, 0.1, 0.1), "overlap more than 2147483647")
})
