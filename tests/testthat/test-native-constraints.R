# The native triangulate routine with constraint edges: constrained Delaunay
# triangles, conforming splits, crossing policies, layer depths, removal of
# regions and hole seeds, and the bookkeeping of which input edge each row
# of S stems from.

# RTriangle is the peer for constrained Delaunay triangles (.ci/install-deps
# installs it); without it the test is skipped.
skip_without_rtriangle <- function() {
  skip_on_cran()
  if (!requireNamespace("RTriangle", quietly = TRUE)) {
    skip("RTriangle is not installed (.ci/install-deps installs it from CRAN)")
  }
}

hull_area <- function(P) {
  h <- grDevices::chull(P)
  nxt <- c(h[-1], h[1])
  abs(sum(P[h, 1] * P[nxt, 2] - P[nxt, 1] * P[h, 2])) / 2
}

# Number of pairs of a triangle and a vertex other than its corners with the
# vertex strictly inside the triangle's circumcircle.
circumcircle_intruders <- function(P, tri, rel_tol) {
  t <- rep(seq_len(nrow(tri)), times = nrow(P))
  v <- rep(seq_len(nrow(P)), each = nrow(tri))
  corner <- tri[t, 1] == v | tri[t, 2] == v | tri[t, 3] == v
  sum(incircle(P, tri[t, 1], tri[t, 2], tri[t, 3], v, rel_tol)[!corner] > 0)
}

# The "segment" (or another column) entries of "edge_sources", grouped by the
# S row they belong to, the row named by its two ends.
sources_by_row <- function(res, column = "segment") {
  es <- res$edge_sources
  split(es[[column]], factor(edge_key(res$S[es$edge, 1], res$S[es$edge, 2])))
}

# What "forward" must say for each entry of "edge_sources": whether the
# input segment, as given from -> to (1-based), runs the way its S row does.
expected_forward <- function(res, from, to) {
  es <- res$edge_sources
  k <- es$segment
  row <- res$S[es$edge, , drop = FALSE]
  u <- res$P[to[k], , drop = FALSE] - res$P[from[k], , drop = FALSE]
  d <- res$P[row[, 2], , drop = FALSE] - res$P[row[, 1], , drop = FALSE]
  rowSums(u * d) > 0
}

# n segments between 2n distinct random lattice points, crossing each other
# freely but never through a point, never overlapping and never three at one
# point; also the number of proper crossings of each segment, counted
# exactly on the lattice.
crossing_segments <- function(seed, n = 8) {
  withr::local_seed(seed)
  repeat {
    X <- sample(0:400, 2 * n)
    Y <- sample(0:400, 2 * n)
    a <- seq(1, 2 * n, 2)
    b <- a + 1
    o <- function(i, j, k) sign(orient_xy(X[i], Y[i], X[j], Y[j], X[k], Y[k]))
    pairs <- which(upper.tri(diag(n)), arr.ind = TRUE)
    cross <- mapply(function(i, j) {
      s <- c(o(a[i], b[i], a[j]), o(a[i], b[i], b[j]), o(a[j], b[j], a[i]), o(a[j], b[j], b[i]))
      if (any(s == 0)) NA else s[1] != s[2] && s[3] != s[4]
    }, pairs[, 1], pairs[, 2])
    if (anyNA(cross)) next
    hit <- pairs[cross, , drop = FALSE]
    # Crossing points of all pairs, to rule out three segments meeting.
    xs <- apply(hit, 1, function(p) {
      i <- p[1]
      j <- p[2]
      d <- orient_xy(0, 0, X[b[i]] - X[a[i]], Y[b[i]] - Y[a[i]], X[b[j]] - X[a[j]], Y[b[j]] - Y[a[j]])
      s <- orient_xy(0, 0, X[a[j]] - X[a[i]], Y[a[j]] - Y[a[i]], X[b[j]] - X[a[j]], Y[b[j]] - Y[a[j]]) / d
      round(c(X[a[i]] + s * (X[b[i]] - X[a[i]]), Y[a[i]] + s * (Y[b[i]] - Y[a[i]])), 6)
    })
    if (nrow(hit) < 3 || anyDuplicated(t(xs))) next
    return(list(P = cbind(X, Y, deparse.level = 0) / 1024, S = cbind(a, b, deparse.level = 0),
                crossings = tabulate(c(hit), n)))
  }
}

