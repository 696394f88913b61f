# triangulate(): argument refusals, the mapping onto the native routine, the
# refusal of refinement that may not end, and the shortfall warning.

sq <- square_ring(0, 0, 1)
sq_edges <- cbind(1:4, c(2:4, 1))

test_that("every bad argument is refused in R, by name, before the native routine runs", {
  block_native_triangulate()
  cases <- list(
    list(list(points = "a"), "'points' must be a two-column matrix"),
    list(list(points = matrix(1:6, ncol = 3)), "'points' must have two columns"),
    list(list(points = list(x = 1:3)), "'points' must be .* list with elements x and y"),
    list(list(points = cbind(c("0", "1", "1"), c("0", "0", "1"))), "'points' must hold numeric"),
    list(list(points = cbind(c(0, 1, NA), c(0, 0, 1))), "'points' must have finite coordinates; point 3 has x = NA"),
    list(list(points = cbind(c(0, 1, 1), c(0, -Inf, 1))), "'points' must have finite .* point 2 has y = -Inf"),
    list(list(points = cbind(c(0, 1, 1e80), c(0, 0, 1))), "'points' coordinates must be at most 1e75"),
    list(list(points = sq, edges = "a"), "'edges' must be a two-column numeric matrix"),
    list(list(points = sq, edges = cbind(1, 2, 3)), "'edges' must have two columns"),
    list(list(points = sq, edges = cbind(1, NA)), "'edges' must not contain NA"),
    list(list(points = sq, edges = cbind(0, 1)), "'edges' must hold whole point row numbers from 1 to 4; row 1 has 0"),
    list(list(points = sq, edges = rbind(c(1, 2), c(3, 5))), "'edges' .* from 1 to 4; row 2 has 5"),
    list(list(points = sq, edges = cbind(1.5, 2)), "'edges' must hold whole point row numbers"),
    list(list(points = sq, edges = cbind(2, 2)), "'edges' row 1 joins point 2 to itself"),
    list(list(points = list(sq), edges = sq_edges), "'edges' must be NULL when 'points' is a polygon"),
    list(list(points = list(sq, sq[1:2, ])), "'points' ring 2 must have at least three distinct vertices"),
    list(list(points = sq, holes = "a"), "'holes' must be a two-column matrix"),
    list(list(points = sq, holes = cbind(NA, 1)), "'holes' must have finite coordinates"),
    list(list(points = sq, max_area = -1), "'max_area' must be a positive area"),
    list(list(points = sq, max_area = 0), "'max_area' must be a positive area"),
    list(list(points = sq, max_area = NA), "'max_area' must be a number .*, not NA"),
    list(list(points = sq, max_area = Inf), "'max_area' must be finite"),
    list(list(points = sq, max_area = "1"), "'max_area' must be a single number"),
    list(list(points = sq, max_area = c(1, 2)), "'max_area' must be a single number"),
    list(list(points = sq, min_angle = 0), "'min_angle' must be an angle in degrees strictly between 0 and 60"),
    list(list(points = sq, min_angle = 60), "'min_angle' must be an angle .* strictly between 0 and 60"),
    list(list(points = sq, min_angle = -10), "'min_angle' must be an angle .* strictly between 0 and 60"),
    list(list(points = sq, min_angle = NaN), "'min_angle' must be a number .*, not NA"),
    list(list(points = sq, max_new_vertices = -1), "'max_new_vertices' must be a whole number of vertices >= 0"),
    list(list(points = sq, max_new_vertices = 2.5), "'max_new_vertices' must be a whole number"),
    list(list(points = sq, max_new_vertices = 3e9), "'max_new_vertices' must be a whole number"),
    list(list(points = sq, min_edge_length = -0.1), "'min_edge_length' must be a length >= 0"),
    list(list(points = sq, min_edge_length = NA_real_), "'min_edge_length' must be a number"),
    list(list(points = sq, conforming = NA), "'conforming' must be TRUE or FALSE"),
    list(list(points = sq, conforming = "yes"), "'conforming' must be TRUE or FALSE"),
    list(list(points = sq, angle_first = 1), "'angle_first' must be TRUE or FALSE"),
    list(list(points = sq, depth_distinct = c(TRUE, FALSE)), "'depth_distinct' must be TRUE or FALSE"),
    list(list(points = sq, edge_sources = NULL), "'edge_sources' must be TRUE or FALSE"),
    list(list(points = sq, edges = sq_edges, erase = "inner"), "'erase' must be one of \"none\", \"outer\", \"outer_and_holes\""),
    list(list(points = sq, erase = "outer"), "'erase' = \"outer\" needs constraint edges"),
    list(list(points = sq, crossings = "fix"), "'crossings' must be one of \"reject\", \"resolve\", \"ignore\""),
    list(list(points = sq, min_angle = 35), "'min_angle' = 35 cannot be guaranteed")
  )
  for (case in cases) {
    err <- expect_error(do.call(triangulate, case[[1]]), case[[2]], info = case[[2]])
    expect_null(conditionCall(err))
  }
})

