#' Read Triangle's node, poly, ele, edge and neigh files
#'
#' Reads a planar straight-line graph or a finished mesh kept in the text
#' files of the Triangle mesh generator: `.node` (vertices), `.poly`
#' (vertices, segments, holes and regional attributes), `.ele` (triangles),
#' `.edge` (edges) and `.neigh` (triangle neighbours). Comments (`#` to the
#' end of the line) and blank lines are skipped; objects may be numbered from
#' 0 or from 1, as the first object of each file says.
#'
#' `path` names one file or the files' common stem (`"box"` for `box.poly`,
#' `box.node`, ...). Vertices come from the `.poly` file, or from the `.node`
#' file when there is no `.poly` file, when `path` names the `.node` file, or
#' when the `.poly` file lists no vertices. With `mesh = NA` (the default) a
#' `.ele` file beside them makes the result a mesh; `mesh = FALSE` reads the
#' graph only, `mesh = TRUE` insists on the triangles.
#'
#' A malformed file (a wrong count, a missing or extra line, a field that is
#' not a finite number, an index out of range, numbers that are not
#' consecutive) stops with an error of class `trilacer_file_error` (also
#' `trilacer_input_error` and `trilacer_error`) that names the file and the
#' line, with fields `file` and `line`.
#'
#' @param path a file name, with or without one of the extensions above.
#' @param mesh `NA` to read a mesh when a `.ele` file is present and a graph
#'   otherwise, `TRUE` to read a mesh (the `.ele` file must exist), `FALSE` to
#'   read the graph only.
#' @return Without triangles, a list of class `trilacer_pslg` with the
#'   arguments of [triangulate()] in its first three elements:
#'   \describe{
#'   \item{points}{vertex coordinates, a two-column matrix (`x`, `y`);}
#'   \item{edges}{segments, a two-column integer matrix of 1-based rows of
#'     `points` (no rows for a `.node` file);}
#'   \item{holes}{hole seeds, a two-column matrix;}
#'   \item{regions}{a data frame with columns `x`, `y` (a point inside the
#'     region), `attribute` and `max_area` (`NA` for none);}
#'   \item{point_attributes}{a numeric matrix, one row per vertex (no
#'     columns when the file has none);}
#'   \item{point_markers, edge_markers}{integer boundary markers, or `NULL`
#'     when the file has none.}
#'   }
#'   With triangles, a `trilacer_mesh` like those of [triangulate()] (`P`,
#'   `T` counter-clockwise, `S` the `.poly` segments, `depth` 1 for every
#'   triangle), with `point_attributes`, `point_markers` and `segment_markers`
#'   as above and, when the files hold them: `triangle_attributes` (a matrix)
#'   and `region` (its first column), `midpoints` (the three extra nodes of
#'   second-order triangles, the node opposite corner k in column k), `edges`
#'   and `edge_markers` (from `.edge`), and `neighbours` (from `.neigh`: the
#'   row of `T` across from corner k in column k, `NA` on the boundary).
#'   Triangles listed clockwise are turned, their other columns with them.
#' @seealso [write_triangle()], [write_mesh()]
#' @export
#' @examples
#' stem <- file.path(tempdir(), "square")
#' writeLines(c(
#'   "# a unit square with a square hole",
#'   "8 2 0 0",
#'   "1 0 0", "2 3 0", "3 3 3", "4 0 3",
#'   "5 1 1", "6 2 1", "7 2 2", "8 1 2",
#'   "8 0",
#'   "1 1 2", "2 2 3", "3 3 4", "4 4 1",
#'   "5 5 6", "6 6 7", "7 7 8", "8 8 5",
#'   "1",
#'   "1 1.5 1.5"
#' ), paste0(stem, ".poly"))
#' pslg <- read_triangle(stem)
#' pslg
#' mesh <- triangulate(pslg$points, pslg$edges, holes = pslg$holes,
#'                     erase = "outer", max_area = 0.2)
#' write_triangle(mesh, stem)
#' read_triangle(stem)
read_triangle <- function(path, mesh = NA) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    abort(sprintf("'path' must be a single file name; got %s.", describe(path)))
  }
  if (!is.logical(mesh) || length(mesh) != 1L) {
    abort(sprintf("'mesh' must be NA, TRUE or FALSE; got %s.", describe(mesh)))
  }
  stem <- triangle_stem(path)
  ext <- tools::file_ext(path)
  file <- function(e) paste0(stem, ".", e)
  use_poly <- ext == "poly" || (ext != "node" && file.exists(file("poly")))
  if (!file.exists(file(if (use_poly) "poly" else "node"))) {
    abort(sprintf(
      "'path' must name a Triangle .node or .poly file, or their stem; found neither %s nor %s.",
      file("node"), file("poly")
    ))
  }
  graph <- if (use_poly) read_poly_file(file("poly"), file("node")) else read_node_only(file("node"))
  with_ele <- if (is.na(mesh)) file.exists(file("ele")) else mesh
  if (!with_ele) {
    return(graph)
  }
  if (!file.exists(file("ele"))) {
    abort(sprintf("'mesh' is TRUE but there is no triangle file %s.", file("ele")))
  }
  read_mesh_files(graph, file)
}