test_that("random graphs give constrained Delaunay triangles holding every segment", {
  for (seed in 1:8) {
    g <- random_pslg(seed, split = seed %% 2 == 0)
    res <- native_pslg(g)
    info <- paste("seed", seed)
    expect_true(all(signed_areas(res$P, res$T) > 0), info = info)
    expect_equal(sum(signed_areas(res$P, res$T)), hull_area(g$P), info = info)
    expect_identical(res$P, g$P, info = info)
    expect_identical(res$n_crossing, 0L, info = info)
    # A segment through a midpoint vertex is two rows of S, all others one.
    expect_identical(nrow(res$S), nrow(g$S) + nrow(g$P) - 49L, info = info)
    expect_true(all(edge_key(res$S[, 1], res$S[, 2]) %in% mesh_edge_keys(res$T)), info = info)
    on_chain <- vapply(seq_len(nrow(g$S)), function(k) {
      is_chain(res$P, res$S, g$S[k, 1], g$S[k, 2])
    }, TRUE)
    expect_true(all(on_chain), info = info)
    # Exact on the lattice: no far corner strictly inside across a free edge.
    expect_true(all(constrained_incircle(res$P, res$T, res$S) <= 0), info = info)
    # The segments matter: the plain Delaunay triangles differ.
    plain <- native_triangulate(g$P[, 1], g$P[, 2])
    expect_false(identical(canonical_triangles(plain$T), canonical_triangles(res$T)), info = info)
  }
})

test_that("random graphs in general position give the triangles of RTriangle", {
  skip_without_rtriangle()
  for (seed in 11:18) {
    g <- random_pslg(seed, split = seed %% 2 == 1)
    res <- native_pslg(g)
    info <- paste("seed", seed)
    # Every free interior edge is strictly Delaunay, so the answer is unique.
    expect_true(all(constrained_incircle(res$P, res$T, res$S) < 0), info = info)
    # Triangle eats inwards from the hull up to the first segments; the hull
    # edges as extra segments keep the whole hull and change no triangle.
    h <- grDevices::chull(g$P)
    peer <- RTriangle::triangulate(RTriangle::pslg(P = g$P, S = rbind(g$S, cbind(h, c(h[-1], h[1])))))
    expect_identical(nrow(peer$P), nrow(g$P), info = info) # no Steiner points
    expect_identical(canonical_triangles(res$T), canonical_triangles(peer$T), info = info)
  }
})

test_that("conforming splits segments until the whole mesh is Delaunay", {
  for (seed in 1:4) {
    g <- random_pslg(seed, split = seed %% 2 == 0)
    res <- native_pslg(g, conforming = TRUE)
    info <- paste("seed", seed)
    n <- nrow(g$P)
    added <- nrow(res$P) - n
    expect_gt(added, 0)
    expect_identical(res$n_crossing, added, info = info)
    expect_identical(res$P[seq_len(n), ], g$P, info = info)
    expect_true(all(signed_areas(res$P, res$T) > 0), info = info)
    expect_equal(sum(signed_areas(res$P, res$T)), hull_area(g$P), info = info)
    expect_true(all(edge_key(res$S[, 1], res$S[, 2]) %in% mesh_edge_keys(res$T)), info = info)
    on_chain <- vapply(seq_len(nrow(g$S)), function(k) {
      is_chain(res$P, res$S, g$S[k, 1], g$S[k, 2], tol = 1e-12)
    }, TRUE)
    expect_true(all(on_chain), info = info)
    # Delaunay across S rows too, checked against every vertex.
    expect_identical(circumcircle_intruders(res$P, res$T, 1e-12), 0L, info = info)
  }
})

test_that("an edge through a vertex is split there, and each piece knows its direction", {
  # V = point 3 lies on A-B; the short edge U-W crosses A-V, so the walk
  # from A meets V only after crossing it.
  P <- cbind(c(0, 8, 5, 2, 2, 4, 4), c(0, 0, 0, 0.5, -0.5, 3, -3))
  for (conforming in c(FALSE, TRUE)) {
    for (ends in list(c(0L, 1L), c(1L, 0L))) {
      res <- native_triangulate(P[, 1], P[, 2], ends[1], ends[2],
                                conforming = conforming, sources = TRUE)
      info <- paste("conforming", conforming, "from", ends[1])
      expect_identical(res$n_crossing, nrow(res$P) - nrow(P), info = info)
      if (!conforming) expect_identical(res$n_crossing, 0L, info = info)
      expect_false("1 2" %in% edge_key(res$S[, 1], res$S[, 2]), info = info)
      expect_true(is_chain(res$P, res$S, 1, 3), info = info)
      expect_true(is_chain(res$P, res$S, 3, 2), info = info)
      es <- res$edge_sources
      expect_identical(es$edge, seq_len(nrow(res$S)), info = info)
      expect_identical(es$segment, rep(1L, nrow(res$S)), info = info)
      # Forward when the row, lower row of P first, runs as the edge is given.
      along <- res$P[res$S[, 2], 1] - res$P[res$S[, 1], 1]
      given <- if (ends[1] == 0L) 1 else -1
      expect_identical(es$forward, along * given > 0, info = info)
    }
  }
  res <- native_triangulate(P[, 1], P[, 2], 0L, 1L)
  expect_setequal(edge_key(res$S[, 1], res$S[, 2]), c("1 3", "2 3"))
})

