# The same input gives byte-identical results in separate R processes: no
# result may depend on addresses, hash seeds or anything else a run chooses.
# (`make sanitize` compares a larger fixed set across builds as well.)

test_that("separate R processes give byte-identical results", {
  skip_if_not_installed("callr")
  run <- function() {
    library(trilacer)
    set.seed(7)
    xy <- cbind(runif(300), runif(300))
    square <- function(s) cbind(c(-s, s, s, -s), c(-s, -s, s, s))
    meshes <- list(
      triangulate(xy, max_area = 0.002, min_angle = 28),
      triangulate(list(square(2), square(1)), conforming = TRUE, max_area = 0.05,
        edge_sources = TRUE, depth_distinct = TRUE
      ),
      triangulate(rbind(c(0, 0), c(2, 2), c(0, 2), c(2, 0)), rbind(c(1, 2), c(3, 4)),
        crossings = "resolve", erase = "none", edge_sources = TRUE
      )
    )
    q <- cbind(runif(200), runif(200))
    P <- meshes[[1]]$P
    serialize(list(meshes, locate(meshes[[1]], q), interpolate(meshes[[1]], P[, 1] * P[, 2], q)),
      NULL,
      xdr = TRUE, version = 3
    )
  }
  first <- callr::r(run)
  second <- callr::r(run)
  expect_true(length(first) > 10000L)
  expect_identical(first, second)
})
