# fem_matrices(): identities every P1 assembly satisfies, weights, and the
# agreement with fmesher's fm_fem() on the same mesh.

ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))

# A 4 x 4 square with a 2 x 2 hole and a notch cut out of its right side: a
# non-convex domain of area 16 - 4 - 0.5.
holed_mesh <- function(max_area = 0.3) {
  outer <- cbind(c(0, 4, 4, 3, 4, 4, 0), c(0, 0, 1.5, 2, 2.5, 4, 4))
  triangulate(list(outer, ring(1, 1, 2)), max_area = max_area)
}

test_that("the matrices satisfy the P1 identities on a holed, non-convex mesh", {
  mesh <- holed_mesh()
  fem <- fem_matrices(mesh)
  n <- nrow(mesh$P)
  expect_named(fem, c("C0", "C", "G", "G2"))
  for (name in names(fem)) {
    expect_s4_class(fem[[name]], "dgCMatrix")
    expect_equal(dim(fem[[name]]), c(n, n))
    expect_true(Matrix::isSymmetric(fem[[name]]), info = name)
  }
  area <- 16 - 4 - 0.5
  expect_equal(sum(fem$C), area, tolerance = 1e-12)
  expect_equal(sum(fem$C0), area, tolerance = 1e-12)
  expect_equal(Matrix::diag(fem$C0), Matrix::rowSums(fem$C), tolerance = 1e-14)
  expect_equal(Matrix::nnzero(fem$C0 - Matrix::Diagonal(x = Matrix::diag(fem$C0))), 0)
  expect_lt(max(abs(Matrix::rowSums(fem$G))), 1e-12)
  expect_lt(max(abs(Matrix::rowSums(fem$G2))), 1e-10)

  # For linear u, u'Gu = |grad u|^2 * area and u'Cu integrates u^2.
  u <- 3 * mesh$P[, 1] - 2 * mesh$P[, 2] + 1
  expect_equal(as.numeric(t(u) %*% fem$G %*% u), 13 * area, tolerance = 1e-12)
  # G2 = G C0^-1 G, from the definition.
  expect_equal(
    as.matrix(fem$G2),
    as.matrix(fem$G) %*% diag(1 / Matrix::diag(fem$C0)) %*% as.matrix(fem$G),
    tolerance = 1e-12
  )
})

test_that("u'Cu is the integral of u^2 for a linear u, per triangle", {
  # One triangle with corners (0,0), (2,0), (0,1), both orientations.
  for (T in list(rbind(c(1, 2, 3)), rbind(c(1, 3, 2)))) {
    mesh <- list(P = cbind(c(0, 2, 0), c(0, 0, 1)), T = T)
    fem <- fem_matrices(mesh)
    u <- c(1, 3, -1) # u = 1 + x - 2y
    # Over a triangle, the integral of a linear u squared is
    # area / 12 * (sum of u_i^2 + (sum of u_i)^2).
    expect_equal(as.numeric(t(u) %*% fem$C %*% u), 1 / 12 * (11 + 9))
    expect_equal(as.numeric(t(u) %*% fem$G %*% u), (1 + 4) * 1)
  }
})

test_that("weights scale each triangle's contribution", {
  mesh <- holed_mesh(max_area = 1)
  m <- nrow(mesh$T)
  w <- seq(0.5, 2, length.out = m)
  weighted <- fem_matrices(mesh, weights = w)
  # Sum of single-triangle matrices, each scaled by its weight.
  singles <- lapply(seq_len(m), function(t) {
    fem_matrices(list(P = mesh$P, T = mesh$T[t, , drop = FALSE]))
  })
  for (name in c("C", "G", "C0")) {
    expected <- Reduce(`+`, Map(function(f, wt) wt * f[[name]], singles, w))
    expect_equal(as.matrix(weighted[[name]]), as.matrix(expected), tolerance = 1e-13, info = name)
  }
  # Weight 0 everywhere but triangle 1: only its corners carry anything.
  one <- fem_matrices(mesh, weights = c(1, rep(0, m - 1)))
  expect_equal(sort(which(Matrix::diag(one$C0) > 0)), sort(mesh$T[1, ]))
  expect_equal(Matrix::diag(one$G2)[-mesh$T[1, ]], rep(0, nrow(mesh$P) - 3))
})

test_that("vertices used by no triangle get empty rows and columns", {
  mesh <- list(P = cbind(c(0, 1, 0, 5, 1), c(0, 0, 1, 5, 1)), T = rbind(c(1, 2, 3), c(2, 5, 3)))
  fem <- fem_matrices(mesh)
  for (name in names(fem)) {
    expect_equal(sum(abs(fem[[name]][4, ])) + sum(abs(fem[[name]][, 4])), 0, info = name)
  }
  expect_equal(sum(fem$C), 1)
  # A triangle-free mesh gives zero matrices.
  empty <- fem_matrices(list(P = cbind(0, 0), T = matrix(integer(0), 0, 3)))
  expect_equal(Matrix::nnzero(empty$G), 0)
})

test_that("the matrices equal fmesher's fm_fem() on the same mesh", {
  skip_if_not_installed("fmesher", minimum_version = "0.1.0")
  mesh <- holed_mesh(max_area = 0.2)
  fm <- fmesher::fm_rcdt_2d_inla(loc = mesh$P, tv = mesh$T)
  skip_if_not(identical(fm$n, nrow(mesh$P)), "fmesher rebuilt the mesh")
  theirs <- fmesher::fm_fem(fm, order = 2)
  ours <- fem_matrices(mesh)
  pairs <- c(C0 = "c0", C = "c1", G = "g1", G2 = "g2")
  for (name in names(pairs)) {
    expect_equal(as.matrix(ours[[name]]), as.matrix(theirs[[pairs[[name]]]]),
      tolerance = 1e-12, info = name
    )
  }
})

test_that("bad meshes and weights are refused with classed errors", {
  mesh <- list(P = cbind(c(0, 1, 0, 1), c(0, 0, 1, 1)), T = rbind(c(1, 2, 3), c(2, 4, 3)))
  expect_error(fem_matrices(list(P = mesh$P, T = rbind(c(1, 2, 5)))), "mesh\\$T")
  expect_error(fem_matrices(list(P = mesh$P, T = rbind(c(1, NA, 3)))), "mesh\\$T")
  flat <- list(P = cbind(c(0, 1, 0, 2), c(0, 0, 1, 0)), T = rbind(c(1, 2, 3), c(1, 2, 4)))
  expect_error(fem_matrices(flat), "row 2 .*zero area", class = "trilacer_input_error")
  far <- mesh
  far$P[4, 1] <- Inf
  expect_error(fem_matrices(far), "row 4", class = "trilacer_input_error")
  cases <- list(
    list(w = 1, pattern = "one element per triangle \\(row of mesh\\$T, 2\\); got 1"),
    list(w = c(1, NA), pattern = "element 2 is NA"),
    list(w = c(1, Inf), pattern = "element 2 is Inf"),
    list(w = c(-1, 1), pattern = "non-negative; element 1"),
    list(w = c("a", "b"), pattern = "numeric vector")
  )
  for (case in cases) {
    expect_error(fem_matrices(mesh, weights = case$w), case$pattern,
      class = "trilacer_input_error"
    )
  }
})
