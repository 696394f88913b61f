# The finished-mesh routines split their work across threads; the result
# must be the same bytes for any number of them. The inputs are large enough
# that 2 and 3 threads really get a block each (a block takes a few thousand
# queries, 16 grid rows, 1024 matrix columns or 2048 Voronoi triangles and
# cells at least), and include points outside the mesh, in a hole and on
# shared edges.

ring_mesh <- function() {
  triangulate(list(square_ring(0, 0, 4), square_ring(1, 1, 2)), max_area = 0.002)
}

test_that("1, 2 and 3 threads give identical results on every routine", {
  mesh <- ring_mesh()
  expect_gt(nrow(mesh$P), 3 * 1024)
  set.seed(7)
  n <- 30000
  # Lattice points fall on shared edges and corners; a few are missing.
  qx <- c(runif(n / 2, -0.5, 4.5), round(runif(n / 2, 0, 4) * 8) / 8)
  qy <- c(runif(n / 2, -0.5, 4.5), round(runif(n / 2, 0, 4) * 8) / 8)
  qx[c(5, 17000)] <- NA
  values <- cbind(a = sin(mesh$P[, 1]), b = mesh$P[, 2]^2)
  g <- seq(-0.3, 4.3, length.out = 90)
  runs <- list(
    locate = function(th) locate(mesh, qx, qy, threads = th),
    barycentric = function(th) locate(mesh, qx, qy, barycentric = TRUE, threads = th),
    interpolate = function(th) interpolate(mesh, values, qx, qy, threads = th),
    projector = function(th) mesh_projector(mesh, qx, qy, threads = th),
    grid_na = function(th) interpolate_grid(mesh, values, g, g, threads = th),
    grid_nearest = function(th) {
      interpolate_grid(mesh, values[, 1], g, g, outside = "nearest", threads = th)
    },
    fem = function(th) fem_matrices(mesh, threads = th),
    fem_weighted = function(th) {
      fem_matrices(mesh, weights = seq_len(nrow(mesh$T)) %% 3, threads = th)
    },
    voronoi_mesh = function(th) voronoi(mesh, threads = th),
    # Sites found by walks (the domain's vertices are not sites), some of
    # them cocircular, some repeated.
    voronoi_domain = function(th) {
      voronoi(cbind(qx, qy)[-c(5, 17000), ], domain = mesh, threads = th)
    }
  )
  for (name in names(runs)) {
    one <- runs[[name]](1L)
    expect_identical(runs[[name]](2L), one, label = paste(name, "with 2 threads"))
    expect_identical(runs[[name]](3), one, label = paste(name, "with 3 threads"))
  }
})

test_that("triangulate() builds the same mesh with 1, 2 and 3 threads", {
  # Enough points for two and four parts of the ordering (a few thousand
  # each), half of them on a lattice, whose ties make the order of the
  # selections matter; an outline around them and a hole through them.
  set.seed(3)
  n <- 20000
  xy <- rbind(
    cbind(runif(n / 2), runif(n / 2)),
    cbind(round(runif(n / 2) * 64) / 64, round(runif(n / 2) * 64) / 64)
  )
  xy <- unique(xy)
  points <- rbind(xy, square_ring(-0.1, -0.1, 1.2), square_ring(0.3, 0.3, 0.4))
  edges <- cbind(1:8, c(2:4, 1L, 6:8, 5L)) + nrow(xy)
  one <- triangulate(points, edges = edges, holes = c(0.5, 0.5), threads = 1)
  expect_identical(triangulate(points, edges = edges, holes = c(0.5, 0.5), threads = 2), one)
  expect_identical(triangulate(points, edges = edges, holes = c(0.5, 0.5), threads = 3L), one)
})

test_that("the threads option sets the default", {
  mesh <- ring_mesh()
  withr::local_options(trilacer.threads = 0)
  expect_error(locate(mesh, 1, 1), "'threads'", class = "trilacer_input_error")
  withr::local_options(trilacer.threads = 3L)
  expect_identical(locate(mesh, 0.5, 0.5), locate(mesh, 0.5, 0.5, threads = 1))
})

test_that("threads must be a positive whole number", {
  mesh <- ring_mesh()
  bad <- list(0, -1, 1.5, NA, NA_integer_, "2", c(1, 2), Inf, 2^31, TRUE, NULL)
  calls <- list(
    function(th) locate(mesh, 1, 1, threads = th),
    function(th) interpolate(mesh, mesh$P[, 1], 1, 1, threads = th),
    function(th) mesh_projector(mesh, 1, 1, threads = th),
    function(th) interpolate_grid(mesh, mesh$P[, 1], 1:2, 1:2, threads = th),
    function(th) fem_matrices(mesh, threads = th),
    function(th) voronoi(mesh, threads = th),
    function(th) triangulate(mesh$P, threads = th)
  )
  for (call in calls) {
    for (th in bad) {
      expect_error(call(th), "'threads' must be a positive whole number",
        class = "trilacer_input_error"
      )
    }
  }
})