#' Write a mesh or a graph in Triangle's file formats
#'
#' Writes a `.node` file (vertices with their attributes and boundary markers
#' when the object has them), a `.poly` file (segments, holes and regions;
#' it lists no vertices, so they are read from the `.node` file) and, for a
#' mesh, a `.ele` file (triangles with their attributes, if any).
#' [read_triangle()] reads them back to the same object. Coordinates are
#' written with 17 significant digits, so they round-trip exactly.
#'
#' @param x a `trilacer_mesh` (from [triangulate()] or [read_triangle()]),
#'   or a `trilacer_pslg` from [read_triangle()].
#' @param path the files' stem; an extension `.node`, `.poly` or `.ele` is
#'   dropped.
#' @param first number of the first object in each file: 1 (the default) or
#'   0.
#' @return The paths of the files written, invisibly.
#' @seealso [read_triangle()], [write_mesh()]
#' @export
#' @examples
#' mesh <- triangulate(lake, max_area = 50000)
#' files <- write_triangle(mesh, file.path(tempdir(), "lake"))
#' basename(files)
#' readLines(files[1], n = 3)
#' again <- read_triangle(file.path(tempdir(), "lake"))
#' identical(again$T, mesh$T)
write_triangle <- function(x, path, first = 1L) {
  is_mesh <- inherits(x, "trilacer_mesh")
  if (!is_mesh && !inherits(x, "trilacer_pslg")) {
    abort(sprintf("'x' must be a trilacer_mesh or a trilacer_pslg; got %s.", describe(x)))
  }
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    abort(sprintf("'path' must be a single file name; got %s.", describe(path)))
  }
  if (!identical(first, 0L) && !identical(first, 1L) && !identical(first, 0) && !identical(first, 1)) {
    abort(sprintf("'first' must be 0 or 1; got %s.", describe(first)))
  }
  first <- as.integer(first)
  stem <- triangle_stem(path)
  if (is_mesh) {
    m <- check_mesh(x, "x")
    parts <- list(
      points = m$P, point_attributes = x$point_attributes, point_markers = x$point_markers,
      edges = x$S, edge_markers = x$segment_markers, holes = NULL, regions = NULL
    )
    triangles <- cbind(m$T, x$midpoints)
    triangle_attributes <- x$triangle_attributes %||% x$region
  } else {
    parts <- x[c("points", "point_attributes", "point_markers", "edges", "edge_markers", "holes", "regions")]
  }
  files <- paste0(stem, c(".node", ".poly", if (is_mesh) ".ele"))
  write_lines_fast(node_lines(parts, first), files[1L])
  write_lines_fast(poly_lines(parts, first), files[2L])
  if (is_mesh) {
    write_lines_fast(ele_lines(triangles, triangle_attributes, first), files[3L])
  }
  invisible(files)
}

