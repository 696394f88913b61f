# Bad input must end in a clear R error or a documented result, never in a
# crash. Each table runs in one child R process (a crash there fails the test
# and names the case it died in, instead of taking the test runner down).
# A case is an expression and either `error`, a pattern its error message
# must match, or `check`, a function its value must pass.

run_in_child <- function(cases) {
  log <- tempfile()
  on.exit(unlink(log))
  outcomes <- tryCatch(
    callr::r(function(cases) {
      library(trilacer)
      lapply(names(cases), function(name) {
        cat(name, "\n", sep = "") # the last line names the case, should R die in it
        warnings <- character(0)
        outcome <- withCallingHandlers(
          tryCatch(list(value = eval(cases[[name]], globalenv())),
            error = function(e) list(error = conditionMessage(e))
          ),
          warning = function(w) {
            warnings <<- c(warnings, conditionMessage(w))
            invokeRestart("muffleWarning")
          }
        )
        c(outcome, list(warnings = warnings))
      })
    }, list(lapply(cases, `[[`, "expr")), stdout = log),
    error = function(e) {
      died_in <- utils::tail(readLines(log, warn = FALSE), 1L)
      fail(sprintf("the child R process failed in case '%s': %s", died_in, conditionMessage(e)))
      NULL
    }
  )
  if (!is.null(outcomes)) names(outcomes) <- names(cases)
  outcomes
}

expect_outcomes <- function(cases) {
  outcomes <- run_in_child(cases)
  if (is.null(outcomes)) {
    return(invisible())
  }
  for (name in names(cases)) {
    case <- cases[[name]]
    got <- outcomes[[name]]
    if (!is.null(case$error)) {
      expect(!is.null(got$error), sprintf("%s: expected an error, got a value", name))
      if (!is.null(got$error)) expect_match(got$error, case$error, info = name)
    } else {
      expect(is.null(got$error), sprintf("%s: unexpected error: %s", name, got$error))
      if (is.null(got$error)) expect_true(isTRUE(case$check(got$value)), info = name)
    }
  }
}

# Puts the shared fixtures (a list of assignments) in front of every case.
with_fixtures <- function(cases, fixtures) {
  lapply(cases, function(case) {
    case$expr <- call("local", as.call(c(as.name("{"), fixtures, case$expr)))
    case
  })
}

fails <- function(expr, error) list(expr = substitute(expr), error = error)
gives <- function(expr, check) list(expr = substitute(expr), check = check)

no_triangles <- function(n_points) {
  function(m) nrow(m$P) == n_points && nrow(m$T) == 0L && ncol(m$T) == 3L
}

