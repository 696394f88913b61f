# mesh_projector(): the same triangle as locate(), the same values as
# interpolate(), and rows that are the barycentric weights.

# A non-convex outline with a notch and a square hole, refined.
notched_mesh <- function(max_area = 0.3) {
  outer <- cbind(c(0, 4, 4, 3, 4, 4, 0), c(0, 0, 1.5, 2, 2.5, 4, 4))
  hole <- cbind(c(1, 3, 3, 1), c(1, 1, 3, 3))
  triangulate(list(outer, hole), max_area = max_area)
}

# Points on and just beside every edge and corner of the mesh (boundary,
# hole and interior edges alike), plus some far away and some missing.
boundary_hugging_points <- function(mesh) {
  P <- mesh$P
  T <- mesh$T
  from <- c(T[, 1], T[, 2], T[, 3])
  to <- c(T[, 2], T[, 3], T[, 1])
  s <- rep(c(0, 0.5, 1 / 3), length.out = length(from))
  ex <- P[from, 1] + s * (P[to, 1] - P[from, 1])
  ey <- P[from, 2] + s * (P[to, 2] - P[from, 2])
  nudge <- 1e-12
  cbind(
    x = c(ex, ex + nudge, ex - nudge, P[, 1], -1, 5, NA, 2),
    y = c(ey, ey - nudge, ey + nudge, P[, 2], 2, 2, 1, NaN)
  )
}

test_that("rows are the weights of the triangle locate() names", {
  mesh <- notched_mesh()
  q <- boundary_hugging_points(mesh)
  A <- mesh_projector(mesh, q)
  located <- locate(mesh, q, barycentric = TRUE)
  inside <- attr(A, "inside")
  expect_s4_class(A, "dgCMatrix")
  # Built without Matrix's checks: they must hold all the same (columns
  # sorted, rows in range, no weight of exactly 0 stored).
  expect_true(methods::validObject(A))
  expect_false(any(A@x == 0))
  expect_equal(dim(A), c(nrow(q), nrow(mesh$P)))
  expect_identical(inside, !is.na(located$triangle))
  expect_true(any(inside) && any(!inside))

  rows <- Matrix::rowSums(A)
  expect_equal(rows[inside], rep(1, sum(inside)), tolerance = 1e-12)
  expect_identical(rows[!inside], rep(0, sum(!inside)))
  # Each inside row uses only the corners of the located triangle, with
  # locate()'s weights.
  ok <- which(inside)
  corners <- mesh$T[located$triangle[ok], ]
  w <- unname(as.matrix(located[ok, c("b1", "b2", "b3")]))
  for (k in 1:3) {
    expect_equal(A[cbind(ok, corners[, k])], w[, k], tolerance = 1e-12)
  }
  expect_true(all(Matrix::rowSums(A[ok, ] != 0) <= 3))
})

test_that("A %*% v equals interpolate() inside and reproduces linear functions", {
  mesh <- notched_mesh(max_area = 0.1)
  set.seed(3)
  x <- runif(5000, -0.5, 4.5)
  y <- runif(5000, -0.5, 4.5)
  A <- mesh_projector(mesh, x, y)
  inside <- attr(A, "inside")
  v <- cbind(exp(mesh$P[, 1] / 2) * cos(mesh$P[, 2]), 1e6 + mesh$P[, 2])
  reference <- interpolate(mesh, v, x, y)
  got <- as.matrix(A %*% v)
  expect_lt(max(abs(got[inside, ] - reference[inside, ]) / abs(reference[inside, ])), 1e-12)
  f <- function(x, y) 3 * x - 7 * y + 2
  expect_equal(as.vector(A %*% f(mesh$P[, 1], mesh$P[, 2]))[inside], f(x, y)[inside],
    tolerance = 1e-12
  )
})

test_that("query forms and empty inputs", {
  mesh <- notched_mesh(max_area = 1)
  a <- mesh_projector(mesh, c(0.5, 3.5), c(0.5, 3.5))
  b <- mesh_projector(mesh, data.frame(y = c(0.5, 3.5), x = c(0.5, 3.5)))
  expect_identical(a, b)
  none <- mesh_projector(mesh, numeric(0), numeric(0))
  expect_equal(dim(none), c(0L, nrow(mesh$P)))
  expect_identical(attr(none, "inside"), logical(0))
  bare <- mesh_projector(list(P = mesh$P, T = matrix(0L, 0, 3)), 1, 1)
  expect_identical(attr(bare, "inside"), FALSE)
  expect_equal(Matrix::nnzero(bare), 0)
})

test_that("bad meshes and queries are refused", {
  mesh <- list(P = cbind(c(0, 1, 0), c(0, 0, 1)), T = rbind(c(1, 2, 3)))
  expect_error(mesh_projector(list(P = mesh$P, T = rbind(c(1, 2, 4))), 0, 0), "mesh\\$T")
  expect_error(mesh_projector(list(P = mesh$P, T = rbind(c(1, NA, 3))), 0, 0), "mesh\\$T")
  expect_error(mesh_projector(mesh, 1:2, 1), "same length")
  expect_error(mesh_projector(mesh, 1), "'y' is missing")
})

test_that("the projector matches fmesher's fm_basis() where the triangle is unique", {
  skip_if_not_installed("fmesher", minimum_version = "0.1.0")
  mesh <- notched_mesh(max_area = 0.2)
  fm <- fmesher::fm_rcdt_2d_inla(loc = mesh$P, tv = mesh$T)
  skip_if_not(identical(fm$n, nrow(mesh$P)), "fmesher rebuilt the mesh")
  set.seed(5)
  # Random points: on an edge (where the choice of triangle could differ)
  # with probability 0.
  q <- cbind(runif(2000, 0, 4), runif(2000, 0, 4))
  ours <- mesh_projector(mesh, q)
  theirs <- fmesher::fm_basis(fm, loc = q)
  inside <- attr(ours, "inside")
  expect_equal(as.matrix(ours[inside, ]), as.matrix(theirs[inside, ]), tolerance = 1e-10)
})