test_that("overlapping, repeated and reversed edges share rows and list every source", {
  line <- cbind(c(0, 1, 2, 3, 1.5, 1.5), c(0, 0, 0, 0, 1, -1))
  sq <- cbind(c(0, 2, 2, 0), c(0, 0, 2, 2))
  cases <- list(
    # Collinear 0-2 and 1-3 share the piece 1-2 (rows 2 and 3 of P).
    overlap = list(P = line, from = c(0L, 1L), to = c(2L, 3L),
                   sources = list("1 2" = 1L, "2 3" = 1:2, "3 4" = 2L),
                   forward = list("1 2" = TRUE, "2 3" = c(TRUE, TRUE), "3 4" = TRUE)),
    twice = list(P = sq, from = c(0L, 1L, 2L, 3L, 2L), to = c(1L, 2L, 3L, 0L, 3L),
                 sources = list("1 2" = 1L, "2 3" = 2L, "3 4" = c(3L, 5L), "1 4" = 4L),
                 forward = list("1 2" = TRUE, "2 3" = TRUE, "3 4" = c(TRUE, TRUE), "1 4" = FALSE)),
    both_ways = list(P = sq, from = c(0L, 1L), to = c(1L, 0L),
                     sources = list("1 2" = 1:2), forward = list("1 2" = c(TRUE, FALSE)))
  )
  for (nm in names(cases)) {
    case <- cases[[nm]]
    res <- native_triangulate(case$P[, 1], case$P[, 2], case$from, case$to,
                              distinct = TRUE, sources = TRUE)
    keys <- names(case$sources)
    expect_setequal(edge_key(res$S[, 1], res$S[, 2]), keys)
    expect_identical(sources_by_row(res)[keys], case$sources, info = nm)
    expect_identical(sources_by_row(res, "forward")[keys], case$forward, info = nm)
    expect_true(all(edge_key(res$S[, 1], res$S[, 2]) %in% mesh_edge_keys(res$T)), info = nm)
  }
  # Counted once, the twice-given edge is an ordinary boundary of the square.
  res <- native_triangulate(sq[, 1], sq[, 2], c(0L, 1L, 2L, 3L, 2L), c(1L, 2L, 3L, 0L, 3L),
                            distinct = TRUE)
  expect_identical(res$depth_distinct, rep(1L, nrow(res$T)))
})

test_that("the optional elements come last, in a fixed order and with their types", {
  sq <- cbind(c(0, 2, 2, 0), c(0, 0, 2, 2))
  base <- c("P", "T", "S", "depth", "n_input", "n_crossing", "input_map", "unrefined")
  for (distinct in c(FALSE, TRUE)) {
    for (sources in c(FALSE, TRUE)) {
      res <- native_triangulate(sq[, 1], sq[, 2], 0:3, c(1:3, 0L),
                                distinct = distinct, sources = sources)
      expected <- c(base, if (distinct) "depth_distinct", if (sources) "edge_sources")
      expect_named(res, expected)
      if (distinct) expect_identical(res$depth_distinct, rep(1L, nrow(res$T)))
      if (sources) {
        expect_named(res$edge_sources, c("edge", "segment", "forward"))
        expect_type(res$edge_sources$edge, "integer")
        expect_type(res$edge_sources$segment, "integer")
        expect_type(res$edge_sources$forward, "logical")
      }
    }
  }
  none <- native_triangulate(sq[, 1], sq[, 2], sources = TRUE)
  expect_identical(none$edge_sources, list(edge = integer(), segment = integer(), forward = logical()))
})