#' @rdname read_triangle
#' @param x a `trilacer_pslg`.
#' @param ... ignored.
#' @export
print.trilacer_pslg <- function(x, ...) {
  cat(sprintf(
    "Planar straight-line graph: %d vertices, %d segments, %d holes, %d regions.\n",
    nrow(x$points), nrow(x$edges), nrow(x$holes), nrow(x$regions)
  ))
  invisible(x)
}

# Errors ---------------------------------------------------------------------

# Stops for a malformed file, naming the file and the 1-based line.
abort_file <- function(file, line, message) {
  abort(sprintf("%s, line %d: %s", file, line, message),
    class = c("trilacer_file_error", "trilacer_input_error"), file = file, line = line
  )
}

triangle_stem <- function(path) sub("\\.(node|poly|ele|edge|neigh)$", "", path)

# Reading --------------------------------------------------------------------

# A file as the numbers on its lines: comments and blank lines dropped, each
# remaining line with its 1-based number, its field count and where its
# fields start in one vector of all values. Both passes run in C (field
# counts, then one scan); only a file with a field that is not a number is
# read again line by line, to say where.
numeric_lines <- function(file) {
  fields <- utils::count.fields(file,
    sep = "", quote = "", comment.char = "#", blank.lines.skip = FALSE
  )
  values <- tryCatch(
    scan(file,
      what = double(), sep = "", quote = "", comment.char = "#",
      na.strings = character(0), quiet = TRUE
    ),
    error = function(e) report_non_number(file, conditionMessage(e))
  )
  content <- which(fields > 0L)
  src <- new.env(parent = emptyenv())
  src$file <- file
  src$line <- content
  src$count <- fields[content]
  src$start <- c(0L, cumsum(src$count))[seq_along(content)]
  src$values <- values
  src$last <- length(fields)
  src$pos <- 1L
  bad <- which(!is.finite(values))
  if (length(bad) > 0L) {
    abort_file(file, line_of_value(src, bad[1L]), sprintf(
      "every field must be a finite number; got %s.", format(values[bad[1L]])
    ))
  }
  src
}

line_of_value <- function(src, k) src$line[findInterval(k - 1L, src$start)]

report_non_number <- function(file, scan_message) {
  text <- trimws(sub("#.*", "", readLines(file, warn = FALSE)))
  tokens <- strsplit(text, "[ \t\r]+")
  flat <- unlist(tokens)
  bad <- which(is.na(suppressWarnings(as.numeric(flat))))
  if (length(bad) > 0L) {
    line <- rep(seq_along(tokens), lengths(tokens))[bad[1L]]
    abort_file(file, line, sprintf("'%s' is not a number.", flat[bad[1L]]))
  }
  abort(sprintf("%s: %s", file, scan_message), class = c("trilacer_file_error", "trilacer_input_error"), file = file, line = NA_integer_)
}

has_more <- function(src) src$pos <= length(src$line)

# The next line, which must hold one of `counts` fields, as numbers.
next_line <- function(src, what, counts) {
  i <- src$pos
  if (i > length(src$line)) {
    abort_file(src$file, src$last, sprintf("the file ends before %s.", what))
  }
  if (!src$count[i] %in% counts) {
    abort_file(src$file, src$line[i], sprintf(
      "%s needs %s fields; got %d.", what, paste(counts, collapse = " or "), src$count[i]
    ))
  }
  src$pos <- i + 1L
  src$values[src$start[i] + seq_len(src$count[i])]
}

