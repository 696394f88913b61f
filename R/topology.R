#' Triangles across the edges of a mesh
#'
#' For each triangle, the triangle on the other side of each of its edges:
#' column `k` holds the row of `mesh$T` across the edge opposite corner `k`,
#' `NA` where that edge is on the boundary of the mesh. The work is linear in
#' the size of the mesh.
#'
#' @inheritParams locate
#' @return An integer matrix with one row per triangle and three columns. It
#'   is symmetric: if `nb[i, k] == j` then `i` is in row `j`.
#' @details A mesh where more than two triangles share an edge, or two
#'   triangles lie on the same side of their shared edge (they overlap), or a
#'   triangle repeats a corner, is refused with an error naming the edge or
#'   triangle. Triangles may be stored in either orientation.
#' @seealso [mesh_edges()], [mesh_boundary()]
#' @export
#' @examples
#' square <- cbind(c(0, 1, 1, 0), c(0, 0, 1, 1))
#' mesh <- triangulate(list(square), max_area = 0.2)
#' neighbours(mesh)
neighbours <- function(mesh) {
  m <- checked_mesh(mesh)
  call_native(trilace_neighbours_cpp(m$P, m$T))
}

#' The edges of a mesh
#'
#' One row per distinct edge of the triangles, with the triangles on either
#' side and whether the edge lies on the boundary or on a constraint.
#'
#' @inheritParams locate
#' @return A data frame sorted by `from`, then `to`, with columns
#'   \describe{
#'   \item{from, to}{the edge's end vertices, rows of `mesh$P`, `from < to`;}
#'   \item{left, right}{the triangles (rows of `mesh$T`) on the left of the
#'     edge going from `from` to `to` (the triangle that runs along the edge
#'     counter-clockwise in that direction) and on its right, `NA` where there
#'     is none;}
#'   \item{boundary}{whether the edge has a triangle on one side only;}
#'   \item{constraint}{whether the edge is a row of `mesh$S` (always `FALSE`
#'     when the mesh has no `S`);}
#'   \item{length}{the edge's length;}
#'   \item{source}{only for a mesh made with `edge_sources = TRUE`: the input
#'     edge a constraint piece comes from (the first one when several
#'     coincide), `NA` for other edges.}
#'   }
#' @details Errors as for [neighbours()].
#' @seealso [neighbours()], [mesh_boundary()]
#' @export
#' @examples
#' ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))
#' mesh <- triangulate(list(ring(0, 0, 4), ring(1, 1, 2)), edge_sources = TRUE)
#' edges <- mesh_edges(mesh)
#' head(edges)
#' # Euler: vertices - edges + triangles = pieces - holes
#' nrow(mesh$P) - nrow(edges) + nrow(mesh$T)
mesh_edges <- function(mesh) {
  m <- checked_mesh(mesh)
  S <- checked_constraints(mesh, nrow(m$P))
  edges <- call_native(trilace_mesh_edges_cpp(m$P, m$T, S))
  edges <- as.data.frame(edges)
  sources <- mesh[["edge_sources"]]
  if (!is.null(sources) && nrow(S) > 0L) {
    edges$source <- constraint_sources(edges, S, sources)
  }
  edges
}

# For each edge, the lowest input edge that a row of S lying on it comes from.
constraint_sources <- function(edges, S, sources) {
  key <- function(a, b) paste(pmin(a, b), pmax(a, b))
  first <- tapply(sources$segment, sources$edge, min)
  rows <- as.integer(names(first))
  edge_of_row <- match(key(S[rows, 1L], S[rows, 2L]), key(edges$from, edges$to))
  out <- rep(NA_integer_, nrow(edges))
  keep <- !is.na(edge_of_row)
  best <- tapply(as.integer(first)[keep], edge_of_row[keep], min)
  out[as.integer(names(best))] <- as.integer(best)
  out
}