test_that("bad input to triangulate(), locate() and interpolate() ends in an error or a documented result", {
  skip_if_not_installed("callr")
  cases <- list(
    "NA coordinate" = fails(
      triangulate(cbind(c(0, 1, NA), c(0, 0, 1))), "'points' must have finite coordinates; point 3 has x = NA"
    ),
    "NaN coordinate" = fails(triangulate(cbind(c(0, 1, 1), c(0, NaN, 1))), "point 2 has y = NaN"),
    "infinite coordinate" = fails(triangulate(cbind(c(0, Inf, 1), c(0, 0, 1))), "point 2 has x = Inf"),
    "-Inf coordinate" = fails(triangulate(cbind(c(0, 1, 1), c(0, 0, -Inf))), "point 3 has y = -Inf"),
    "1e308 coordinate" = fails(triangulate(cbind(c(0, 1e308, 1), c(0, 0, 1))), "at most 1e75 in magnitude; point 2"),
    "1e-300 coordinate" = fails(triangulate(cbind(c(0, 1e-300, 1), c(0, 0, 1))), "0 or at least 1e-60 in magnitude; point 2"),
    "1e-300 among centred coordinates" = fails(triangulate(cbind(c(-1, 1e-300, 1), c(0, -1, 1))), "0 or at least 1e-60 in magnitude; point 2"),
    "-1e308 among centred coordinates" = fails(triangulate(cbind(c(-1, 1, -1e308), c(0, -1, 1))), "at most 1e75 in magnitude; point 3"),
    "mismatched lengths" = fails(triangulate(list(x = 1:3, y = 1:2)), "as many y as x coordinates; got 3 x and 2 y"),
    "no points" = gives(triangulate(matrix(numeric(0), ncol = 2)), no_triangles(0L)),
    "one point" = gives(triangulate(cbind(1, 2)), no_triangles(1L)),
    "all points collinear" = gives(triangulate(cbind(1:5, 2 * (1:5) + 1)), no_triangles(5L)),
    "one point given thrice" = gives(
      triangulate(cbind(c(1, 1, 1), c(2, 2, 2))),
      function(m) nrow(m$P) == 1L && identical(m$input_map, c(1L, 1L, 1L))
    ),
    "edge endpoint past the points" = fails(triangulate(sq, cbind(1, 5)), "whole point row numbers from 1 to 4; row 1 has 5"),
    "edge endpoint 0" = fails(triangulate(sq, cbind(0, 1)), "whole point row numbers from 1 to 4; row 1 has 0"),
    "edge endpoint NA" = fails(triangulate(sq, rbind(c(1, 2), c(NA, 3))), "must not contain NA; row 2 does"),
    "fractional edge endpoint" = fails(triangulate(sq, cbind(1.5, 2)), "row 1 has 1.5"),
    "infinite edge endpoint" = fails(triangulate(sq, rbind(c(1, 2), c(3, Inf))), "row 2 has Inf"),
    "NaN edge endpoint" = fails(triangulate(sq, rbind(c(1, 2), c(NaN, 3))), "must not contain NA; row 2 does"),
    "self-loop" = fails(triangulate(sq, rbind(c(1, 2), c(3, 3))), "row 2 joins point 3 to itself"),
    "self-loop among integer rows" = fails(
      triangulate(sq, rbind(1:2, 2:3, c(4L, 4L), c(1L, 1L))), "row 3 joins point 4 to itself"
    ),
    "huge max_area" = gives(
      triangulate(sq, max_area = 1e300),
      function(m) nrow(m$P) == 4L && nrow(m$T) == 2L && names(m$unrefined) == "area"
    ),
    "negative max_area" = fails(triangulate(sq, max_area = -1), "'max_area' must be a positive area"),
    "tiny max_area" = fails(triangulate(sq, max_area = 1e-300), "'max_area' = 1e-300 is too small .* at least 1e\\+300 triangles"),
    "tiny max_area with a budget" = gives(
      suppressWarnings(triangulate(sq, max_area = 1e-300, max_new_vertices = 5)),
      function(m) nrow(m$P) > 4L && nrow(m$P) <= 9L
    ),
    "NA max_area" = fails(triangulate(sq, max_area = NA), "'max_area' must be a number .* not NA"),
    "60 degrees" = fails(triangulate(sq, min_angle = 60), "strictly between 0 and 60"),
    "45 degrees without a budget" = fails(triangulate(sq, min_angle = 45), "cannot be guaranteed.*max_new_vertices"),
    "59 degrees with a budget" = gives(
      triangulate(sq, min_angle = 59, max_new_vertices = 25),
      function(m) nrow(m$P) <= 4L + 25L && all(m$T >= 1L & m$T <= nrow(m$P))
    ),
    "negative budget" = fails(triangulate(sq, min_angle = 20, max_new_vertices = -1), "'max_new_vertices' must be a whole number"),
    "huge min_edge_length" = gives(
      triangulate(sq, max_area = 0.01, min_edge_length = 1e300),
      function(m) nrow(m$P) == 4L && m$unrefined$area[["shortEdgeTriangles"]] > 0L
    ),
    "negative min_edge_length" = fails(triangulate(sq, min_edge_length = -1), "'min_edge_length' must be a length >= 0"),
    "corner 0 in T" = fails(locate(list(P = sq, T = rbind(c(0, 2, 3))), 0.5, 0.5), "whole vertex row numbers from 1 to 4; row 1 has 0"),
    "corner past P" = fails(interpolate(list(P = sq, T = rbind(c(1, 2, 5))), 1:4, 0.5, 0.5), "row 1 has 5"),
    "integer corner past P in a later row" = fails(
      locate(list(P = sq, T = rbind(1:3, c(1L, 3L, 7L))), 0.5, 0.5), "row 2 has 7"
    ),
    "NA corner" = fails(locate(list(P = sq, T = rbind(c(1, NA, 3))), 0.5, 0.5), "'mesh\\$T' must hold whole vertex row numbers"),
    "T with two columns" = fails(locate(list(P = sq, T = rbind(c(1, 2))), 0.5, 0.5), "three columns"),
    "P with one column" = fails(locate(list(P = sq[, 1, drop = FALSE], T = rbind(1:3)), 0.5, 0.5), "at least two columns"),
    "NA in P" = fails(locate(list(P = rbind(sq, NA), T = rbind(1:3)), 0.5, 0.5), "must not contain NA coordinates"),
    # A mesh's P has no column names: the message names the coordinate itself.
    "infinite y in P for voronoi()" = fails(
      voronoi(list(P = replace(sq, 6, Inf), T = rbind(1:3))),
      "'x\\$P' must have finite coordinates; point 2 has y = Inf"
    ),
    "unnamed points with an infinite x" = fails(
      triangulate(unname(replace(sq, 3, -Inf))), "point 3 has x = -Inf"
    ),
    "not a mesh" = fails(locate("mesh", 0.5, 0.5), "must be a trilacer_mesh"),
    "values with too few rows" = fails(interpolate(unit_mesh, cbind(1:3, 1:3), 0.5, 0.5), "one row per mesh vertex \\(4\\); got 3"),
    "values too short" = fails(interpolate(unit_mesh, 1:3, 0.5, 0.5), "one element per mesh vertex \\(4\\); got 3"),
    "query lengths differ" = fails(locate(unit_mesh, 1:2, 1), "same length; got 2 and 1"),
    "non-finite queries" = gives(
      locate(unit_mesh, c(0.25, NA, NaN, Inf), c(0.5, 0.5, 0.5, 0.5)),
      function(r) !is.na(r[1L]) && all(is.na(r[-1L]))
    ),
    "non-finite queries interpolated" = gives(
      interpolate(unit_mesh, c(0, 1, 1, 0), c(0.25, NA, -Inf), c(0.5, 0.5, 0.5)),
      function(r) isTRUE(all.equal(r[1L], 0.25)) && all(is.na(r[-1L]))
    )
  )
  expect_outcomes(with_fixtures(cases, list(
    quote(sq <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))),
    quote(unit_mesh <- triangulate(sq))
  )))
})