test_that("points come as a matrix, a data frame with named columns or a list", {
  expected <- triangulate(sq)
  shuffled <- data.frame(id = 1:4, y = sq[, 2], x = sq[, 1])
  for (form in list(unname(sq), shuffled, list(x = sq[, 1], y = sq[, 2]))) {
    expect_identical(unclass(triangulate(form))$P, unclass(expected)$P)
  }
  expect_s3_class(expected, "trilacer_mesh")
  expect_named(expected, c(
    "P", "T", "S", "depth", "n_input", "n_crossing", "input_map", "unrefined", "n_crossing_fallback",
    "n_split_fallback"
  ))
})

test_that("the result is the same whether or not P can be the caller's own matrix", {
  set.seed(3)
  xy <- cbind(runif(200), runif(200))
  crossing <- rbind(c(0, 0), c(1, 1), c(0, 1), c(1, 0))
  cases <- list(
    plain = list(points = xy),
    dimnames = list(points = `colnames<-`(xy, c("x", "y"))),
    repeats = list(points = rbind(xy, xy[1:5, ])),
    added_vertex = list(
      points = crossing, edges = rbind(c(1, 2), c(3, 4)), crossings = "resolve", erase = "none"
    )
  )
  for (name in names(cases)) {
    args <- cases[[name]]
    mesh <- do.call(triangulate, args)
    args$points <- as.data.frame(args$points)
    expect_identical(serialize(mesh, NULL), serialize(do.call(triangulate, args), NULL), info = name)
  }
})

test_that("the caller's matrix and P stay apart when either is modified", {
  set.seed(4)
  xy <- cbind(runif(50), runif(50))
  kept <- xy + 0
  mesh <- triangulate(xy)
  P <- mesh$P + 0
  xy[1, 1] <- 99
  expect_identical(mesh$P, P)
  mesh$P[2, 2] <- -1
  expect_identical(xy[-1, ], kept[-1, ])
  # Modified in place by a replacement function, as R code can.
  shift <- function(m) {
    m[, 1] <- m[, 1] + 1
    m
  }
  other <- triangulate(kept)
  before <- other$P[, 1]
  kept <- shift(kept)
  expect_identical(other$P[, 1], before)
})

test_that("1-based edges reach the routine as the same point pairs", {
  # Two crossing diagonals of a square: the one given is the one in the mesh.
  for (diagonal in list(c(1, 3), c(2, 4))) {
    mesh <- triangulate(sq, edges = rbind(diagonal), erase = "none")
    expect_identical(mesh$S, rbind(as.integer(sort(diagonal))))
    both_ends <- rowSums(mesh$T == diagonal[1] | mesh$T == diagonal[2]) == 2
    expect_identical(sum(both_ends), 2L)
  }
  expect_named(
    triangulate(sq, sq_edges, depth_distinct = TRUE, edge_sources = TRUE),
    c(
      "P", "T", "S", "depth", "n_input", "n_crossing", "input_map", "unrefined", "depth_distinct", "edge_sources",
      "n_crossing_fallback", "n_split_fallback"
    )
  )
})

