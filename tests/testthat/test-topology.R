# Random meshes with holes: a square outline with a few square holes at
# random places, refined, and sometimes with every triangle reversed.
random_holed_mesh <- function(seed) {
  set.seed(seed)
  holes <- lapply(seq_len(sample(1:3, 1)), function(k) {
    square_ring(1 + 3 * (k - 1) + runif(1, 0, 1), runif(1, 1, 6), runif(1, 0.5, 1.5))
  })
  mesh <- triangulate(c(list(square_ring(0, 0, 10)), holes), max_area = runif(1, 0.2, 2))
  if (seed %% 2 == 0) {
    mesh$T <- mesh$T[, c(1L, 3L, 2L)]
  }
  mesh
}

# The triangles sharing each edge, by brute force over all corner pairs.
brute_force_neighbours <- function(T) {
  keys <- lapply(1:3, function(k) {
    edge_key(T[, k %% 3 + 1], T[, (k + 1) %% 3 + 1])
  })
  all_keys <- unlist(keys)
  owner <- rep(seq_len(nrow(T)), 3)
  sapply(1:3, function(k) {
    vapply(seq_len(nrow(T)), function(t) {
      others <- owner[all_keys == keys[[k]][t] & owner != t]
      if (length(others) == 0L) NA_integer_ else others
    }, integer(1))
  })
}

test_that("neighbours are symmetric and agree with a brute-force count of shared edges", {
  for (seed in 1:4) {
    mesh <- random_holed_mesh(seed)
    nb <- neighbours(mesh)
    expect_identical(nb, brute_force_neighbours(mesh$T))
    pairs <- which(!is.na(nb), arr.ind = TRUE)
    back <- nb[nb[pairs], , drop = FALSE]
    expect_true(all(rowSums(back == pairs[, "row"], na.rm = TRUE) == 1L))
  }
})

test_that("mesh_edges lists each edge once with its sides, and Euler's relation holds", {
  ring <- square_ring
  meshes <- list(
    holes = random_holed_mesh(3),
    reversed = random_holed_mesh(4),
    # two pieces, one with two holes: 2 - 2
    two_pieces = triangulate(list(ring(0, 0, 6), ring(1, 1, 1), ring(3, 3, 2), ring(10, 0, 2))),
    scattered = triangulate(cbind(runif(50), runif(50)))
  )
  expected_euler <- c(holes = NA, reversed = NA, two_pieces = 0, scattered = 1)
  for (name in names(meshes)) {
    mesh <- meshes[[name]]
    edges <- mesh_edges(mesh)
    nb <- neighbours(mesh)
    expect_identical(order(edges$from, edges$to), seq_len(nrow(edges)))
    expect_true(all(edges$from < edges$to))
    expect_identical(nrow(edges), length(unique(mesh_edge_keys(mesh$T))))
    expect_identical(edges$boundary, is.na(edges$left) | is.na(edges$right))
    expect_identical(sum(edges$boundary), sum(is.na(nb)))
    # The left triangle's third corner turns counter-clockwise from `from` to `to`.
    P <- mesh$P
    for (side in c("left", "right")) {
      tri <- edges[[side]]
      has <- !is.na(tri)
      third <- mesh$T[cbind(tri[has], 1L)] + mesh$T[cbind(tri[has], 2L)] +
        mesh$T[cbind(tri[has], 3L)] - edges$from[has] - edges$to[has]
      turn <- orient_xy(
        P[edges$from[has], 1], P[edges$from[has], 2], P[edges$to[has], 1],
        P[edges$to[has], 2], P[third, 1], P[third, 2]
      )
      expect_true(all(if (side == "left") turn > 0 else turn < 0))
    }
    expect_equal(edges$length, sqrt(rowSums((P[edges$from, ] - P[edges$to, ])^2)))
    used <- length(unique(as.vector(mesh$T)))
    euler <- used - nrow(edges) + nrow(mesh$T)
    rings <- mesh_boundary(mesh)
    pieces <- length(unique(vapply(rings, attr, integer(1), "piece")))
    holes <- sum(vapply(rings, attr, double(1), "area") < 0)
    expect_identical(euler, pieces - holes)
    if (!is.na(expected_euler[[name]])) expect_identical(euler, as.integer(expected_euler[[name]]))
  }
})

