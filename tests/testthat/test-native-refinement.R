# Refinement by the native triangulate routine: area and angle bounds on the
# kept domain, constrained Delaunay triangles and intact constraints after
# refinement, the vertex budget, the "unrefined" counts and the removed
# regions that refinement must leave empty.

# Smallest interior angle of each triangle, in degrees.
min_angles <- function(P, tri) {
  side <- function(i, j) {
    sqrt((P[tri[, i], 1] - P[tri[, j], 1])^2 + (P[tri[, i], 2] - P[tri[, j], 2])^2)
  }
  a <- side(2, 3)
  b <- side(3, 1)
  c <- side(1, 2)
  angle <- function(opposite, s1, s2) acos(pmin(1, (s1^2 + s2^2 - opposite^2) / (2 * s1 * s2)))
  pmin(angle(a, b, c), angle(b, c, a), angle(c, a, b)) * 180 / pi
}

# Whether each triangle's smallest angle lies between two rows of S.
smallest_corner_fixed <- function(P, tri, S) {
  fixed <- edge_key(S[, 1], S[, 2])
  len2 <- function(i, j) (P[tri[, i], 1] - P[tri[, j], 1])^2 + (P[tri[, i], 2] - P[tri[, j], 2])^2
  opposite <- cbind(len2(2, 3), len2(3, 1), len2(1, 2))
  corner <- max.col(-opposite, ties.method = "first")
  v <- tri[cbind(seq_len(nrow(tri)), corner)]
  n <- tri[cbind(seq_len(nrow(tri)), corner %% 3 + 1)]
  p <- tri[cbind(seq_len(nrow(tri)), (corner + 1) %% 3 + 1)]
  edge_key(v, n) %in% fixed & edge_key(v, p) %in% fixed
}

# Whether rows of S form one simple path from vertex a to vertex b, every
# vertex within |orientation| <= tol * length^2 of the segment a-b. The path
# is followed by its links, not sorted along the line, so vertices packed
# closer than rounding can order them still check out.
is_path_on_segment <- function(P, rows, a, b, tol) {
  deg <- table(c(rows))
  ends <- names(deg)[deg == 1]
  walk <- a
  left <- rows
  while (nrow(left) > 0) {
    hit <- which(left[, 1] == walk[length(walk)] | left[, 2] == walk[length(walk)])
    if (length(hit) != 1) return(FALSE)
    walk <- c(walk, setdiff(left[hit, ], walk[length(walk)]))
    left <- left[-hit, , drop = FALSE]
  }
  o <- orient_xy(P[a, 1], P[a, 2], P[b, 1], P[b, 2], P[walk, 1], P[walk, 2])
  setequal(ends, c(a, b)) && all(deg <= 2) && walk[length(walk)] == b &&
    !anyDuplicated(walk) && all(abs(o) <= tol * sum((P[b, ] - P[a, ])^2))
}

six_counts <- c("shortEdgeTriangles", "circumcenterOutside", "circumcenterOnVertex",
                "sharpFixedCorner", "shortEdges", "splitVertexInvalid")

ring <- function(first, n) cbind(first + seq_len(n) - 1L, first + c(seq_len(n - 1), 0L))

# Domains with the erase mode and hole seeds that cut them out of the hull,
# their area and a test for points of the closed domain.
refinement_domains <- function() {
  unit <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
  holed <- cbind(c(0, 3, 3, 0, 1, 2, 2, 1), c(0, 0, 3, 3, 1, 1, 2, 2))
  in_holed <- function(x, y) x >= 0 & x <= 3 & y >= 0 & y <= 3 & !(x > 1 & x < 2 & y > 1 & y < 2)
  g <- random_pslg(3, min_sep = 60)
  n <- nrow(g$P)
  lo <- -48 / 1024
  hi <- 500 / 1024
  framed <- list(P = rbind(g$P, cbind(c(lo, hi, hi, lo), c(lo, lo, hi, hi))),
                 S = rbind(g$S, ring(n + 1L, 4)))
  list(
    unit_square = list(g = list(P = unit, S = ring(1L, 4)), erase = 1L, area = 1, max_area = 0.01,
                       inside = function(x, y) x >= 0 & x <= 1 & y >= 0 & y <= 1),
    square_hole = list(g = list(P = holed, S = rbind(ring(1L, 4), ring(5L, 4))), erase = 2L,
                       area = 8, max_area = 0.05, inside = in_holed),
    seeded_hole = list(g = list(P = holed, S = rbind(ring(1L, 4), ring(5L, 4))), erase = 1L,
                       hole = c(1.5, 1.5), area = 8, max_area = 0.05, inside = in_holed),
    l_shape = list(g = list(P = cbind(c(0, 2, 2, 1, 1, 0), c(0, 0, 1, 1, 2, 2)), S = ring(1L, 6)),
                   erase = 1L, area = 3, max_area = 0.02,
                   inside = function(x, y) x >= 0 & x <= 2 & y >= 0 & y <= 2 & !(x > 1 & y > 1)),
    random_graph = list(g = framed, erase = 1L, area = (hi - lo)^2, max_area = 0.002,
                        inside = function(x, y) x >= lo & x <= hi & y >= lo & y <= hi)
  )
}

