skip_if_not_installed("sf")

square_ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0, 0), y0 + c(0, 0, s, s, 0))
mesh_area <- function(mesh) sum(triangle_quality(mesh)$area)
# Refinement of scattered points leaves thin hull triangles: not the point here.
quietly <- function(expr) {
  withCallingHandlers(expr, trilacer_shortfall = function(w) invokeRestart("muffleWarning"))
}
# Constraint edges of a mesh as sorted coordinate pairs, to compare meshes
# whose vertices are numbered differently.
has_segment <- function(mesh, a, b) {
  P <- mesh$P
  S <- mesh$S
  on <- function(v, p) P[v, 1] == p[1] & P[v, 2] == p[2]
  any((on(S[, 1], a) & on(S[, 2], b)) | (on(S[, 1], b) & on(S[, 2], a)))
}

survey <- function(n = 300, seed = 4) {
  set.seed(seed)
  d <- data.frame(x = runif(n, 0, 10), y = runif(n, 0, 10))
  d$elevation <- 100 + d$x^2 - 3 * d$y
  d$depth <- sin(d$x) * d$y
  d$label <- sample(letters, n, TRUE)
  d
}

test_that("point attributes travel with the mesh and interpolate by name exactly at the input points", {
  d <- survey()
  pts <- sf::st_as_sf(d, coords = c("x", "y"))
  river <- sf::st_sfc(sf::st_linestring(cbind(c(0.5, 4, 6, 9.5), c(1, 5, 4, 9))))
  for (mesh in list(
    triangulate(pts),
    quietly(triangulate(pts, breaklines = river, max_area = 0.5, min_angle = 20, crossings = "resolve"))
  )) {
    expect_equal(nrow(mesh$point_data), nrow(d))
    expect_identical(mesh$point_data$label, d$label)
    # point_row inverts input_map for distinct points
    expect_identical(mesh$point_row[mesh$input_map[seq_len(nrow(d))]], seq_len(nrow(d)))
    expect_identical(interpolate(mesh, "elevation", d$x, d$y), d$elevation)
    both <- interpolate(mesh, c("elevation", "depth"), cbind(x = d$x, y = d$y))
    expect_identical(unname(both), unname(as.matrix(d[c("elevation", "depth")])))
    expect_identical(colnames(both), c("elevation", "depth"))
  }
  # Added vertices take values on the input points' linear surface: a linear
  # field is reproduced everywhere.
  d$plane <- 2 * d$x - d$y + 5
  mesh <- quietly(triangulate(sf::st_as_sf(d, coords = c("x", "y")),
    breaklines = river, max_area = 0.3, min_angle = 25
  ))
  expect_gt(sum(is.na(mesh$point_row)), 0)
  q <- cbind(x = runif(500, 1, 9), y = runif(500, 1, 9))
  expect_equal(interpolate(mesh, "plane", q), 2 * q[, 1] - q[, 2] + 5, tolerance = 1e-9)
  # The same call on a plain matrix gives the same mesh.
  plain <- triangulate(as.matrix(d[c("x", "y")]))
  with_sf <- triangulate(sf::st_as_sf(d, coords = c("x", "y")))
  expect_identical(with_sf[names(plain)], unclass(plain)[names(plain)])
})

test_that("XYZ points keep Z as a value column, and merged duplicates keep the first row", {
  pts <- sf::st_sfc(
    sf::st_point(c(0, 0, 1)), sf::st_point(c(4, 0, 2)), sf::st_point(c(0, 4, 3)),
    sf::st_point(c(4, 4, 4)), sf::st_point(c(0, 0, 9)), sf::st_point()
  )
  layer <- sf::st_sf(id = c("a", "b", "c", "d", "e", "f"), geometry = pts)
  mesh <- triangulate(layer)
  expect_identical(mesh$point_data$z, c(1, 2, 3, 4, 9))
  expect_identical(mesh$point_data$id, c("a", "b", "c", "d", "e")) # the empty row is skipped
  expect_identical(mesh$point_row, 1:4)
  expect_identical(interpolate(mesh, "z", 0, 0), 1)
  expect_equal(interpolate(mesh, "z", 2, 0), 1.5)
  v <- mesh_vertices_sf(mesh)
  expect_s3_class(v, "sf")
  expect_identical(v$id, c("a", "b", "c", "d"))
  expect_identical(unname(sf::st_coordinates(v)), unname(mesh$P))
  expect_identical(sf::st_as_sf(mesh, what = "vertices"), v)
  # MULTIPOINT: each point repeats its feature's row
  multi <- sf::st_sf(
    h = c(10, 20),
    geometry = sf::st_sfc(sf::st_multipoint(rbind(c(0, 0), c(1, 0))), sf::st_multipoint(rbind(c(0, 1), c(1, 1))))
  )
  expect_identical(triangulate(multi)$point_data$h, c(10, 10, 20, 20))
})

