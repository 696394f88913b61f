#' Export a mesh for visualisation, 3-D and finite-element tools
#'
#' Writes a mesh in one of four text formats:
#' \describe{
#'   \item{`"vtk"`}{legacy VTK unstructured grid (ParaView, VisIt): the
#'     triangles, with `values` as point data and the layer depth (and the
#'     region, for a mesh read by [read_triangle()] with triangle attributes)
#'     as cell data;}
#'   \item{`"obj"`}{Wavefront OBJ: a surface whose height is the first column
#'     of `values` (0 without values);}
#'   \item{`"ply"`}{PLY (ASCII): the same surface, every column of `values`
#'     also kept as a vertex property;}
#'   \item{`"msh"`}{gmsh's MSH 2.2 (ASCII): the triangles, and the constraint
#'     edges as line elements; the triangles' physical tag is the region when
#'     there is one and the layer depth otherwise; `values` as node data.}
#' }
#' Coordinates and values are written with 17 significant digits.
#'
#' @param mesh a `trilacer_mesh` from [triangulate()], or any list with a
#'   vertex matrix `P` and a triangle matrix `T` (see [locate()]).
#' @param path the file to write.
#' @param format one of `"vtk"`, `"obj"`, `"ply"`, `"msh"`. When not given,
#'   taken from the extension of `path` (`"vtk"` for any other extension).
#' @param values `NULL`, or values at the vertices: a numeric vector with one
#'   element per row of `mesh$P`, or a numeric matrix or data frame with one
#'   row per vertex; column names name the fields.
#' @return `path`, invisibly.
#' @seealso [write_triangle()] for Triangle's own formats.
#' @export
#' @examples
#' mesh <- triangulate(lake, max_area = 50000)
#' height <- sqrt(mesh$P[, 1]^2 + mesh$P[, 2]^2) / 100
#' vtk <- write_mesh(mesh, tempfile(fileext = ".vtk"), values = height)
#' readLines(vtk, n = 5)
#' ply <- write_mesh(mesh, tempfile(fileext = ".ply"), values = height)
#' readLines(ply, n = 10)
write_mesh <- function(mesh, path, format = c("vtk", "obj", "ply", "msh"), values = NULL) {
  formats <- c("vtk", "obj", "ply", "msh")
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    abort(sprintf("'path' must be a single file name; got %s.", describe(path)))
  }
  if (missing(format)) {
    format <- tolower(tools::file_ext(path))
    if (!format %in% formats) format <- "vtk"
  }
  if (!is.character(format) || length(format) != 1L || !format %in% formats) {
    abort(sprintf(
      "'format' must be one of %s; got %s.", paste0('"', formats, '"', collapse = ", "), describe(format)
    ))
  }
  m <- check_mesh(mesh)
  values <- export_values(values, nrow(m$P))
  lines <- switch(format,
    vtk = vtk_lines(m, values, triangle_fields(mesh, nrow(m$T))),
    obj = obj_lines(m, values),
    ply = ply_lines(m, values),
    msh = msh_lines(m, values, mesh_segments(mesh, nrow(m$P)), physical_tags(mesh, nrow(m$T)))
  )
  write_lines_fast(lines, path)
  invisible(path)
}

# Values at the vertices as a double matrix with field names.
export_values <- function(values, n) {
  if (is.null(values)) {
    return(matrix(0, n, 0L))
  }
  if (is.data.frame(values)) {
    if (!all(vapply(values, is.numeric, logical(1)))) {
      abort("'values' must have only numeric columns.")
    }
    values <- as.matrix(values)
  }
  if (!is.numeric(values) || (!is.null(dim(values)) && length(dim(values)) != 2L)) {
    abort(sprintf("'values' must be NULL, a numeric vector or a numeric matrix; got %s.", describe(values)))
  }
  if (is.null(dim(values))) {
    values <- matrix(values, ncol = 1L, dimnames = list(NULL, "value"))
  }
  if (nrow(values) != n) {
    abort(sprintf("'values' must have one row (or element) per mesh vertex (%d); got %d.", n, nrow(values)))
  }
  names <- colnames(values) %||% rep("", ncol(values))
  unnamed <- !nzchar(names)
  names[unnamed] <- paste0("value", which(unnamed))
  # Field names are single words in every one of these formats.
  colnames(values) <- gsub("[^A-Za-z0-9_]", "_", names)
  storage.mode(values) <- "double"
  values
}