test_that("erase, holes and crossings select what is kept and how crossings end", {
  corners <- rbind(square_ring(0, 0, 4), square_ring(1, 1, 2))
  edges <- rbind(cbind(1:4, c(2:4, 1)), cbind(5:8, c(6:8, 5)))
  expect_equal(mesh_area(triangulate(corners, edges)), 12)
  expect_equal(mesh_area(triangulate(corners, edges, erase = "outer")), 16)
  expect_equal(mesh_area(triangulate(corners, edges, erase = "outer", holes = c(2, 2))), 12)
  expect_equal(mesh_area(triangulate(corners, edges, erase = "none")), 16)

  expect_warning(
    expect_identical(nrow(triangulate(sq, rbind(c(1, 3)))$T), 0L),
    "removed every triangle: the constraint edges enclose no region"
  )
})

test_that("crossing constraint edges are refused in the caller's numbering, resolved or ignored", {
  # The point given twice shifts the engine's own numbering of later points.
  pts <- rbind(sq, sq[1, ])[c(1, 5, 2, 3, 4), ]
  cross <- rbind(c(1, 4), c(3, 5))
  expect_error(
    triangulate(pts, cross),
    paste0(
      "the edge in row 2 of 'edges', from point 3 \\(1, 0\\) to point 5 \\(0, 1\\), crosses ",
      "the edge in row 1 of 'edges', from point 1 \\(0, 0\\) to point 4 \\(1, 1\\)"
    )
  )
  expect_error(
    triangulate(list(sq, sq + 0.5), crossings = "reject"),
    "the edge of ring [12] of 'points', from \\([0-9.]+, [0-9.]+\\) to"
  )
  expect_identical(triangulate(pts, cross, crossings = "resolve", erase = "none")$n_crossing, 1L)
  # Ignoring the crossing lets the later diagonal cut through the earlier.
  ignored <- triangulate(pts, cross, crossings = "ignore", erase = "none")$T
  has_edge <- function(a, b) any(rowSums(ignored == a | ignored == b) == 2)
  expect_true(has_edge(2, 4))
  expect_false(has_edge(1, 3))
})

test_that("refined meshes meet the bounds asked for, and the default stays quiet", {
  for (args in list(
    list(lake, max_area = 20000, min_angle = 30),
    # The later pass can spoil the earlier one's bound; the passes alternate
    # until both hold, in either order.
    list(lake, max_area = 20000, min_angle = 30, angle_first = TRUE),
    list(lake, max_area = 2000, min_angle = 20, angle_first = TRUE),
    list(sq, sq_edges, max_area = 0.01, min_angle = 30, conforming = TRUE)
  )) {
    expect_no_warning(mesh <- do.call(triangulate, args))
    q <- triangle_quality(mesh)
    expect_lte(max(q$area), args$max_area)
    expect_gte(min(q$min_angle), args$min_angle - 1e-9)
  }
})

test_that("an angle above 30 degrees runs only within a vertex budget", {
  expect_error(triangulate(lake, min_angle = 31), "max_new_vertices")
  mesh <- suppressWarnings(triangulate(lake, min_angle = 40, max_new_vertices = 300))
  expect_identical(nrow(mesh$P) - mesh$n_input - mesh$n_crossing, 300L)
  expect_no_error(triangulate(lake, min_angle = 30))
})

test_that("a refinement that stops short warns once, with how many, why and what to change", {
  shortfall <- function(...) {
    warnings <- list()
    mesh <- withCallingHandlers(triangulate(...), trilacer_shortfall = function(w) {
      warnings[[length(warnings) + 1]] <<- w
      invokeRestart("muffleWarning")
    })
    expect_length(warnings, 1)
    expect_null(conditionCall(warnings[[1]]))
    list(mesh = mesh, message = conditionMessage(warnings[[1]]))
  }

  # The budget runs out: the count is checked against the final triangles.
  s <- shortfall(sq, sq_edges, max_area = 0.001, max_new_vertices = 20)
  too_large <- sum(triangle_quality(s$mesh)$area > 0.001)
  expect_gt(too_large, 0)
  expect_match(s$message, sprintf("^%d of %d triangles still fail", too_large, nrow(s$mesh$T)))
  expect_match(s$message, "budget ran out .*max_new_vertices = 20")
  expect_match(s$message, "raise max_new_vertices")

  # A short-edge limit stops it.
  s <- shortfall(sq, sq_edges, max_area = 0.001, min_edge_length = 0.2)
  expect_match(s$message, "min_edge_length = 0.2 stopped")
  expect_match(s$message, "lower min_edge_length")

  # Two constraint edges meet at about 11 degrees: no new vertex can widen it.
  wedge <- cbind(c(0, 10, 10), c(0, 0, 2))
  s <- shortfall(wedge, cbind(1:3, c(2, 3, 1)), min_angle = 25)
  expect_match(s$message, "with an angle below min_angle = 25")
  expect_match(s$message, "sharp input corner")

})

