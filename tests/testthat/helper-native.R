# Calls the native triangulate routine with neutral defaults, so tests name
# only the arguments they are about.
native_triangulate <- function(x, y, from = integer(), to = integer(),
                               max_area = 0, min_angle = 0, budget = -1L,
                               min_edge_length = 0, conforming = FALSE,
                               erase = 0L, crossing = 0L, angle_first = FALSE,
                               distinct = FALSE, sources = FALSE,
                               hole_x = double(), hole_y = double()) {
  trilacer:::trilace_triangulate_cpp(
    as.double(x), as.double(y), as.integer(from), as.integer(to),
    max_area, min_angle, budget, min_edge_length, conforming, erase, crossing,
    angle_first, distinct, sources, as.double(hole_x), as.double(hole_y)
  )
}

# Canonical form of a triangle set: corners sorted within each row, rows
# sorted, so triangulations from any source compare with identical().
canonical_triangles <- function(tri) {
  tri <- matrix(as.integer(tri), ncol = 3)
  if (nrow(tri) == 0) return(tri)
  tri <- t(apply(tri, 1, sort))
  tri[do.call(order, as.data.frame(tri)), , drop = FALSE]
}

signed_areas <- function(P, tri) {
  a <- P[tri[, 1], , drop = FALSE]
  b <- P[tri[, 2], , drop = FALSE]
  c <- P[tri[, 3], , drop = FALSE]
  0.5 * ((b[, 1] - a[, 1]) * (c[, 2] - a[, 2]) - (c[, 1] - a[, 1]) * (b[, 2] - a[, 2]))
}

# Orientation of (a, b, c); exact for coordinates on a 1/1024 lattice below 1.
orient_xy <- function(ax, ay, bx, by, cx, cy) (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)

# A random planar straight-line graph: a perturbed nx-by-ny grid on the
# 1/1024 lattice, all coordinates below 0.5, so orientation and in-circle
# determinants of its points are exact in doubles. Up to n_seg segments join
# points at most `reach` grid steps apart; they never cross, no point lies on
# one, and segments sharing an end meet at min_sep degrees or more. With
# split = TRUE, every third segment whose midpoint is on the lattice gets it
# as an extra point, so that segment passes exactly through a vertex.
# Returns points P and 1-based segments S.
random_pslg <- function(seed, nx = 7, ny = 7, n_seg = 20, reach = 3,
                        min_sep = 0, split = FALSE) {
  withr::local_seed(seed)
  g <- expand.grid(i = seq_len(nx) - 1, j = seq_len(ny) - 1)
  X <- 64 * g$i + sample(-20:20, nrow(g), TRUE)
  Y <- 64 * g$j + sample(-20:20, nrow(g), TRUE)
  S <- matrix(0L, 0, 2)
  for (attempt in seq_len(50 * n_seg)) {
    if (nrow(S) == n_seg) break
    a <- sample(nrow(g), 1)
    near <- which(abs(g$i - g$i[a]) <= reach & abs(g$j - g$j[a]) <= reach)
    b <- near[sample(length(near), 1)]
    if (a == b || any(S[, 1] == min(a, b) & S[, 2] == max(a, b))) next
    o <- orient_xy(X[a], Y[a], X[b], Y[b], X, Y)
    between <- (X - X[a]) * (X - X[b]) + (Y - Y[a]) * (Y - Y[b]) <= 0
    if (any(o == 0 & between & seq_along(X) != a & seq_along(X) != b)) next
    p <- S[, 1]
    q <- S[, 2]
    apart <- p != a & p != b & q != a & q != b
    straddles <- orient_xy(X[a], Y[a], X[b], Y[b], X[p], Y[p]) *
      orient_xy(X[a], Y[a], X[b], Y[b], X[q], Y[q]) < 0 &
      orient_xy(X[p], Y[p], X[q], Y[q], X[a], Y[a]) *
        orient_xy(X[p], Y[p], X[q], Y[q], X[b], Y[b]) < 0
    if (any(apart & straddles)) next
    if (min_sep > 0 && any(segment_angles_at(X, Y, S, a, b) < min_sep)) next
    S <- rbind(S, c(min(a, b), max(a, b)))
  }
  if (split) {
    even <- (X[S[, 1]] + X[S[, 2]]) %% 2 == 0 & (Y[S[, 1]] + Y[S[, 2]]) %% 2 == 0
    pick <- which(even)
    pick <- pick[seq_along(pick) %% 3 == 1]
    X <- c(X, (X[S[pick, 1]] + X[S[pick, 2]]) / 2)
    Y <- c(Y, (Y[S[pick, 1]] + Y[S[pick, 2]]) / 2)
  }
  list(P = cbind(X, Y, deparse.level = 0) / 1024, S = unname(S))
}