# `n` object lines of `k` fields each, numbered consecutively from 0 or 1:
# the fields after the number as a matrix, the line numbers and the base.
next_block <- function(src, n, k, what, layout, header_line) {
  rows <- src$pos + seq_len(n) - 1L
  if (n > 0L && rows[n] > length(src$line)) {
    got <- length(src$line) - src$pos + 1L
    abort_file(src$file, header_line, sprintf(
      "declares %d %s lines but the file holds only %d after it.", n, what, got
    ))
  }
  wrong <- which(src$count[rows] != k)
  if (length(wrong) > 0L) {
    i <- rows[wrong[1L]]
    abort_file(src$file, src$line[i], sprintf(
      "a %s line needs %d fields (%s); got %d.", what, k, layout, src$count[i]
    ))
  }
  src$pos <- src$pos + n
  if (n == 0L) {
    return(list(data = matrix(0, 0L, k - 1L), line = integer(0), base = 1L))
  }
  m <- matrix(src$values[src$start[rows[1L]] + seq_len(n * k)], ncol = k, byrow = TRUE)
  base <- m[1L, 1L]
  if (base != 0 && base != 1) {
    abort_file(src$file, src$line[rows[1L]], sprintf(
      "the first %s must be numbered 0 or 1; got %s.", what, format(base)
    ))
  }
  skipped <- which(m[, 1L] != base + seq_len(n) - 1L)
  if (length(skipped) > 0L) {
    j <- skipped[1L]
    abort_file(src$file, src$line[rows[j]], sprintf(
      "%s number %s breaks the sequence; expected %d.", what, format(m[j, 1L]), as.integer(base) + j - 1L
    ))
  }
  list(data = m[, -1L, drop = FALSE], line = src$line[rows], base = as.integer(base))
}

expect_end <- function(src, after) {
  if (has_more(src)) {
    abort_file(src$file, src$line[src$pos], sprintf("unexpected line after %s.", after))
  }
}

# Header fields that count something: whole numbers >= 0, some limited to a
# set of values.
check_header <- function(src, values, names, allowed = list()) {
  line <- src$line[src$pos - 1L]
  for (j in seq_along(values)) {
    v <- values[j]
    ok <- v >= 0 && v == round(v) && v <= .Machine$integer.max &&
      (is.null(allowed[[names[j]]]) || v %in% allowed[[names[j]]])
    if (!ok) {
      expected <- if (is.null(allowed[[names[j]]])) "a whole number >= 0" else paste(allowed[[names[j]]], collapse = " or ")
      abort_file(src$file, line, sprintf("the %s must be %s; got %s.", names[j], expected, format(v)))
    }
  }
  as.integer(values)
}

# Columns of whole numbers (markers, indices): the first line where one is
# not whole, or lies outside [lo, hi].
check_whole <- function(src, m, lines, what, lo = -.Machine$integer.max, hi = .Machine$integer.max) {
  if (length(m) == 0L) {
    return(invisible(NULL))
  }
  # NA (a missing neighbour) passes; the first bad value by row, then column.
  bad <- which(m != round(m) | m < lo | m > hi)
  if (length(bad) > 0L) {
    rows <- (bad - 1L) %% NROW(m) + 1L
    first <- rows[which.min(rows)]
    value <- m[bad[which.min(rows)]]
    range <- if (hi < .Machine$integer.max) sprintf(" from %s to %s", format(lo), format(hi)) else ""
    abort_file(src$file, lines[first], sprintf("%s must be a whole number%s; got %s.", what, range, format(value)))
  }
}

# A vertex section (.node file, or the start of a .poly file).
read_vertices <- function(src) {
  header <- next_line(src, "the vertex header (count, dimension, attributes, markers)", 4L)
  h <- check_header(src, header, c("vertex count", "dimension", "attribute count", "marker count"),
    allowed = list(dimension = 2, "marker count" = 0:1)
  )
  header_line <- src$line[src$pos - 1L]
  k <- 3L + h[3L] + h[4L]
  layout <- paste(c(
    "number, x, y",
    if (h[3L] > 0L) sprintf("%d attributes", h[3L]),
    if (h[4L] > 0L) "boundary marker"
  ), collapse = ", ")
  block <- next_block(src, h[1L], k, "vertex", layout, header_line)
  d <- block$data
  markers <- NULL
  if (h[4L] == 1L) {
    check_whole(src, d[, k - 1L], block$line, "a boundary marker")
    markers <- as.integer(d[, k - 1L])
  }
  points <- d[, 1:2, drop = FALSE]
  colnames(points) <- c("x", "y")
  list(
    points = points,
    point_attributes = d[, 2L + seq_len(h[3L]), drop = FALSE],
    point_markers = markers,
    base = block$base,
    file = src$file,
    header_line = header_line
  )
}