test_that("constraint edges and their input edges are marked", {
  ring <- square_ring
  mesh <- triangulate(list(ring(0, 0, 4), ring(1, 1, 2)),
    max_area = 0.3, conforming = TRUE, edge_sources = TRUE
  )
  edges <- mesh_edges(mesh)
  expect_identical(sum(edges$constraint), nrow(mesh$S))
  expect_setequal(edge_key(edges$from, edges$to)[edges$constraint], edge_key(mesh$S[, 1], mesh$S[, 2]))
  # The outline's four sides are input edges 1-4, the hole's 5-8; each piece
  # lies on its input edge.
  corners <- rbind(ring(0, 0, 4), ring(1, 1, 2))
  from <- corners[c(1:4, 5:8), ]
  to <- corners[c(2:4, 1, 6:8, 5), ]
  piece <- which(edges$constraint)
  src <- edges$source[piece]
  expect_false(anyNA(src))
  for (end in c("from", "to")) {
    p <- mesh$P[edges[[end]][piece], , drop = FALSE]
    cross <- (to[src, 1] - from[src, 1]) * (p[, 2] - from[src, 2]) -
      (to[src, 2] - from[src, 2]) * (p[, 1] - from[src, 1])
    expect_true(all(cross == 0))
  }
  expect_true(all(is.na(edges$source[!edges$constraint])))
  expect_false("source" %in% names(mesh_edges(triangulate(ring(0, 0, 1)))))
  expect_false(any(mesh_edges(list(P = mesh$P, T = mesh$T))$constraint))
})

test_that("boundary rings are oriented, simple, and add up to the mesh area", {
  for (seed in 1:4) {
    mesh <- random_holed_mesh(seed)
    rings <- mesh_boundary(mesh)
    areas <- vapply(rings, attr, double(1), "area")
    expect_equal(sum(areas), mesh_area(mesh))
    expect_identical(sum(areas > 0), 1L)
    for (r in rings) {
      v <- attr(r, "vertices")
      expect_identical(anyDuplicated(v), 0L)
      expect_identical(v[1L], min(v))
      expect_identical(r[1L, ], r[nrow(r), ])
    }
    first <- vapply(rings, function(r) attr(r, "vertices")[1L], integer(1))
    expect_false(is.unsorted(first))
  }
})

test_that("pinched boundaries come out as separate rings, and as valid sf", {
  ring <- square_ring
  # Two squares meeting at a corner, and a hole meeting the outline at a vertex.
  bow <- list(
    P = rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 1), c(2, 1), c(2, 2), c(1, 2)),
    T = rbind(c(1, 2, 3), c(1, 3, 4), c(3, 5, 6), c(3, 6, 7))
  )
  notch <- triangulate(list(
    rbind(c(0, 0), c(3, 0), c(3, 3), c(2, 3), c(2, 2), c(1, 2), c(1, 3), c(0, 3))
  ))
  touching_hole <- triangulate(list(ring(0, 0, 3), rbind(c(1, 0), c(2, 1), c(1, 1))))
  cases <- list(
    list(mesh = bow, rings = 2L, holes = 0L),
    list(mesh = notch, rings = 1L, holes = 0L),
    list(mesh = touching_hole, rings = 2L, holes = 1L)
  )
  for (case in cases) {
    rings <- mesh_boundary(case$mesh)
    expect_length(rings, case$rings)
    areas <- vapply(rings, attr, double(1), "area")
    expect_identical(sum(areas < 0), case$holes)
    expect_equal(sum(areas), mesh_area(case$mesh))
    for (r in rings) expect_identical(anyDuplicated(attr(r, "vertices")), 0L)
  }
  skip_if_not_installed("sf")
  for (case in c(cases, list(list(mesh = random_holed_mesh(5))))) {
    outline <- mesh_boundary(case$mesh, format = "sf")
    expect_s3_class(outline, "sfc_MULTIPOLYGON")
    expect_true(sf::st_is_valid(outline))
    expect_equal(as.numeric(sf::st_area(outline)), mesh_area(case$mesh))
  }
})

test_that("corrupt or unreadable meshes are refused with classed errors", {
  good <- triangulate(list(square_ring(0, 0, 1)), max_area = 0.2)
  P <- good$P
  T <- good$T
  cases <- list(
    list(list(P = P, T = rbind(T, c(1L, 2L, nrow(P) + 1L))), "vertex row numbers from 1"),
    list(list(P = P, T = rbind(T, c(1L, NA, 2L))), "mesh\\$T"),
    list(list(P = P, T = T[, 1:2]), "three columns"),
    list(list(P = P[, 1, drop = FALSE], T = T), "two columns"),
    list(list(P = P[0, ], T = T[0, ]), "no rows"),
    list(list(P = rbind(c(0, 0), c(1, 0), c(0, 1), c(1, 1)), T = rbind(1:3, c(1L, 2L, 4L))), "same side"),
    list(list(P = P, T = rbind(T, T[1, ], T[1, ])), "is shared by [34] triangles"),
    list(list(P = P, T = rbind(T, c(1L, 1L, 2L))), "twice"),
    list(list(P = P, T = T, S = cbind(1L, nrow(P) + 3L)), "mesh\\$S"),
    list(list(P = P), "trilacer_mesh or a list")
  )
  for (case in cases) {
    for (f in list(neighbours, mesh_edges, mesh_boundary)) {
      if (!is.null(case[[1]]$S) && !identical(f, mesh_edges)) next
      expect_error(f(case[[1]]), case[[2]], class = "trilacer_input_error")
    }
  }
  expect_error(mesh_boundary(good, format = "svg"), "format", class = "trilacer_input_error")
})
