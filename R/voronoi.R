#' Voronoi cells clipped to a domain
#'
#' The Voronoi cell of each site: the points of the domain closer to that
#' site than to any other (straight-line distance). For a mesh, the sites
#' are the vertices its triangles use and the domain is the union of its
#' triangles, which may be non-convex and have holes; a cell cut by the
#' domain's outline can come out in several pieces, and the cells tile the
#' domain. For a point set, the domain is the points' convex hull, or the
#' polygon given as `domain`.
#'
#' @param x a `trilacer_mesh` or any list with `P` and `T` (as for
#'   [locate()]), or the sites as points: a two-column matrix or data frame,
#'   or a list with elements `x` and `y`.
#' @param domain only with points: `NULL` for their convex hull, or the
#'   region to clip to, as a polygon in any form [triangulate()] accepts (a
#'   list of rings, where rings inside others are holes, or an sf polygon), a
#'   single ring as a two-column matrix, or a mesh.
#' @param format `"rings"` for plain R objects, or `"sf"` for an sf data
#'   frame (needs \pkg{sf}).
#' @inheritParams locate
#' @return For `"rings"`, a data frame with one row per site: `vertex` (for a
#'   mesh: the site's row of `x$P`) or `point` (for points: the first row of
#'   `x` at that place; duplicate points share a cell, and
#'   `attr(result, "input_map")` gives each row of `x` its row of the result),
#'   `area` (the cell's area within the domain) and `cell`, a list column
#'   holding each cell as a list of closed rings (two-column matrices whose
#'   last row repeats the first; outer rings counter-clockwise, holes
#'   clockwise; empty for a site whose cell misses the domain). For `"sf"`,
#'   an sf data frame with the same first two columns and one MULTIPOLYGON
#'   per site.
#' @details The sites' Delaunay triangulation is built exactly; the cells'
#'   corners (circumcentres) and their crossings with the domain's edges are
#'   computed in floating point, and the pieces of a cell in neighbouring
#'   triangles share their end points exactly, so the rings close.
#' @seealso [triangulate()], [mesh_boundary()]
#' @export
#' @examples
#' set.seed(1)
#' xy <- cbind(runif(20), runif(20))
#' cells <- voronoi(xy)
#' sum(cells$area) # the area of the points' convex hull
#'
#' # Clipped to an L-shaped lake with an island
#' lake <- list(
#'   rbind(c(0, 0), c(4, 0), c(4, 2), c(2, 2), c(2, 4), c(0, 4)),
#'   rbind(c(0.5, 0.5), c(1.5, 0.5), c(1.5, 1.5), c(0.5, 1.5))
#' )
#' mesh <- triangulate(lake, max_area = 0.2)
#' cells <- voronoi(mesh)
#' plot(NA, xlim = c(0, 4), ylim = c(0, 4), asp = 1, xlab = "", ylab = "")
#' for (cell in cells$cell) {
#'   for (ring in cell) polygon(ring, col = hcl.colors(5, "Teal")[sample(5, 1)])
#' }
voronoi <- function(x, domain = NULL, format = c("rings", "sf"),
                    threads = getOption("trilacer.threads", 2L)) {
  if (missing(format)) {
    format <- "rings"
  }
  format <- call_native(check_choice(format, "format", c("rings", "sf")))
  threads <- check_threads(threads)
  if (format == "sf") {
    require_sf("format = \"sf\"")
  }
  setup <- if (is_mesh_like(x)) {
    if (!is.null(domain)) {
      abort("'domain' must be NULL when 'x' is a mesh: the mesh is the domain.")
    }
    voronoi_of_mesh(x)
  } else {
    voronoi_of_points(x, domain)
  }
  found <- call_native(trilace_voronoi_threads_cpp(
    setup$sites$P, setup$sites$T, setup$domain$P, setup$domain$T,
    setup$site_of_vertex, format == "sf", threads
  ))
  keep <- setup$site_of_row
  res <- data.frame(setup$id, area = found$area[keep])
  names(res)[1L] <- setup$id_name
  cells <- found$cells[keep]
  if (format == "sf") {
    # `class<-` as the function itself: a closure per cell costs ten times
    # as much at 1e5 cells.
    geometry <- lapply(cells, `class<-`, c("XY", "MULTIPOLYGON", "sfg"))
    crs <- attr(x, "crs") %||% sf::NA_crs_
    res <- sf::st_sf(res, geometry = sf::st_sfc(geometry, crs = crs))
  } else {
    res$cell <- cells
  }
  attr(res, "input_map") <- setup$input_map
  res
}

is_mesh_like <- function(x) {
  is.list(x) && !is.data.frame(x) && !is.null(x[["P"]]) && !is.null(x[["T"]])
}

# Sites: the vertices the mesh's triangles use; domain: the mesh.
voronoi_of_mesh <- function(mesh) {
  m <- checked_mesh(mesh, "x")
  call_native(check_finite_coordinates(m$P, "x$P"))
  used <- sort(unique(as.vector(m$T)))
  sites <- triangulate(m$P[used, , drop = FALSE])
  site_of_vertex <- rep(NA_integer_, nrow(m$P))
  site_of_vertex[used] <- sites$input_map
  list(
    sites = sites, domain = m, site_of_vertex = site_of_vertex,
    site_of_row = sites$input_map, id = used, id_name = "vertex", input_map = NULL
  )
}

# Sites: the distinct points; domain: their hull, or the given region.
voronoi_of_points <- function(points, domain) {
  xy <- call_native(check_xy(points, "x"))
  sites <- triangulate(xy)
  distinct <- seq_len(sites$n_input)
  first_row <- match(distinct, sites$input_map)
  if (is.null(domain)) {
    region <- sites
    site_of_vertex <- distinct
  } else {
    region <- voronoi_domain(domain)
    site_of_vertex <- integer(0)
  }
  list(
    sites = list(P = sites$P, T = sites$T), domain = region,
    site_of_vertex = site_of_vertex, site_of_row = distinct,
    id = first_row, id_name = "point", input_map = sites$input_map
  )
}

# A domain given as a mesh, a polygon (as triangulate() takes it) or a
# single ring, as a mesh.
voronoi_domain <- function(domain) {
  if (is_mesh_like(domain)) {
    return(checked_mesh(domain, "domain"))
  }
  if (is.matrix(domain) || is.data.frame(domain)) {
    domain <- list(domain)
  }
  if (!is_polygon_input(domain)) {
    abort(sprintf(
      "'domain' must be NULL, a polygon (a list of rings or an sf polygon), a ring (a two-column matrix) or a mesh; got %s.",
      describe(domain)
    ))
  }
  mesh <- tryCatch(triangulate(domain), error = function(e) {
    abort(paste0("'domain' is not a usable polygon: ", conditionMessage(e)))
  })
  list(P = mesh$P, T = mesh$T)
}