# Vertex references (1-based in R) from fields numbered like the vertices.
vertex_refs <- function(src, m, lines, vertices, what) {
  n <- nrow(vertices$points)
  base <- vertices$base
  check_whole(src, m, lines, sprintf("%s (a vertex number of %s)", what, vertices$file), base, base + n - 1L)
  out <- matrix(as.integer(m) - base + 1L, ncol = ncol(m))
  out
}

read_node_only <- function(node_file) {
  src <- numeric_lines(node_file)
  v <- read_vertices(src)
  expect_end(src, "the vertices")
  new_pslg(v, matrix(integer(0), 0L, 2L), NULL, matrix(0, 0L, 2L), empty_regions())
}

read_poly_file <- function(poly_file, node_file) {
  src <- numeric_lines(poly_file)
  v <- read_vertices(src)
  if (nrow(v$points) == 0L) {
    if (!file.exists(node_file)) {
      abort_file(poly_file, v$header_line, sprintf(
        "lists no vertices, so they are read from %s, which does not exist.", node_file
      ))
    }
    node <- numeric_lines(node_file)
    v <- read_vertices(node)
    expect_end(node, "the vertices")
  }
  header <- next_line(src, "the segment header (count, markers)", 2L)
  h <- check_header(src, header, c("segment count", "marker count"), allowed = list("marker count" = 0:1))
  layout <- if (h[2L] == 1L) "number, two endpoints, boundary marker" else "number, two endpoints"
  block <- next_block(src, h[1L], 3L + h[2L], "segment", layout, src$line[src$pos - 1L])
  edges <- vertex_refs(src, block$data[, 1:2, drop = FALSE], block$line, v, "a segment endpoint")
  edge_markers <- NULL
  if (h[2L] == 1L) {
    check_whole(src, block$data[, 3L], block$line, "a boundary marker")
    edge_markers <- as.integer(block$data[, 3L])
  }
  header <- next_line(src, "the number of holes", 1L)
  n <- check_header(src, header, "hole count")
  holes <- next_block(src, n, 3L, "hole", "number, x, y", src$line[src$pos - 1L])$data
  regions <- empty_regions()
  if (has_more(src)) {
    header <- next_line(src, "the number of regions", 1L)
    n <- check_header(src, header, "region count")
    d <- next_block(src, n, 5L, "region", "number, x, y, attribute, maximum area", src$line[src$pos - 1L])$data
    regions <- data.frame(x = d[, 1L], y = d[, 2L], attribute = d[, 3L], max_area = ifelse(d[, 4L] < 0, NA_real_, d[, 4L]))
  }
  expect_end(src, "the regions")
  colnames(holes) <- c("x", "y")
  new_pslg(v, edges, edge_markers, holes, regions)
}

empty_regions <- function() data.frame(x = numeric(0), y = numeric(0), attribute = numeric(0), max_area = numeric(0))

new_pslg <- function(v, edges, edge_markers, holes, regions) {
  colnames(holes) <- c("x", "y")
  structure(list(
    points = v$points, edges = edges, holes = holes, regions = regions,
    point_attributes = v$point_attributes, point_markers = v$point_markers,
    edge_markers = edge_markers
  ), class = "trilacer_pslg", vertex_base = v$base, vertex_file = v$file)
}