test_that("refinement without a budget stops at a generous safety limit", {
  ring <- list(cbind(c(0, 1, 1, 0), c(0, 0, 1, 1)))
  m <- triangulate(ring, min_angle = 20)
  expect_identical(attr(m, "request")$safety_budget, as.integer(1e6 + 400))
  m <- triangulate(ring, min_angle = 20, max_area = 0.01)
  expect_identical(attr(m, "request")$safety_budget, as.integer(1e6 + 400 + 400))
  expect_identical(attr(triangulate(ring, max_area = 0.01), "request")$safety_budget, as.integer(1e6 + 400 + 400))
  expect_null(attr(triangulate(ring, min_angle = 20, max_new_vertices = 5), "request")$safety_budget)
})

test_that("area refinement towards edges meeting at a near-zero angle stops at the safety limit", {
  skip_on_cran() # a million vertices
  # Three pie slices whose shared point is written a few ulps apart in each:
  # their edges from it meet at angles near zero, and splitting the edges
  # encroached there never ends by itself.
  centre <- c(1 / 3, 2 / 3)
  layer <- list(
    list(rbind(centre, c(0, 0), c(1, 0))),
    list(rbind(centre + c(1e-16, 0), c(1, 0), c(1, 1), c(0, 1))),
    list(rbind(centre + c(0, -1e-16), c(0, 1), c(0, 0)))
  )
  expect_warning(
    m <- triangulate(layer, max_area = 0.01),
    "did not settle within its safety limit of 1001100 vertices", class = "trilacer_shortfall"
  )
  a <- m$P[m$T[, 1], ]; b <- m$P[m$T[, 2], ]; c <- m$P[m$T[, 3], ]
  area <- abs((b[, 1] - a[, 1]) * (c[, 2] - a[, 2]) - (b[, 2] - a[, 2]) * (c[, 1] - a[, 1])) / 2
  expect_equal(sum(area), 1, tolerance = 1e-12)
})

test_that("a crossing rounded outside its quadrilateral is routed through a vertex and counted", {
  # 5-6 crosses 1-2 about 1e-17 from point 1: no new vertex fits there.
  pts <- rbind(
    c(0, 0), c(1, 0), c(0.5, 1), c(0.5, -1),
    c(-0.49558040546197202, -1.4085232211491607), c(0.3469062838233804, 0.98596625480441247)
  )
  for (conforming in c(FALSE, TRUE)) {
    mesh <- triangulate(pts, rbind(c(1, 2), c(5, 6)), crossings = "resolve", erase = "none", conforming = conforming)
    expect_identical(mesh$n_crossing_fallback, 1L)
    # Both edges stay: 1-2 whole, 5-6 as a chain through point 1.
    expect_true(any(mesh$S[, 1] == 1L & mesh$S[, 2] == 2L) || conforming)
    expect_true(all(c(1L, 5L, 6L) %in% mesh$S))
  }
  mesh <- triangulate(pts, rbind(c(1, 2), c(5, 6)), crossings = "resolve", erase = "none")
  expect_identical(mesh$n_crossing, 0L)
  expect_identical(nrow(mesh$P), 6L)
  expect_output(print(mesh), "1 constraint crossings fell too close to a vertex")
  expect_identical(summary(mesh)$counts[["crossing_fallback"]], 1L)
  expect_output(print(summary(mesh)), "routed through the nearest existing vertex")
})