refine_domain <- function(d, ...) {
  native_pslg(d$g, erase = d$erase, hole_x = d$hole[1], hole_y = d$hole[2], sources = TRUE, ...)
}

test_that("refined meshes meet their bounds on the kept domain and keep every constraint", {
  domains <- refinement_domains()
  bounds <- data.frame(area = c(TRUE, FALSE, FALSE, TRUE), angle = c(0, 20, 30, 25))
  for (dn in names(domains)) {
    d <- domains[[dn]]
    for (i in seq_len(nrow(bounds))) {
      max_area <- if (bounds$area[i]) d$max_area else 0
      angle <- bounds$angle[i]
      res <- refine_domain(d, max_area = max_area, min_angle = angle)
      info <- paste(dn, max_area, angle)
      P <- res$P
      n <- nrow(d$g$P)
      areas <- signed_areas(P, res$T)
      expect_true(all(areas > 0), info = info)
      expect_equal(sum(areas), d$area, info = info)
      expect_identical(P[seq_len(n), ], d$g$P, info = info)
      if (max_area > 0) {
        expect_gt(nrow(P), n)
        expect_lte(max(areas), max_area)
      }
      # R's angles differ from the engine's arc sine in the last bits only.
      if (angle > 0) expect_gte(min(min_angles(P, res$T)), angle - 1e-9)
      for (pass in res$unrefined) expect_identical(unname(pass), integer(6), info = info)
      # No vertex outside the kept domain, none strictly inside a removed hole.
      expect_true(all(d$inside(P[, 1], P[, 2])), info = info)
      # Constrained Delaunay, within rounding of the computed coordinates.
      expect_true(all(constrained_incircle(P, res$T, res$S, 1e-12) <= 0), info = info)
      expect_true(all(edge_key(res$S[, 1], res$S[, 2]) %in% mesh_edge_keys(res$T)), info = info)
      # The S rows that name a segment in "edge_sources" run along it from
      # end to end, and every row names one segment.
      seg <- d$g$S
      es <- res$edge_sources
      for (k in seq_len(nrow(seg))) {
        rows <- res$S[es$edge[es$segment == k], , drop = FALSE]
        expect_true(is_path_on_segment(P, rows, seg[k, 1], seg[k, 2], 1e-12), info = info)
      }
      expect_identical(es$edge, seq_len(nrow(res$S)), info = info)
    }
  }
})

test_that("each pass adds at most its budget of vertices", {
  unit <- list(P = cbind(c(0, 1, 1, 0), c(0, 0, 1, 1)), S = ring(1L, 4))
  unlimited <- native_pslg(unit, max_area = 0.001, erase = 1L)
  needed <- nrow(unlimited$P) - 4L
  expect_gt(needed, 100)
  for (k in c(0L, 1L, 5L, 60L)) {
    one <- native_pslg(unit, max_area = 0.001, erase = 1L, budget = k)
    expect_identical(nrow(one$P) - 4L, k)
    two <- native_pslg(unit, max_area = 0.001, min_angle = 25, erase = 1L, budget = k)
    expect_lte(nrow(two$P) - 4L, 2L * k)
    expect_equal(sum(signed_areas(two$P, two$T)), 1)
  }
  none <- native_pslg(unit, max_area = 0.001, min_angle = 25, erase = 1L, budget = 0L)
  plain <- native_pslg(unit, erase = 1L)
  expect_identical(none[c("P", "T", "S")], plain[c("P", "T", "S")])
})

test_that("\"unrefined\" has one six-count vector per pass, in the order they ran", {
  unit <- list(P = cbind(c(0, 1, 1, 0), c(0, 0, 1, 1)), S = ring(1L, 4))
  cases <- list(
    list(area = 0.05, angle = 0, first = FALSE, names = "area"),
    list(area = 0, angle = 25, first = TRUE, names = "angle"),
    list(area = 0.05, angle = 25, first = FALSE, names = c("area", "angle")),
    list(area = 0.05, angle = 25, first = TRUE, names = c("angle", "area")),
    list(area = -1, angle = 0, first = TRUE, names = character())
  )
  for (case in cases) {
    res <- native_pslg(unit, erase = 1L, max_area = case$area, min_angle = case$angle,
                       angle_first = case$first)
    expect_identical(as.character(names(res$unrefined)), case$names)
    for (counts in res$unrefined) {
      expect_type(counts, "integer")
      expect_named(counts, six_counts)
    }
  }
})

