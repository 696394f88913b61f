#' A mesh as a long table of triangle corners
#'
#' One row per triangle corner, three per row of `T`, in the order of `T`:
#' the triangle's row, the corner (1 to 3), the vertex (row of `P`), its
#' coordinates, the triangle's layer depth (and region, for a mesh read from
#' Triangle files with triangle attributes) and, optionally, values at the
#' vertex. This is the form [ggplot2::geom_polygon()] wants (group by
#' `triangle`); `ggplot2::fortify()` gives the same table.
#'
#' @param x,model a `trilacer_mesh` from [triangulate()] or [read_triangle()].
#' @param row.names,optional ignored (part of the generic).
#' @param values `NULL`, or values at the vertices: a numeric vector with one
#'   element per row of `P` (column `value`), or a numeric matrix or data
#'   frame with one row per vertex (its columns, by name).
#' @param data ignored (part of the generic).
#' @param ... passed on by `fortify()` to `as.data.frame()`.
#' @return A data frame with columns `triangle`, `corner`, `vertex`, `x`, `y`,
#'   `depth`, `region` (when the mesh has one) and the value columns.
#' @seealso [autoplot.trilacer_mesh()]
#' @export
#' @examples
#' mesh <- triangulate(cbind(c(0, 1, 1, 0), c(0, 0, 1, 1)))
#' as.data.frame(mesh, values = mesh$P[, 1] + mesh$P[, 2])
as.data.frame.trilacer_mesh <- function(x, row.names = NULL, optional = FALSE, ..., values = NULL) {
  m <- check_mesh(x, "x")
  T <- m$T
  n <- nrow(T)
  vertex <- as.vector(t(T))
  triangle <- rep(seq_len(n), each = 3L)
  corners <- data.frame(
    triangle = triangle, corner = rep(1:3, times = n), vertex = vertex,
    x = m$P[vertex, 1L], y = m$P[vertex, 2L]
  )
  for (field in names(triangle_fields(x, n))) {
    corners[[field]] <- x[[field]][triangle]
  }
  if (!is.null(values)) {
    v <- export_values(values, nrow(m$P))
    corners <- cbind(corners, as.data.frame(v[vertex, , drop = FALSE]))
  }
  corners
}

#' @rdname as.data.frame.trilacer_mesh
#' @exportS3Method ggplot2::fortify
fortify.trilacer_mesh <- function(model, data, ...) {
  as.data.frame.trilacer_mesh(model, ...)
}

#' Plot a mesh with ggplot2
#'
#' The \pkg{ggplot2} counterpart of [plot()][plot.trilacer_mesh]: the
#' triangles' edges, the constraint edges bold, at an aspect ratio of 1, and
#' optionally the triangles filled by layer depth, by region or by values at
#' the vertices. The result is a `ggplot` to which layers, scales and themes
#' can be added. Registered when \pkg{ggplot2} is loaded, so it stays
#' optional.
#'
#' @param object a `trilacer_mesh` from [triangulate()] or [read_triangle()].
#' @param fill `NULL` for no fill; `"depth"` or `"region"` to fill triangles
#'   by layer depth or region (a discrete scale); or a numeric vector with one
#'   value per vertex (row of `object$P`): each triangle is filled by the mean
#'   of its corners' values (a continuous scale).
#' @param colours the colour ramp for `fill`, lowest value first. `NULL` uses
#'   `grDevices::hcl.colors()` (viridis).
#' @param border colour of the triangle edges (`NA` for none).
#' @param constraint_col,constraint_lwd colour and line width (ggplot2's
#'   `linewidth`, in mm) of the constraint edges.
#' @param xlab,ylab,main axis labels and title.
#' @param ... ignored.
#' @return A `ggplot` object.
#' @seealso [as.data.frame.trilacer_mesh()] for the table behind it.
#' @exportS3Method ggplot2::autoplot
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   mesh <- triangulate(lake, max_area = 20000, min_angle = 30)
#'   ggplot2::autoplot(mesh, fill = "depth")
#'   ggplot2::autoplot(mesh, fill = mesh$P[, 2], border = "white") +
#'     ggplot2::theme_minimal()
#' }
autoplot.trilacer_mesh <- function(object, fill = NULL, colours = NULL, border = "grey35",
                                   constraint_col = "black", constraint_lwd = 0.8,
                                   xlab = "x", ylab = "y", main = NULL, ...) {
  .data <- ggplot2::.data
  corners <- as.data.frame.trilacer_mesh(object)
  P <- object$P
  filled <- triangle_fill(object, fill, nrow(P))
  p <- ggplot2::ggplot(corners, ggplot2::aes(x = .data$x, y = .data$y, group = .data$triangle))
  if (is.null(filled)) {
    p <- p + ggplot2::geom_polygon(fill = NA, colour = border, linewidth = 0.2)
  } else {
    corners$fill <- filled$level[corners$triangle]
    p <- p + ggplot2::geom_polygon(ggplot2::aes(fill = .data$fill), data = corners, colour = border, linewidth = 0.2)
    ramp <- function(n) if (is.null(colours)) grDevices::hcl.colors(n) else grDevices::colorRampPalette(colours)(n)
    p <- p + if (is.factor(filled$level)) {
      ggplot2::scale_fill_manual(values = ramp(nlevels(filled$level)), name = filled$name)
    } else {
      ggplot2::scale_fill_gradientn(colours = ramp(64), name = filled$name)
    }
  }
  S <- mesh_segments(object, nrow(P))
  if (nrow(S) > 0L) {
    edges <- data.frame(x = P[S[, 1L], 1L], y = P[S[, 1L], 2L], xend = P[S[, 2L], 1L], yend = P[S[, 2L], 2L])
    p <- p + ggplot2::geom_segment(
      ggplot2::aes(x = .data$x, y = .data$y, xend = .data$xend, yend = .data$yend),
      data = edges, inherit.aes = FALSE, colour = constraint_col, linewidth = constraint_lwd
    )
  }
  p + ggplot2::coord_equal() + ggplot2::labs(x = xlab, y = ylab, title = main)
}

# What each triangle is filled by: a factor for depth and region, the mean of
# its corners' values otherwise; NULL for no fill.
triangle_fill <- function(mesh, fill, n_vertices) {
  if (is.null(fill)) {
    return(NULL)
  }
  if (identical(fill, "depth") || identical(fill, "region")) {
    level <- mesh[[fill]]
    if (is.null(level) || length(level) != nrow(mesh$T)) {
      abort(sprintf("'fill' = \"%s\" needs a mesh with one %s per triangle; this one has none.", fill, fill))
    }
    return(list(level = factor(level), name = fill))
  }
  if (is.numeric(fill) && is.null(dim(fill)) && length(fill) == n_vertices) {
    return(list(level = rowMeans(matrix(fill[mesh$T], ncol = 3L)), name = "value"))
  }
  abort(sprintf(
    "'fill' must be NULL, \"depth\", \"region\" or a numeric vector with one value per vertex (%d); got %s.",
    n_vertices, describe(fill)
  ))
}