test_that("refinement routes an edge through a vertex beside it when the split point rounds outside", {
  # v lies inside the triangle, closer to side a-b than the rounded midpoint
  # of a-b, which falls beyond v.
  pts <- rbind(
    a = c(35464.373881908978, 37002.09890391089), b = c(351722.47069140238, 932065.46070219867),
    c = c(6e5, 1e5), v = c(193593.4222866557, 484533.77980305481)
  )
  for (conforming in c(FALSE, TRUE)) {
    mesh <- triangulate(pts, rbind(c(1, 2), c(2, 3), c(3, 1)), max_area = 1e12, conforming = conforming)
    expect_gte(mesh$n_split_fallback, 1L)
    expect_identical(mesh$n_crossing_fallback, 0L)
    expect_identical(sum(mesh$unrefined[[1]][["splitVertexInvalid"]]), 0L)
    # Side a-b bends through v: two constraint pieces meet there.
    expect_identical(sum(mesh$S == 4L), 2L)
  }
  expect_output(print(mesh), "1 constraint edges split by refinement")
  expect_identical(summary(mesh)$counts[["split_fallback"]], mesh$n_split_fallback)
})

test_that("refinement settles at sharp input corners, and splitting on stays available", {
  # A slice of a noisy ring closed at the origin: its tips meet at one to four
  # degrees, where refinement that splits on adds hundreds of vertices.
  slice <- rbind(
    c(0.85309986156763395, 0.0017867307844130699), c(0.87441710862599098, 0.0036627712418186098),
    c(0.91455261982829905, 0.0057463792030660798), c(0.98160711050676996, 0.0082236848897442698),
    c(0.84029031003025201, 0.0087998212213910004), c(0.97960058574202002, 0.0123106720291014),
    c(0.988828775737985, 0.0144980257557638), c(0.93202871645859198, 0.015617752545088201),
    c(0.92565833856200397, 0.017450315398435501), c(0.81217909072336103, 0.017012726710517199),
    c(0, 0)
  )
  edges <- cbind(1:11, c(2:11, 1))
  quietly <- function(...) suppressWarnings(triangulate(slice, edges, min_angle = 30, ...))
  settled <- quietly()
  split_on <- quietly(corners = "split")
  expect_identical(quietly(corners = "settle"), settled)
  expect_lt(nrow(settled$P), 60)
  expect_gt(nrow(split_on$P), 4 * nrow(settled$P))

  # The triangles left under the bound are counted, and the warning says
  # that they lie at sharp input corners.
  expect_warning(triangulate(slice, edges, min_angle = 30), class = "trilacer_shortfall")
  msg <- tryCatch(triangulate(slice, edges, min_angle = 30), trilacer_shortfall = conditionMessage)
  q <- triangle_quality(settled)
  too_sharp <- sum(q$min_angle < 30 - 1e-9)
  expect_gt(too_sharp, 0)
  expect_match(msg, sprintf("%d with an angle below min_angle = 30", too_sharp))
  expect_match(msg, "triangles lie at a sharp input corner")
  expect_no_match(msg, "safety limit")

  # The result is still a mesh of the slice: areas sum to the polygon's.
  x <- slice[, 1]
  y <- slice[, 2]
  expect_equal(sum(q$area), abs(sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y)) / 2, tolerance = 1e-12)

  expect_error(triangulate(slice, edges, corners = "smooth"), "'corners' must be one of \"settle\", \"split\"",
    class = "trilacer_input_error"
  )
})