test_that("layer depths and erase modes follow nested squares, counting overlaps", {
  # Outer square 0..4 (given `times` times), inner square 1..3, a point in
  # the ring, one in the inner square and one outside the outer square that
  # widens the hull by a triangle of area 4.
  P <- cbind(c(0, 4, 4, 0, 1, 3, 3, 1, 0.5, 2, 6), c(0, 0, 4, 4, 1, 1, 3, 3, 2, 2.5, 2))
  outer <- cbind(0:3, c(1:3, 0L))
  inner <- outer + 4L
  cases <- expand.grid(times = 1:2, erase = c(0L, 1L, 2L))
  # Kept area: the hull for 0, the outer square for 1; for
  # 2 the odd depths, i.e. the ring (depth 1) once, the inner square (depth 3)
  # when the outer square counts twice.
  cases$area <- ifelse(cases$erase == 1L, 16,
                       ifelse(cases$erase == 2L, ifelse(cases$times == 1, 12, 4), 20))
  for (i in seq_len(nrow(cases))) {
    times <- cases$times[i]
    edges <- rbind(outer[rep(1:4, times), ], inner)
    res <- native_triangulate(P[, 1], P[, 2], edges[, 1], edges[, 2],
                              erase = cases$erase[i], distinct = TRUE)
    info <- paste("times", times, "erase", cases$erase[i])
    expect_equal(sum(signed_areas(res$P, res$T)), cases$area[i], info = info)
    cx <- (res$P[res$T[, 1], 1] + res$P[res$T[, 2], 1] + res$P[res$T[, 3], 1]) / 3
    cy <- (res$P[res$T[, 1], 2] + res$P[res$T[, 2], 2] + res$P[res$T[, 3], 2]) / 3
    in_outer <- cx > 0 & cx < 4 & cy > 0 & cy < 4
    in_inner <- cx > 1 & cx < 3 & cy > 1 & cy < 3
    expect_identical(res$depth, as.integer(times * in_outer + in_inner), info = info)
    expect_identical(res$depth_distinct, as.integer(in_outer + in_inner), info = info)
  }
  # Unknown codes are refused, not read as a default.
  for (code in c(3L, -1L)) {
    expect_error(native_triangulate(P[, 1], P[, 2], outer[, 1], outer[, 2], erase = code),
                 sprintf("'eraseMode' must be 0 (none), 1 (outer) or 2 (outer and holes), not %d", code),
                 fixed = TRUE)
  }
})

test_that("a hole seed removes exactly its closed region, or nothing", {
  # Inner square 1..3 closed by constraints; the outer square 0..4 is not,
  # so the ring is open to the outside.
  P <- cbind(c(0, 4, 4, 0, 1, 3, 3, 1), c(0, 0, 4, 4, 1, 1, 3, 3))
  inner <- cbind(4:7, c(5:7, 4L))
  cases <- list(
    # The centre lies on the inner square's diagonal, whichever it is.
    on_edge = list(x = 2, y = 2, area = 12),
    inside = list(x = 1.5, y = 2.5, area = 12),
    twice_in_one_region = list(x = c(1.5, 2.5), y = c(2.5, 1.2), area = 12),
    open_region = list(x = 0.5, y = 0.5, area = 16),
    outside_hull = list(x = 9, y = 2, area = 16),
    on_hull_vertex = list(x = 0, y = 0, area = 16)
  )
  for (nm in names(cases)) {
    case <- cases[[nm]]
    res <- native_triangulate(P[, 1], P[, 2], inner[, 1], inner[, 2],
                              hole_x = case$x, hole_y = case$y)
    expect_equal(sum(signed_areas(res$P, res$T)), case$area, info = nm)
    expect_length(res$depth, nrow(res$T))
  }
})

test_that("crossing constraints are rejected, resolved or ignored as asked", {
  x <- c(0, 2, 2, 0)
  y <- c(0, 0, 2, 2)
  message <- paste0("Intersecting constraint edges detected: (1, 3) intersects (0, 2)\n",
                    "in 'insertEdgeIteration' at Trilace/Triangulation:640")
  expect_error(native_triangulate(x, y, 0:1, 2:3, crossing = 0L), message, fixed = TRUE)
  for (mode in c(7L, -1L)) {
    expect_error(native_triangulate(x, y, 0:1, 2:3, crossing = mode),
                 sprintf("'crossingMode' must be 0 (reject), 1 (resolve) or 2 (ignore), not %d", mode),
                 fixed = TRUE)
  }
  # Conforming splits 0-2 at its midpoint first; the crossing is elsewhere.
  expect_error(native_triangulate(c(0, 3, 2, 0), c(0, 0, 2, 1), 0:1, 2:3, conforming = TRUE),
               sub("insertEdgeIteration' at Trilace/Triangulation:640",
                   "conformToEdgeIteration' at Trilace/Triangulation:847", message, fixed = TRUE),
               fixed = TRUE)

  res <- native_triangulate(x, y, 0:1, 2:3, crossing = 1L, sources = TRUE)
  expect_identical(res$n_crossing, 1L)
  expect_identical(res$P[5, ], c(1, 1))
  expect_identical(nrow(res$S), 4L)
  expect_true(all(rowSums(res$S == 5L) == 1L))
  expect_identical(res$edge_sources$edge, 1:4)
  # Rows through point 1 or 3 are halves of segment 1, the others of 2.
  expect_identical(res$edge_sources$segment,
                   ifelse(rowSums(res$S == 1L | res$S == 3L) > 0, 1L, 2L))
  expect_identical(sort(res$edge_sources$segment), c(1L, 1L, 2L, 2L))

  res <- native_triangulate(x, y, 0:1, 2:3, crossing = 2L)
  expect_identical(res$n_crossing, 0L)
  expect_setequal(edge_key(res$S[, 1], res$S[, 2]), c("1 3", "2 4"))
  # The later edge is in the mesh, the earlier one was retriangulated away.
  expect_true("2 4" %in% mesh_edge_keys(res$T))
  expect_false("1 3" %in% mesh_edge_keys(res$T))
})