# Per-triangle fields of the mesh itself: depth and region when present.
triangle_fields <- function(mesh, n) {
  fields <- list(depth = mesh[["depth"]], region = mesh[["region"]])
  Filter(function(f) is.numeric(f) && length(f) == n, fields)
}

physical_tags <- function(mesh, n) {
  f <- triangle_fields(mesh, n)
  if (!is.null(f$region) && all(f$region == round(f$region))) {
    return(as.integer(f$region))
  }
  if (!is.null(f$depth)) as.integer(f$depth) else rep(1L, n)
}

mesh_segments <- function(mesh, n) {
  S <- mesh[["S"]]
  if (is.null(S) || length(S) == 0L) {
    return(matrix(integer(0), 0L, 2L))
  }
  check_edges(S, n, "mesh$S")
}

# The first column of values, as a height.
surface_z <- function(values, n) if (ncol(values) > 0L) values[, 1L] else numeric(n)

vtk_lines <- function(m, values, cell_fields) {
  P <- m$P
  T <- m$T - 1L
  n <- nrow(P)
  scalars <- function(name, type, v) {
    c(sprintf("SCALARS %s %s 1", name, type), "LOOKUP_TABLE default", join_columns(list(v)))
  }
  cell_data <- unlist(lapply(names(cell_fields), function(name) {
    v <- cell_fields[[name]]
    scalars(name, if (is.integer(v)) "int" else "double", v)
  }))
  point_data <- unlist(lapply(colnames(values), function(name) scalars(name, "double", values[, name])))
  c(
    "# vtk DataFile Version 3.0",
    "trilacer mesh",
    "ASCII",
    "DATASET UNSTRUCTURED_GRID",
    sprintf("POINTS %d double", n),
    join_columns(list((P[, 1L]), (P[, 2L]), "0")),
    sprintf("CELLS %d %d", nrow(T), 4L * nrow(T)),
    join_columns(list("3", T[, 1L], T[, 2L], T[, 3L])),
    sprintf("CELL_TYPES %d", nrow(T)),
    rep("5", nrow(T)), # VTK_TRIANGLE
    if (length(cell_data) > 0L) c(sprintf("CELL_DATA %d", nrow(T)), cell_data),
    if (length(point_data) > 0L) c(sprintf("POINT_DATA %d", n), point_data)
  )
}

obj_lines <- function(m, values) {
  P <- m$P
  c(
    "# trilacer mesh",
    join_columns(list("v", (P[, 1L]), (P[, 2L]), (surface_z(values, nrow(P))))),
    join_columns(list("f", m$T[, 1L], m$T[, 2L], m$T[, 3L]))
  )
}

ply_lines <- function(m, values) {
  P <- m$P
  c(
    "ply",
    "format ascii 1.0",
    "comment trilacer mesh",
    sprintf("element vertex %d", nrow(P)),
    "property double x", "property double y", "property double z",
    sprintf("property double %s", colnames(values)),
    sprintf("element face %d", nrow(m$T)),
    "property list uchar int vertex_indices",
    "end_header",
    join_columns(c(
      list((P[, 1L]), (P[, 2L]), (surface_z(values, nrow(P)))),
      matrix_columns(values)
    )),
    join_columns(list(rep("3", nrow(m$T)), m$T[, 1L] - 1L, m$T[, 2L] - 1L, m$T[, 3L] - 1L))
  )
}

msh_lines <- function(m, values, S, tags) {
  P <- m$P
  T <- m$T
  n_lines <- nrow(S)
  # Element: number, type (1 line, 2 triangle), 2 tags (physical,
  # elementary), nodes.
  line_elements <- join_columns(list(seq_len(n_lines), "1 2 1 1", S[, 1L], S[, 2L]))
  triangle_elements <- join_columns(list(
    n_lines + seq_len(nrow(T)), "2 2", tags, tags, T[, 1L], T[, 2L], T[, 3L]
  ))
  node_data <- unlist(lapply(colnames(values), function(name) {
    c(
      "$NodeData", "1", sprintf("\"%s\"", name), "1", "0.0", "3", "0", "1", sprintf("%d", nrow(P)),
      join_columns(list(seq_len(nrow(P)), (values[, name]))),
      "$EndNodeData"
    )
  }))
  c(
    "$MeshFormat", "2.2 0 8", "$EndMeshFormat",
    "$Nodes", sprintf("%d", nrow(P)),
    join_columns(list(seq_len(nrow(P)), (P[, 1L]), (P[, 2L]), "0")),
    "$EndNodes",
    "$Elements", sprintf("%d", n_lines + nrow(T)), line_elements, triangle_elements, "$EndElements",
    node_data
  )
}