read_mesh_files <- function(graph, file) {
  vertices <- list(points = graph$points, base = attr(graph, "vertex_base"), file = attr(graph, "vertex_file"))
  src <- numeric_lines(file("ele"))
  header <- next_line(src, "the triangle header (count, nodes per triangle, attributes)", 3L)
  h <- check_header(src, header, c("triangle count", "nodes per triangle", "attribute count"),
    allowed = list("nodes per triangle" = c(3, 6))
  )
  layout <- sprintf("number, %d nodes%s", h[2L], if (h[3L] > 0L) sprintf(", %d attributes", h[3L]) else "")
  block <- next_block(src, h[1L], 1L + h[2L] + h[3L], "triangle", layout, src$line[src$pos - 1L])
  expect_end(src, "the triangles")
  nodes <- vertex_refs(src, block$data[, seq_len(h[2L]), drop = FALSE], block$line, vertices, "a triangle node")
  P <- graph$points
  dimnames(P) <- NULL
  T <- nodes[, 1:3, drop = FALSE]
  mesh <- list(
    P = P, T = T, S = graph$edges, depth = rep(1L, nrow(T)),
    n_input = nrow(P), n_crossing = 0L, input_map = seq_len(nrow(P)), unrefined = list(),
    point_attributes = graph$point_attributes, point_markers = graph$point_markers,
    segment_markers = graph$edge_markers
  )
  if (h[2L] == 6L) {
    mesh$midpoints <- nodes[, 4:6, drop = FALSE]
  }
  if (h[3L] > 0L) {
    mesh$triangle_attributes <- block$data[, h[2L] + seq_len(h[3L]), drop = FALSE]
    mesh$region <- mesh$triangle_attributes[, 1L]
  }
  if (file.exists(file("edge"))) {
    mesh[c("edges", "edge_markers")] <- read_edge_file(file("edge"), vertices)
  }
  if (file.exists(file("neigh"))) {
    mesh$neighbours <- read_neigh_file(file("neigh"), nrow(T), block$base)
  }
  turn_clockwise(structure(mesh, class = "trilacer_mesh"))
}

read_edge_file <- function(edge_file, vertices) {
  src <- numeric_lines(edge_file)
  header <- next_line(src, "the edge header (count, markers)", 2L)
  h <- check_header(src, header, c("edge count", "marker count"), allowed = list("marker count" = 0:1))
  layout <- if (h[2L] == 1L) "number, two endpoints, boundary marker" else "number, two endpoints"
  block <- next_block(src, h[1L], 3L + h[2L], "edge", layout, src$line[src$pos - 1L])
  expect_end(src, "the edges")
  edges <- vertex_refs(src, block$data[, 1:2, drop = FALSE], block$line, vertices, "an edge endpoint")
  markers <- NULL
  if (h[2L] == 1L) {
    check_whole(src, block$data[, 3L], block$line, "a boundary marker")
    markers <- as.integer(block$data[, 3L])
  }
  list(edges, markers)
}

read_neigh_file <- function(neigh_file, n_triangles, base) {
  src <- numeric_lines(neigh_file)
  header <- next_line(src, "the neighbour header (count, neighbours per triangle)", 2L)
  h <- check_header(src, header, c("triangle count", "neighbours per triangle"),
    allowed = list("triangle count" = n_triangles, "neighbours per triangle" = 3)
  )
  block <- next_block(src, h[1L], 4L, "neighbour", "number, three neighbours", src$line[src$pos - 1L])
  expect_end(src, "the neighbours")
  d <- block$data
  d[d == -1] <- NA
  check_whole(src, d, block$line, "a neighbour (a triangle number, or -1)", base, base + n_triangles - 1L)
  matrix(as.integer(d) - base + 1L, ncol = 3L)
}

# Rows of T listed clockwise are turned by swapping corners 2 and 3, and the
# columns tied to corners (neighbours, midpoints) with them.
turn_clockwise <- function(mesh) {
  P <- mesh$P
  T <- mesh$T
  if (nrow(T) == 0L) {
    return(mesh)
  }
  cross <- (P[T[, 2L], 1L] - P[T[, 1L], 1L]) * (P[T[, 3L], 2L] - P[T[, 1L], 2L]) -
    (P[T[, 3L], 1L] - P[T[, 1L], 1L]) * (P[T[, 2L], 2L] - P[T[, 1L], 2L])
  cw <- which(cross < 0)
  if (length(cw) == 0L) {
    return(mesh)
  }
  for (part in c("T", "neighbours", "midpoints")) {
    if (!is.null(mesh[[part]])) {
      mesh[[part]][cw, 2:3] <- mesh[[part]][cw, 3:2]
    }
  }
  mesh
}