test_that("lines alone are chains of constraint edges over the convex hull", {
  open_line <- cbind(c(0, 2, 4, 6), c(0, 3, 1, 4))
  closed <- square_ring(10, 0, 2)
  layer <- sf::st_sf(name = c("open", "closed"), geometry = sf::st_sfc(
    sf::st_linestring(open_line), sf::st_linestring(closed)
  ))
  mesh <- triangulate(layer)
  expect_null(mesh$point_data)
  expect_identical(nrow(mesh$P), 8L)
  expect_identical(nrow(mesh$S), 3L + 4L)
  for (k in 1:3) expect_true(has_segment(mesh, open_line[k, ], open_line[k + 1, ]))
  # no closing edge for the open line, one for the closed one
  expect_false(has_segment(mesh, open_line[4, ], open_line[1, ]))
  expect_true(has_segment(mesh, closed[4, ], closed[1, ]))
  # nothing erased: the closed line is not a hole, the area is the hull's
  hull <- sf::st_area(sf::st_convex_hull(sf::st_union(sf::st_geometry(layer))))
  expect_equal(mesh_area(mesh), as.numeric(hull), tolerance = 1e-12)
  expect_identical(unique(mesh$depth), 0L)
  # A list of matrices as breaklines beside plain points gives the same edges
  pts <- cbind(c(-1, 13, 13, -1), c(-1, -1, 5, 5))
  m2 <- triangulate(pts, breaklines = list(open_line, closed))
  for (k in 1:3) expect_true(has_segment(m2, open_line[k, ], open_line[k + 1, ]))
  expect_equal(mesh_area(m2), 14 * 6)
})

test_that("breaklines inside a polygon keep its regions and appear in S", {
  outer <- square_ring(0, 0, 10)
  hole <- square_ring(6, 6, 2)
  poly <- sf::st_sfc(sf::st_polygon(list(outer, hole)))
  base <- triangulate(poly, max_area = 1)
  lines <- list(
    river = cbind(c(0, 3, 5, 10), c(4, 5, 3, 4)), # bank to bank
    loop = square_ring(1, 6, 2), # a closed line
    meander = cbind(c(9, 11, 11, 9), c(1, 1, 3, 3)), # leaves and comes back
    through_hole = cbind(c(5, 9), c(7, 7)) # crosses the hole's ring twice
  )
  for (name in names(lines)) {
    mesh <- triangulate(poly,
      breaklines = list(lines[[name]]), max_area = 1,
      crossings = "resolve"
    )
    expect_equal(mesh_area(mesh), mesh_area(base), tolerance = 1e-12, info = name)
    expect_identical(sort(unique(mesh$depth)), 1L, info = name)
  }
  # The river's pieces are constraint edges, whole where nothing crosses them
  mesh <- triangulate(poly, breaklines = sf::st_sfc(sf::st_linestring(lines$river)))
  for (k in 1:3) expect_true(has_segment(mesh, lines$river[k, ], lines$river[k + 1, ]))
  # Mixed in one layer with the polygon, the same
  mixed <- c(poly, sf::st_sfc(sf::st_linestring(lines$loop)))
  expect_equal(mesh_area(triangulate(mixed)), 96)
})

test_that("crossing lines follow the crossing policy", {
  a <- cbind(c(0, 4), c(0, 4))
  b <- cbind(c(0, 4), c(4, 0))
  lines <- sf::st_sfc(sf::st_linestring(a), sf::st_linestring(b))
  err <- expect_error(triangulate(lines), class = "trilacer_crossing_error")
  expect_match(conditionMessage(err), "crosses")
  resolved <- triangulate(lines, crossings = "resolve")
  expect_identical(resolved$n_crossing, 1L)
  expect_true(has_segment(resolved, c(0, 0), c(2, 2)))
  expect_true(has_segment(resolved, c(2, 2), c(4, 0)))
  ignored <- triangulate(lines, crossings = "ignore")
  expect_identical(ignored$n_crossing, 0L)
  expect_identical(nrow(ignored$S), 2L)
  # A line across a polygon's ring
  poly <- sf::st_sfc(sf::st_polygon(list(square_ring(0, 0, 2))))
  across <- sf::st_sfc(sf::st_linestring(cbind(c(1, 3), c(1, 1))))
  expect_error(triangulate(poly, breaklines = across, crossings = "reject"),
               class = "trilacer_crossing_error")
  expect_equal(mesh_area(triangulate(poly, breaklines = across, crossings = "resolve")), 4)
})