test_that("a minimum edge length stops splitting and counts what it left", {
  # The fixed edge from point 5 to 6 (length 0.1) is encroached by point 7
  # from the start; the square's triangles want to be smaller than 0.01.
  g <- list(P = cbind(c(0, 1, 1, 0, 0.45, 0.55, 0.5), c(0, 0, 1, 1, 0.5, 0.5, 0.52)),
            S = rbind(ring(1L, 4), c(5L, 6L)))
  res <- native_pslg(g, max_area = 0.01, erase = 1L, min_edge_length = 0.2)
  counts <- res$unrefined$area
  expect_gt(counts[["shortEdges"]], 0)
  expect_gt(counts[["shortEdgeTriangles"]], 0)
  expect_true("5 6" %in% edge_key(res$S[, 1], res$S[, 2]))
  # Every triangle still too large was left for its short edge.
  P <- res$P
  tri <- res$T
  len <- function(i, j) sqrt((P[tri[, i], 1] - P[tri[, j], 1])^2 + (P[tri[, i], 2] - P[tri[, j], 2])^2)
  shortest <- pmin(len(1, 2), len(2, 3), len(3, 1))
  big <- signed_areas(P, tri) > 0.01
  expect_true(any(big))
  expect_true(all(shortest[big] <= 0.2))
  # Without the limit the edge is split and every triangle meets the bound.
  res <- native_pslg(g, max_area = 0.01, erase = 1L)
  expect_false("5 6" %in% edge_key(res$S[, 1], res$S[, 2]))
  expect_identical(unname(res$unrefined$area), integer(6))
})

test_that("angles pinned between two constraints are counted, not refined", {
  th <- 10 * pi / 180
  wedge <- list(P = cbind(c(0, 1, cos(th)), c(0, 0, sin(th))), S = ring(1L, 3))
  graphs <- c(list(wedge = wedge), lapply(setNames(1:4, paste0("graph", 1:4)), function(seed) {
    g <- random_pslg(seed, min_sep = 10)
    n <- nrow(g$P)
    list(P = rbind(g$P, cbind(c(-0.05, 0.5, 0.5, -0.05), c(-0.05, -0.05, 0.5, 0.5))),
         S = rbind(g$S, ring(n + 1L, 4)))
  }))
  for (nm in names(graphs)) {
    for (first in c(FALSE, TRUE)) {
      res <- native_pslg(graphs[[nm]], erase = 1L, min_angle = 20, max_area = 0.01,
                         angle_first = first)
      info <- paste(nm, first)
      sharp <- min_angles(res$P, res$T) < 20
      pinned <- smallest_corner_fixed(res$P, res$T, res$S)
      expect_true(all(pinned[sharp]), info = info)
      expect_identical(res$unrefined$angle[["sharpFixedCorner"]], sum(sharp), info = info)
      expect_identical(res$unrefined$area[["sharpFixedCorner"]], 0L, info = info)
      if (nm == "wedge") expect_identical(sum(sharp), 1L)
    }
  }
  # With no budget nothing is refined, and the pinned corner is still counted.
  res <- native_pslg(wedge, erase = 1L, min_angle = 20, budget = 0L)
  expect_identical(nrow(res$T), 1L)
  expect_identical(unname(res$unrefined$angle), c(0L, 0L, 0L, 1L, 0L, 0L))
})

test_that("a rejected circumcentre on or next to a constraint is not closed in on by halving", {
  # Small grid inputs where a circumcentre lands exactly or within rounding
  # on a constraint edge or at one of its ends. Halving the edge towards it
  # used to pile dozens of vertices into a speck a few units in the last
  # place across, and at 30 degrees never ended.
  sq <- rbind(c(0, 0), c(4, 0), c(4, 4), c(0, 4), c(1, 1), c(3, 1), c(3, 3), c(1, 3))
  cases <- list(
    two_edges = list(P = cbind(c(4, 1, 4, 3, 1), c(1, 1, 2, 1, 4)), S = rbind(c(2, 5), c(4, 5)),
                     max_area = 0.2, min_angle = 0),
    wedge = list(P = cbind(c(3, 2, 0, 2, 0, 0), c(1, 0, 0, 2, 1, 2)), S = rbind(c(3, 4), c(2, 6), c(4, 6)),
                 max_area = 0.05, min_angle = 25),
    two_chords = list(P = cbind(c(1, 2, 3, 3, 2, 0), c(1, 3, 3, 4, 4, 4)), S = rbind(c(3, 6), c(2, 5)),
                      max_area = 1, min_angle = 20),
    nested_squares = list(P = sq, S = rbind(ring(1L, 4), ring(5L, 4), c(1, 3)),
                          max_area = 0.05, min_angle = 30)
  )
  for (nm in names(cases)) {
    g <- cases[[nm]]
    res <- native_triangulate(g$P[, 1], g$P[, 2], g$S[, 1] - 1L, g$S[, 2] - 1L,
                              max_area = g$max_area, min_angle = g$min_angle, crossing = 1L)
    piece <- sqrt(rowSums((res$P[res$S[, 1], , drop = FALSE] - res$P[res$S[, 2], , drop = FALSE])^2))
    expect_gt(min(piece), 0.05, label = nm)
    expect_lt(nrow(res$P), 1000L, label = nm)
  }
  # The nested squares have no corner under 45 degrees: 30 is met everywhere.
  expect_gte(min(min_angles(res$P, res$T)), 30 - 1e-9)
})
