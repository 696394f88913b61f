# The native triangulate routine on point sets: exact Delaunay triangles,
# degenerate inputs, duplicates, determinism and the refusal of bad input.

test_that("random points give exactly the Delaunay triangles of a peer", {
  skip_if_not_installed("geometry")
  set.seed(42)
  for (n in c(5, 50, 2000)) {
    x <- runif(n)
    y <- runif(n)
    res <- native_triangulate(x, y)
    peer <- geometry::delaunayn(cbind(x, y), options = "Qt Qbb Qc Qz")
    expect_identical(canonical_triangles(res$T), canonical_triangles(peer))
    expect_true(all(signed_areas(res$P, res$T) > 0))
  }
})

test_that("the result list has the documented shape for points alone", {
  res <- native_triangulate(c(0, 1, 0, 1), c(0, 0, 1, 1))
  expect_named(res, c("P", "T", "S", "depth", "n_input", "n_crossing",
                      "input_map", "unrefined"))
  expect_identical(dim(res$P), c(4L, 2L))
  expect_type(res$T, "integer")
  expect_identical(dim(res$T), c(2L, 3L))
  expect_identical(dim(res$S), c(0L, 2L))
  expect_type(res$S, "integer")
  expect_identical(res$depth, c(0L, 0L))
  expect_identical(res$n_input, 4L)
  expect_identical(res$n_crossing, 0L)
  expect_identical(res$input_map, 1:4)
  expect_identical(res$unrefined, list())
})

test_that("a cocircular grid gives a valid triangulation of its hull", {
  g <- expand.grid(x = 0:9, y = 0:9)
  res <- native_triangulate(g$x, g$y)
  areas <- signed_areas(res$P, res$T)
  expect_true(all(areas > 0))
  expect_equal(sum(areas), 81)
  expect_identical(nrow(res$T), 162L)
})

test_that("degenerate inputs return empty triangle matrices without error", {
  cases <- list(
    empty = list(x = double(), y = double()),
    single = list(x = 1, y = 2),
    pair = list(x = c(0, 1), y = c(0, 1)),
    collinear = list(x = c(0.1, 0.2, 0.3, 0.4), y = c(0.1, 0.2, 0.3, 0.4))
  )
  for (nm in names(cases)) {
    res <- native_triangulate(cases[[nm]]$x, cases[[nm]]$y)
    expect_identical(dim(res$T), c(0L, 3L), label = nm)
    expect_identical(nrow(res$P), length(cases[[nm]]$x), label = nm)
    expect_identical(res$depth, integer(), label = nm)
  }
})

test_that("duplicate points are dropped and mapped back", {
  x <- c(0, 1, 0, 1, 0, 0)
  y <- c(0, 0, 1, 1, 0, -0)
  res <- native_triangulate(x, y)
  expect_identical(res$n_input, 4L)
  expect_identical(res$input_map, c(1L, 2L, 3L, 4L, 1L, 1L))
  expect_identical(res$P, cbind(c(0, 1, 0, 1), c(0, 0, 1, 1)))
})

test_that("two runs on the same input give identical lists", {
  set.seed(1)
  x <- runif(5000)
  y <- runif(5000)
  expect_identical(native_triangulate(x, y), native_triangulate(x, y))
})

test_that("inputs that would be read outside their bounds are refused", {
  x <- c(0, 1, 0)
  y <- c(0, 0, 1)
  bad <- list(
    list(args = list(x, y[1:2]), msg = "'vertexY' has 2 elements but 'vertexX' has 3"),
    list(args = list(x, y, 0:1, 1L), msg = "'edgeTo' has 1 elements but 'edgeFrom' has 2"),
    list(args = list(x, y, hole_x = c(0.1, 0.2), hole_y = 0.1),
         msg = "'holeY' has 1 elements but 'holeX' has 2"),
    list(args = list(x, y, 0L, 3L), msg = "'edgeTo' element 1 is 3, outside the 0-based point indices 0 to 2"),
    list(args = list(x, y, c(0L, -1L), c(1L, 2L)), msg = "'edgeFrom' element 2 is -1"),
    list(args = list(x, y, c(0L, NA), c(1L, 2L)), msg = "'edgeFrom' element 2 is NA"),
    list(args = list(c(0, NA, 1), y), msg = "'vertexX' must be finite, but element 2 is NA"),
    list(args = list(x, c(0, 0, NaN)), msg = "'vertexY' must be finite, but element 3 is NaN"),
    list(args = list(c(Inf, 1, 0), y), msg = "'vertexX' must be finite, but element 1 is Inf"),
    list(args = list(x, y, hole_x = -Inf, hole_y = 0), msg = "'holeX' must be finite"),
    list(args = list(c(0, 1e300, 0), y), msg = "too large in magnitude")
  )
  for (case in bad) {
    expect_error(do.call(native_triangulate, case$args), case$msg, fixed = TRUE)
  }
})

test_that("argument types follow the binding's conversion rules", {
  f <- trilacer:::trilace_triangulate_cpp
  ok <- list(c(0, 1, 0), c(0, 0, 1), integer(), integer(), 0, 0, -1L, 0,
             FALSE, 0L, 0L, FALSE, FALSE, FALSE, double(), double())
  call_with <- function(i, value) {
    args <- ok
    args[[i]] <- value
    do.call(f, args)
  }
  expect_error(call_with(1, c("a", "b", "c")),
               "Invalid input type, expected 'double' actual 'character'", fixed = TRUE)
  expect_error(call_with(1, 1:3),
               "Invalid input type, expected 'double' actual 'integer'", fixed = TRUE)
  expect_error(call_with(3, c(0, 1)),
               "Invalid input type, expected 'integer' actual 'double'", fixed = TRUE)
  expect_error(call_with(5, c(1, 2)), "Expected single double value", fixed = TRUE)
  expect_error(call_with(7, "x"), "Expected single integer value", fixed = TRUE)
  expect_error(call_with(9, 1), "Expected single logical value", fixed = TRUE)
  # A length-1 integer is accepted where a double scalar is expected.
  expect_identical(dim(call_with(5, 0L)$T), c(1L, 3L))
})

test_that("rows of T stay counter-clockwise for thin triangles far from the origin", {
  # A point at 1e75 makes thin triangles whose plain cross product rounds
  # below zero although they are counter-clockwise. Each directed edge of a
  # consistently oriented mesh occurs once; a row turned clockwise repeats
  # the directed edge it shares with its neighbour.
  x <- c(2.5, -0.5, -1.5, -1.5, 0.5, 1e75, 0, 0, 0, 1, -0.5, -1)
  y <- c(0, 0, 3, -3, 0.5, 1e75, -1, 1, -1, 0, 0, 0)
  res <- native_triangulate(x, y, c(2L, 9L, 4L, 5L), c(5L, 5L, 3L, 3L),
                            max_area = 0.01, min_angle = 45, budget = 180L)
  tri <- res$T
  directed <- paste(c(tri[, 1], tri[, 2], tri[, 3]), c(tri[, 2], tri[, 3], tri[, 1]))
  expect_false(anyDuplicated(directed) > 0)
})