# Angles in degrees between a new segment a-b and the segments of S that
# share an end with it.
segment_angles_at <- function(X, Y, S, a, b) {
  unlist(lapply(c(a, b), function(v) {
    w <- if (v == a) b else a
    other <- c(S[S[, 1] == v, 2], S[S[, 2] == v, 1])
    ux <- X[w] - X[v]
    uy <- Y[w] - Y[v]
    vx <- X[other] - X[v]
    vy <- Y[other] - Y[v]
    cosine <- (ux * vx + uy * vy) / sqrt((ux^2 + uy^2) * (vx^2 + vy^2))
    acos(pmax(-1, pmin(1, cosine))) * 180 / pi
  }))
}

# The native routine on a graph of points P and 1-based segments S.
native_pslg <- function(g, ...) {
  native_triangulate(g$P[, 1], g$P[, 2], g$S[, 1] - 1L, g$S[, 2] - 1L, ...)
}

edge_key <- function(a, b) paste(pmin(a, b), pmax(a, b))

# Every edge of a triangle set as "i j" keys, smaller row first.
mesh_edge_keys <- function(tri) {
  unique(edge_key(c(tri[, 1], tri[, 2], tri[, 3]), c(tri[, 2], tri[, 3], tri[, 1])))
}

# Interior edges of a triangle set, once each: ends a < b, the corner c
# opposite the edge in one of its triangles and d in the other.
interior_edges <- function(tri) {
  a <- c(tri[, 1], tri[, 2], tri[, 3])
  b <- c(tri[, 2], tri[, 3], tri[, 1])
  o <- c(tri[, 3], tri[, 1], tri[, 2])
  twin <- match(paste(b, a), paste(a, b))
  keep <- !is.na(twin) & a < b
  data.frame(a = a[keep], b = b[keep], c = o[keep], d = o[twin[keep]])
}

# In-circle determinant of rows a, b, c (counter-clockwise) and d of P, less
# rel_tol times the sum of the magnitudes of its terms: positive when d lies
# inside the circle through a, b, c by more than that margin. rel_tol = 0 is
# the exact test on lattice points; 1e-12 is far above the rounding error of
# the double evaluation (a few units of 1e-16 of that sum) for computed points.
incircle <- function(P, a, b, c, d, rel_tol = 0) {
  adx <- P[a, 1] - P[d, 1]
  ady <- P[a, 2] - P[d, 2]
  bdx <- P[b, 1] - P[d, 1]
  bdy <- P[b, 2] - P[d, 2]
  cdx <- P[c, 1] - P[d, 1]
  cdy <- P[c, 2] - P[d, 2]
  alift <- adx^2 + ady^2
  blift <- bdx^2 + bdy^2
  clift <- cdx^2 + cdy^2
  det <- alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) +
    clift * (adx * bdy - bdx * ady)
  permanent <- alift * (abs(bdx * cdy) + abs(cdx * bdy)) +
    blift * (abs(cdx * ady) + abs(adx * cdy)) + clift * (abs(adx * bdy) + abs(bdx * ady))
  det - rel_tol * permanent
}

# In-circle values of every interior edge not in S: the far corner d against
# the circle of the triangle a, b, c. A constrained Delaunay triangulation
# has all of them <= 0; all < 0 makes it the only one.
constrained_incircle <- function(P, tri, S, rel_tol = 0) {
  e <- interior_edges(tri)
  e <- e[!edge_key(e$a, e$b) %in% edge_key(S[, 1], S[, 2]), ]
  ccw <- orient_xy(P[e$a, 1], P[e$a, 2], P[e$b, 1], P[e$b, 2], P[e$c, 1], P[e$c, 2]) > 0
  ifelse(ccw, incircle(P, e$a, e$b, e$c, e$d, rel_tol),
         incircle(P, e$b, e$a, e$c, e$d, rel_tol))
}

# Whether the segment from row a to row b of P is present as a chain of rows
# of S: the ends of S rows on the segment (|orientation| <= tol * length^2),
# in order along it, run from a to b with each consecutive pair a row of S.
is_chain <- function(P, S, a, b, tol = 0) {
  dx <- P[b, 1] - P[a, 1]
  dy <- P[b, 2] - P[a, 2]
  len2 <- dx^2 + dy^2
  v <- unique(c(S))
  o <- orient_xy(P[a, 1], P[a, 2], P[b, 1], P[b, 2], P[v, 1], P[v, 2])
  t <- ((P[v, 1] - P[a, 1]) * dx + (P[v, 2] - P[a, 2]) * dy) / len2
  on <- abs(o) <= tol * len2 & t >= -tol & t <= 1 + tol
  chain <- v[on][order(t[on])]
  length(chain) >= 2 && chain[1] == a && chain[length(chain)] == b &&
    all(edge_key(utils::head(chain, -1), chain[-1]) %in% edge_key(S[, 1], S[, 2]))
}