test_that("settling ends on adversarial sharp corners, reports what it leaves, and keeps a valid mesh", {
  ring_edges <- function(n, offset = 0) cbind(offset + seq_len(n), offset + c(seq_len(n)[-1], 1))
  noisy_ring <- function(cx, cy, k, rmin, rmax) {
    t <- seq(0, 2 * pi, length.out = k + 1)[-1]
    r <- stats::runif(k, rmin, rmax)
    cbind(cx + r * cos(t), cy + r * sin(t))
  }
  set.seed(3)
  outer <- noisy_ring(0, 0, 300, 0.8, 1)
  holes <- list(noisy_ring(0.4, 0, 30, 0.08, 0.1), noisy_ring(-0.4, 0, 30, 0.08, 0.1))
  half <- 0.85 * tan(0.5 * pi / 180)
  cases <- list(
    "small noisy ring with noisy holes" = list(
      P = rbind(outer, holes[[1]], holes[[2]]),
      E = rbind(ring_edges(300), ring_edges(30, 300), ring_edges(30, 330)),
      H = rbind(c(0.4, 0), c(-0.4, 0)), a = 3.4e-4
    ),
    "half-degree wedge" = list(
      P = rbind(c(0, 0), c(1, 0), 0.8 * c(cos(pi / 360), sin(pi / 360))), E = ring_edges(3), H = NULL, a = 1e-4
    ),
    "one-degree notch in a square" = list(
      P = rbind(c(0, 0), c(1, 0), c(1, 1), c(0.5 + half, 1), c(0.5, 0.15), c(0.5 - half, 1), c(0, 1)),
      E = ring_edges(7), H = NULL, a = 1e-3
    )
  )
  for (name in names(cases)) {
    d <- cases[[name]]
    msg <- NULL
    mesh <- withCallingHandlers(
      triangulate(d$P, d$E, holes = d$H, max_area = d$a, min_angle = 30),
      trilacer_shortfall = function(w) {
        msg <<- conditionMessage(w)
        invokeRestart("muffleWarning")
      }
    )
    q <- triangle_quality(mesh)
    too_sharp <- sum(q$min_angle < 30 - 1e-9)
    # It settles on its own, far below the safety limit of over a million.
    expect_lt(nrow(mesh$P), 5e4, label = name)
    # What it leaves under the bound (none beside a notch, whose wedge lies
    # outside) is counted in the warning as lying at sharp input corners.
    if (too_sharp == 0) {
      expect_null(msg, info = name)
    } else {
      expect_no_match(msg, "safety limit", info = name)
      expect_match(msg, sprintf("%d with an angle below min_angle = 30", too_sharp), info = name)
      expect_match(msg, "triangles lie at a sharp input corner", info = name)
      expect_no_match(msg, "larger than max_area", info = name)
    }
    # Every input edge is a chain of constraint edges, the triangles cover
    # the domain exactly, and the mesh is constrained Delaunay.
    for (k in seq_len(nrow(d$E))) {
      expect_true(is_chain(mesh$P, mesh$S, d$E[k, 1], d$E[k, 2], tol = 1e-12), info = paste(name, k))
    }
    ring_area <- function(E) {
      abs(sum(d$P[E[, 1], 1] * d$P[E[, 2], 2] - d$P[E[, 2], 1] * d$P[E[, 1], 2])) / 2
    }
    domain <- if (is.null(d$H)) ring_area(d$E) else ring_area(d$E[1:300, ]) - ring_area(d$E[301:330, ]) - ring_area(d$E[331:360, ])
    expect_equal(sum(q$area), domain, tolerance = 1e-9, info = name)
    expect_true(all(q$area <= d$a), info = name)
    expect_true(all(constrained_incircle(mesh$P, mesh$T, mesh$S, rel_tol = 1e-12) <= 0), info = name)
  }
})

test_that("a point outside the domain changes nothing at a sharp corner", {
  # Beyond a notch, or the tip of a neighbouring spike: it lies in the
  # diametral circles of the pieces next to the corner but gets no edge into
  # the domain, so the mesh inside is the same with or without it.
  wedge <- rbind(c(0, 0), c(1, 0), 0.8 * c(cos(pi / 90), sin(pi / 90)))
  edges <- cbind(1:3, c(2:3, 1))
  triangles_of <- function(mesh) {
    key <- apply(mesh$T, 1, function(t) {
      v <- mesh$P[t, ]
      paste(sprintf("%.17g", t(v[order(v[, 1], v[, 2]), ])), collapse = " ")
    })
    sort(key)
  }
  refine <- function(P) suppressWarnings(triangulate(P, edges, max_area = 1e-4, min_angle = 30))
  alone <- triangles_of(refine(wedge))
  outside <- rbind(c(0.01, -0.001), c(0.002, -3e-4), c(0.03, 0.003))
  for (k in seq_len(nrow(outside))) {
    expect_identical(triangles_of(refine(rbind(wedge, outside[k, ]))), alone, info = k)
  }
})