test_that("bad input to the native routines ends in an error or a documented result", {
  skip_if_not_installed("callr")
  cases <- list(
    "shorter vertexY" = fails(tri(c(0, 1, 1), c(0, 0)), "'vertexY' has 2 elements but 'vertexX' has 3"),
    "NA coordinate" = fails(tri(c(0, 1, NA), c(0, 0, 1)), "'vertexX' must be finite, but element 3 is NA"),
    "NaN coordinate" = fails(tri(c(0, 1, 1), c(0, NaN, 1)), "'vertexY' must be finite, but element 2 is NaN"),
    "infinite coordinate" = fails(tri(c(0, -Inf, 1), c(0, 0, 1)), "element 2 is -Inf"),
    "1e308 coordinate" = fails(tri(c(0, 1, 1), c(0, 0, 1e308)), "'vertexY' element 3 is too large"),
    "1e-300 coordinate" = fails(tri(c(0, 1e-300, 1), c(0, 0, 1)), "'vertexX' element 2 is too small"),
    "NA hole seed" = fails(tri(c(0, 1, 1), c(0, 0, 1), hx = NA_real_, hy = 0), "'holeX' must be finite"),
    "shorter holeY" = fails(tri(c(0, 1, 1), c(0, 0, 1), hx = c(0.5, 0.6), hy = 0.5), "'holeY' has 1 elements"),
    "shorter edgeTo" = fails(tri(c(0, 1, 1), c(0, 0, 1), from = 0:1, to = 2L), "'edgeTo' has 1 elements but 'edgeFrom' has 2"),
    "NA endpoint" = fails(tri(c(0, 1, 1), c(0, 0, 1), from = NA_integer_, to = 1L), "'edgeFrom' element 1 is NA"),
    "endpoint n" = fails(tri(c(0, 1, 1), c(0, 0, 1), from = 0L, to = 3L), "'edgeTo' element 1 is 3, outside the 0-based point indices 0 to 2"),
    "endpoint -1" = fails(tri(c(0, 1, 1), c(0, 0, 1), from = -1L, to = 1L), "is -1, outside"),
    "self-loop" = gives(tri(c(0, 1, 1), c(0, 0, 1), from = 1L, to = 1L), function(m) nrow(m$S) == 0L && nrow(m$T) == 1L),
    "no points" = gives(tri(double(), double()), no_triangles(0L)),
    "one point" = gives(tri(1, 2), no_triangles(1L)),
    "all points collinear" = gives(tri(c(0, 1, 2, 3), c(0, 1, 2, 3)), no_triangles(4L)),
    "huge maxArea" = gives(tri(c(0, 1, 1), c(0, 0, 1), max_area = 1e300), function(m) nrow(m$P) == 3L && names(m$unrefined) == "area"),
    "NaN maxArea" = gives(tri(c(0, 1, 1), c(0, 0, 1), max_area = NaN), function(m) length(m$unrefined) == 0L),
    "negative maxArea" = gives(tri(c(0, 1, 1), c(0, 0, 1), max_area = -1), function(m) length(m$unrefined) == 0L),
    "tiny maxArea" = fails(tri(c(0, 1, 1), c(0, 0, 1), max_area = 1e-200), "'maxArea' = 1e-200 is too small"),
    "60 degrees without a budget" = fails(tri(c(0, 1, 1, 0), c(0, 0, 1, 1), min_angle = 60), "needs a vertex budget"),
    "60 degrees with a budget" = gives(
      tri(c(0, 1, 1, 0), c(0, 0, 1, 1), min_angle = 60, budget = 20L),
      function(m) nrow(m$P) <= 4L + 20L && names(m$unrefined) == "angle"
    ),
    "character coordinates" = fails(tri(c("0", "1", "1"), c(0, 0, 1)), "Invalid input type, expected 'double' actual 'character'"),
    "two areas" = fails(tri(c(0, 1, 1), c(0, 0, 1), max_area = c(1, 2)), "Expected single double value"),
    "corner past P" = fails(loc(P3, rbind(c(1L, 2L, 4L))), "'meshTriangles'\\[1, 3\\] is 4, not a row of 'meshPoints' \\(1 to 3\\)"),
    "corner 0" = fails(ipl(P3, rbind(c(0L, 2L, 3L))), "'meshTriangles'\\[1, 1\\] is 0"),
    "NA corner" = fails(loc(P3, rbind(c(1L, NA, 3L))), "'meshTriangles'\\[1, 2\\] is NA"),
    "T with two columns" = fails(loc(P3, rbind(c(1L, 2L))), "'meshTriangles' must have at least 3 columns"),
    "P with one column" = fails(loc(P3[, 1, drop = FALSE], rbind(1:3)), "'meshPoints' must have at least 2 columns"),
    "T of doubles" = fails(loc(P3, rbind(c(1, 2, 3))), "Invalid input type, expected 'integer' actual 'double'"),
    "values with too few rows" = fails(ipl(P3, rbind(1:3), values = matrix(1, 2, 1)), "'vertexValues' has 2 rows but 'meshPoints' has 3"),
    "no vertices but queries" = fails(ipl(matrix(0, 0, 2), matrix(0L, 0, 3), values = matrix(0, 0, 1)), "'meshPoints' has no rows"),
    "no queries" = gives(ipl(P3, rbind(1:3), qx = double(), qy = double()), function(r) identical(dim(r), c(0L, 1L))),
    "shorter queryY" = fails(loc(P3, rbind(1:3), qx = c(0.1, 0.2), qy = 0.1), "'queryY' has 1 elements but 'queryX' has 2"),
    "corner past P, weights" = fails(bary(P3, rbind(c(1L, 2L, 4L))), "'meshTriangles'\\[1, 3\\] is 4, not a row"),
    "NA corner, weights" = fails(bary(P3, rbind(c(NA, 2L, 3L))), "'meshTriangles'\\[1, 1\\] is NA"),
    "shorter queryY, weights" = fails(bary(P3, rbind(1:3), qx = c(0.1, 0.2), qy = 0.1), "'queryY' has 1 elements"),
    "weights of non-finite and outside queries" = gives(
      bary(P3, rbind(1:3), qx = c(0.25, NA, Inf, 2), qy = c(0.5, 0.1, 0.1, 2)),
      function(r) identical(r$triangle, c(1L, NA, NA, NA)) && identical(r$b1, c(0.25, NA, NA, NA)) &&
        identical(r$b3, c(0.5, NA, NA, NA))
    ),
    "non-finite queries located" = gives(
      loc(P3, rbind(1:3), qx = c(0.1, NA, NaN, Inf), qy = c(0.1, 0.1, 0.1, 0.1)),
      function(r) identical(r, c(1L, NA, NA, NA))
    ),
    "corrupt corners never read" = gives(
      loc(P3, matrix(integer(0), 0, 3), qx = 0.1, qy = 0.1),
      function(r) identical(r, NA_integer_)
    )
  )
  expect_outcomes(with_fixtures(cases, list(
    quote(tri <- function(x, y, from = integer(), to = integer(), max_area = 0, min_angle = 0,
                          budget = -1L, hx = double(), hy = double()) {
      trilacer:::trilace_triangulate_cpp(
        x, y, from, to, max_area, min_angle, budget, 0, FALSE, 0L, 0L,
        FALSE, FALSE, FALSE, hx, hy
      )
    }),
    quote(P3 <- cbind(c(0, 1, 0), c(0, 0, 1))),
    quote(loc <- function(P, T, qx = 0.1, qy = 0.1) trilacer:::trilace_locate_cpp(P, T, qx, qy)),
    quote(bary <- function(P, T, qx = 0.1, qy = 0.1) trilacer:::trilace_barycentric_cpp(P, T, qx, qy)),
    quote(ipl <- function(P, T, values = matrix(c(1, 2, 3), 3, 1), qx = 0.1, qy = 0.1) {
      trilacer:::trilace_interpolate_cpp(P, T, values, qx, qy)
    })
  )))
})