test_that("mixed layers and collections: each part as its kind, empties skipped", {
  layer <- sf::st_sf(
    elevation = c(5, NA, 7, 1),
    geometry = sf::st_sfc(
      sf::st_point(c(5, 5)),
      sf::st_polygon(list(square_ring(0, 0, 10))),
      sf::st_geometrycollection(list(
        sf::st_point(c(2, 8)),
        sf::st_linestring(cbind(c(1, 9), c(1, 2))),
        sf::st_multipoint(rbind(c(8, 8)))
      )),
      sf::st_linestring()
    )
  )
  mesh <- triangulate(layer)
  expect_equal(mesh_area(mesh), 100)
  # the points first, in row order, with their rows' attributes
  expect_identical(mesh$P[1:3, ], cbind(c(5, 2, 8), c(5, 8, 8)))
  expect_identical(mesh$point_data$elevation, c(5, 7, 7))
  expect_identical(mesh$point_row[1:3], 1:3)
  expect_true(all(is.na(mesh$point_row[-(1:3)])))
  expect_true(has_segment(mesh, c(1, 1), c(9, 2)))
  expect_identical(nrow(mesh$S), 5L)
})

test_that("sf input is refused with the row and kind, and lon/lat warns", {
  curve <- sf::st_as_sfc(c("POINT (0 0)", "CIRCULARSTRING (0 0, 1 1, 2 0)"))
  err <- expect_error(triangulate(curve), class = "trilacer_input_error")
  expect_match(conditionMessage(err), "'points' row 2 is a CIRCULARSTRING geometry")
  tin <- sf::st_as_sfc("TIN (((0 0, 1 0, 0 1, 0 0)))")
  expect_error(triangulate(tin), "'points' row 1 is a TIN geometry", class = "trilacer_input_error")
  expect_error(triangulate(sf::st_sfc(sf::st_point(), sf::st_point())),
    "every geometry is empty",
    class = "trilacer_input_error"
  )
  pts <- sf::st_sfc(sf::st_point(c(0, 0)), sf::st_point(c(1, 0)), sf::st_point(c(0, 1)))
  expect_error(triangulate(pts, edges = cbind(1, 2)), "'edges' must be NULL", class = "trilacer_input_error")
  expect_error(triangulate(pts, breaklines = pts), "'breaklines' must hold LINESTRING",
    class = "trilacer_input_error"
  )
  expect_error(triangulate(pts, breaklines = list(cbind(0, 0))), "'breaklines\\[\\[1\\]\\]' must hold at least 2 points",
    class = "trilacer_input_error"
  )
  expect_error(triangulate(pts, breaklines = sf::st_sfc(sf::st_linestring(cbind(c(0, 1), c(0, 1))), crs = 3857)),
    "same coordinate reference system",
    class = "trilacer_input_error"
  )
  expect_error(triangulate(sf::st_sfc(sf::st_linestring(cbind(c(0, 1, 2), c(0, 1, 0)))), erase = "outer"),
    "breaklines bound none",
    class = "trilacer_input_error"
  )
  mesh <- triangulate(pts)
  expect_error(interpolate(mesh, "height", 0, 0), "'values' names \"height\"", class = "trilacer_input_error")
  labelled <- triangulate(sf::st_sf(label = c("a", "b", "c"), geometry = pts))
  expect_error(interpolate(labelled, "label", 0, 0), "numeric columns", class = "trilacer_input_error")
  expect_error(interpolate(triangulate(cbind(c(0, 1, 0), c(0, 0, 1))), "z", 0, 0),
    "not built from an sf point layer",
    class = "trilacer_input_error"
  )
  lonlat <- sf::st_set_crs(pts, 4326)
  expect_warning(m <- triangulate(lonlat), "geographic coordinates", class = "trilacer_longlat_warning")
  expect_identical(attr(m, "crs"), sf::st_crs(4326))
  projected <- sf::st_set_crs(pts, 3857)
  expect_silent(m <- triangulate(projected))
  expect_identical(sf::st_crs(mesh_vertices_sf(m)), sf::st_crs(3857))
})

test_that("interpolate_grid() takes the input points' column names too", {
  set.seed(5)
  pts <- data.frame(x = runif(40, 0, 10), y = runif(40, 0, 10))
  pts$elevation <- 3 + pts$x - 2 * pts$y
  tin <- triangulate(sf::st_as_sf(pts, coords = c("x", "y")))
  gx <- seq(0.5, 9.5, by = 1)
  gy <- seq(0.5, 9.5, by = 1.5)
  expect_identical(
    interpolate_grid(tin, "elevation", gx, gy),
    interpolate_grid(tin, interpolate(tin, "elevation", tin$P), gx, gy)
  )
})