test_that("conforming with crossings ignored lets the later edge through", {
  # Two conformed edges that cross used to split each other in turn, each
  # midpoint flipping the other edge away, until two midpoints coincided.
  crosses <- function(P, a, b, c, d) {
    o <- function(p, q, r) sign(orient_xy(P[p, 1], P[p, 2], P[q, 1], P[q, 2], P[r, 1], P[r, 2]))
    o(a, b, c) * o(a, b, d) < 0 & o(c, d, a) * o(c, d, b) < 0
  }
  for (seed in 1:4) {
    g <- crossing_segments(seed)
    res <- native_triangulate(g$P[, 1], g$P[, 2], g$S[, 1] - 1L, g$S[, 2] - 1L,
                              conforming = TRUE, crossing = 2L)
    expect_true(all(signed_areas(res$P, res$T) > 0), info = seed)
    in_mesh <- edge_key(res$S[, 1], res$S[, 2]) %in% mesh_edge_keys(res$T)
    expect_true(any(!in_mesh), info = seed)
    # A listed edge that left the mesh gave way to a later one crossing it
    # (which may in turn have given way to another).
    for (k in which(!in_mesh)) {
      expect_true(any(crosses(res$P, res$S[k, 1], res$S[k, 2], res$S[, 1], res$S[, 2])),
                  info = paste(seed, k))
    }
    # Every input edge that nothing crosses is there from end to end.
    for (k in seq_len(nrow(g$S))) {
      crossed <- any(crosses(g$P, g$S[k, 1], g$S[k, 2], g$S[-k, 1], g$S[-k, 2]))
      if (!crossed) {
        expect_true(is_chain(res$P, res$S[in_mesh, , drop = FALSE], g$S[k, 1], g$S[k, 2], tol = 1e-12),
                    info = paste(seed, k))
      }
    }
  }
})

test_that("resolving random crossings adds one vertex per crossing", {
  for (seed in 1:6) {
    g <- crossing_segments(seed)
    # Every other segment is given from its higher-numbered point.
    flip <- seq_len(nrow(g$S)) %% 2 == 0
    from <- ifelse(flip, g$S[, 2], g$S[, 1])
    to <- ifelse(flip, g$S[, 1], g$S[, 2])
    for (conforming in c(FALSE, TRUE)) {
      res <- native_triangulate(g$P[, 1], g$P[, 2], from - 1L, to - 1L, crossing = 1L,
                                conforming = conforming, sources = TRUE)
      info <- paste("seed", seed, "conforming", conforming)
      n_cross <- sum(g$crossings) / 2
      if (conforming) {
        expect_gte(res$n_crossing, n_cross)
      } else {
        expect_identical(res$n_crossing, as.integer(n_cross), info = info)
        expect_true(all(constrained_incircle(res$P, res$T, res$S, 1e-12) <= 0), info = info)
        # Each segment is one piece more than it has crossings.
        expect_identical(tabulate(res$edge_sources$segment, nrow(g$S)),
                         as.integer(g$crossings + 1), info = info)
      }
      expect_identical(nrow(res$P), nrow(g$P) + res$n_crossing, info = info)
      expect_true(all(signed_areas(res$P, res$T) > 0), info = info)
      expect_true(all(edge_key(res$S[, 1], res$S[, 2]) %in% mesh_edge_keys(res$T)), info = info)
      on_chain <- vapply(seq_len(nrow(g$S)), function(k) {
        is_chain(res$P, res$S, g$S[k, 1], g$S[k, 2], tol = 1e-12)
      }, TRUE)
      expect_true(all(on_chain), info = info)
      expect_identical(sort(unique(res$edge_sources$edge)), seq_len(nrow(res$S)), info = info)
      expect_identical(res$edge_sources$forward, expected_forward(res, from, to), info = info)
    }
  }
})