#' The boundary of a mesh
#'
#' The boundary of the union of the triangles, as closed rings: outer rings
#' counter-clockwise, hole rings clockwise. Each ring is simple: where the
#' boundary touches itself at a vertex (two triangles meeting at a corner, a
#' hole touching the outline) it comes out as separate rings meeting there.
#'
#' @inheritParams locate
#' @param format `"rings"` for a list of rings, or `"sf"` for an `sfc`
#'   holding one MULTIPOLYGON (needs \pkg{sf}): each edge-connected piece of
#'   the mesh is a polygon with its holes; its area is the sum of the triangle
#'   areas.
#' @return For `"rings"`, a list of closed rings, each a two-column matrix
#'   (`x`, `y`) whose last row repeats the first, starting at the ring's
#'   lowest vertex row; rings are ordered by that vertex. Attributes of each
#'   ring: `vertices` (its rows of `mesh$P`, not repeated at the end), `piece`
#'   (the edge-connected piece of the mesh it bounds) and `area` (signed:
#'   positive for outer rings, negative for holes).
#' @details Errors as for [neighbours()].
#' @seealso [neighbours()], [mesh_edges()]
#' @export
#' @examples
#' ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))
#' mesh <- triangulate(list(ring(0, 0, 4), ring(1, 1, 2)))
#' rings <- mesh_boundary(mesh)
#' sapply(rings, attr, "area")
#' if (requireNamespace("sf", quietly = TRUE)) {
#'   outline <- mesh_boundary(mesh, format = "sf")
#'   sf::st_area(outline)
#' }
mesh_boundary <- function(mesh, format = c("rings", "sf")) {
  m <- checked_mesh(mesh)
  if (missing(format)) {
    format <- "rings"
  }
  format <- call_native(check_choice(format, "format", c("rings", "sf")))
  found <- call_native(trilace_boundary_cpp(m$P, m$T))
  rings <- Map(function(v, piece, area) {
    xy <- m$P[c(v, v[1L]), , drop = FALSE]
    colnames(xy) <- c("x", "y")
    structure(xy, vertices = v, piece = piece, area = area)
  }, found$vertices, found$piece, found$area)
  if (format == "rings") {
    return(rings)
  }
  require_sf("format = \"sf\"")
  sf::st_sfc(rings_to_multipolygon(rings), crs = attr(mesh, "crs") %||% sf::NA_crs_)
}

# Groups rings into polygons: per piece, its outer ring (the largest when a
# piece has several) followed by its holes.
rings_to_multipolygon <- function(rings) {
  strip <- function(r) {
    attributes(r) <- list(dim = dim(r))
    r
  }
  piece <- vapply(rings, attr, integer(1), "piece")
  area <- vapply(rings, attr, double(1), "area")
  polygons <- list()
  for (p in unique(piece)) {
    mine <- which(piece == p)
    outer <- mine[area[mine] > 0]
    holes <- mine[area[mine] < 0]
    main <- outer[which.max(area[outer])]
    polygons <- c(polygons, list(lapply(rings[c(main, holes)], strip)))
    for (extra in setdiff(outer, main)) {
      polygons <- c(polygons, list(list(strip(rings[[extra]]))))
    }
  }
  sf::st_multipolygon(polygons)
}

# ---- shared helpers ---------------------------------------------------------

checked_mesh <- function(mesh, arg = "mesh") {
  m <- call_native(check_mesh(mesh, arg))
  if (nrow(m$P) == 0L) {
    abort(sprintf("'%s$P' has no rows: a mesh needs vertices.", arg))
  }
  m
}

# The constraint edges S of a mesh, when it has them, checked like T.
checked_constraints <- function(mesh, n, arg = "mesh") {
  S <- mesh[["S"]]
  if (is.null(S) || length(S) == 0L) {
    return(matrix(integer(0), ncol = 2L))
  }
  if (!is.matrix(S) || !is.numeric(S) || ncol(S) != 2L) {
    abort(sprintf("'%s$S' must be a numeric matrix with two columns (the edge ends).", arg))
  }
  call_native(check_row_numbers(S, n, paste0(arg, "$S"), "vertex"))
  storage.mode(S) <- "integer"
  dimnames(S) <- NULL
  S
}

require_sf <- function(what) {
  if (!requireNamespace("sf", quietly = TRUE)) {
    abort(sprintf("%s needs the sf package; install it or use format = \"rings\".", what))
  }
}