# Writing --------------------------------------------------------------------

write_lines_fast <- function(lines, file) {
  con <- file(file, "wb")
  on.exit(close(con))
  writeLines(lines, con, useBytes = TRUE)
}

# One text line per row: fields joined by spaces, integers as such and
# doubles with 17 significant digits, so that they read back to the same
# number. One sprintf() per group of columns builds each line once (pasting
# converted columns would make every field a string of its own first).
join_columns <- function(columns) {
  n <- if (length(columns) == 0L) 0L else max(lengths(columns))
  if (n == 0L) {
    return(character(0))
  }
  formats <- vapply(columns, function(v) {
    if (is.character(v)) "%s" else if (is.integer(v)) "%d" else "%.17g"
  }, character(1))
  # sprintf() takes at most 99 arguments after the format.
  groups <- split(seq_along(columns), (seq_along(columns) - 1L) %/% 90L)
  pieces <- lapply(groups, function(g) {
    do.call(sprintf, c(list(paste(formats[g], collapse = " ")), unname(columns[g])))
  })
  if (length(pieces) == 1L) pieces[[1L]] else do.call(paste, unname(pieces))
}

numbered <- function(n, first, ...) join_columns(c(list(seq_len(n) - 1L + first), list(...)))

matrix_columns <- function(m) {
  if (is.null(m) || ncol(m) == 0L) {
    return(list())
  }
  lapply(seq_len(ncol(m)), function(j) m[, j])
}

node_lines <- function(parts, first) {
  P <- parts$points
  attrs <- parts$point_attributes
  n_attr <- if (is.null(attrs)) 0L else ncol(attrs)
  markers <- parts$point_markers
  c(
    "# vertices: number, x, y, attributes, boundary marker",
    sprintf("%d 2 %d %d", nrow(P), n_attr, as.integer(!is.null(markers))),
    do.call(numbered, c(
      list(nrow(P), first, (P[, 1L]), (P[, 2L])),
      matrix_columns(attrs), if (!is.null(markers)) list(markers)
    ))
  )
}

poly_lines <- function(parts, first) {
  E <- parts$edges %||% matrix(integer(0), 0L, 2L)
  markers <- parts$edge_markers
  holes <- parts$holes %||% matrix(0, 0L, 2L)
  regions <- parts$regions %||% empty_regions()
  ref <- function(v) v - 1L + first
  c(
    "# vertices are in the .node file",
    "0 2 0 0",
    "# segments: number, endpoints, boundary marker",
    sprintf("%d %d", nrow(E), as.integer(!is.null(markers))),
    do.call(numbered, c(list(nrow(E), first, ref(E[, 1L]), ref(E[, 2L])), if (!is.null(markers)) list(markers))),
    "# holes: number, a point inside",
    sprintf("%d", nrow(holes)),
    numbered(nrow(holes), first, (holes[, 1L]), (holes[, 2L])),
    if (nrow(regions) > 0L) {
      c(
        "# regions: number, a point inside, attribute, maximum area (-1: none)",
        sprintf("%d", nrow(regions)),
        numbered(
          nrow(regions), first, (regions$x), (regions$y), (regions$attribute),
          (ifelse(is.na(regions$max_area), -1, regions$max_area))
        )
      )
    }
  )
}

ele_lines <- function(triangles, attributes, first) {
  if (!is.null(attributes) && is.null(dim(attributes))) {
    attributes <- matrix(attributes, ncol = 1L)
  }
  n_attr <- if (is.null(attributes)) 0L else ncol(attributes)
  c(
    "# triangles: number, corners counter-clockwise, attributes",
    sprintf("%d %d %d", nrow(triangles), ncol(triangles), n_attr),
    do.call(numbered, c(
      list(nrow(triangles), first),
      matrix_columns(triangles - 1L + first), matrix_columns(attributes)
    ))
  )
}
