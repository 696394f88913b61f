#' Interpolate vertex values onto a regular grid
#'
#' Evaluates the piecewise-linear function given by values at the mesh's
#' vertices (a TIN) at the centres of a regular grid, as [interpolate()] would
#' at each centre, but triangle by triangle (scan conversion) rather than
#' point by point, which is much faster for large grids. Each cell's value is
#' identical to `interpolate()` at its centre: the same triangle (the lowest
#' row of `mesh$T` holding the centre) and the same arithmetic.
#'
#' @inheritParams interpolate
#' @param x,y the grid: x and y coordinates of the cell centres, each finite
#'   and strictly increasing. Or, with \pkg{terra} installed, a `SpatRaster`
#'   in `x` (and `y = NULL`) as the template whose cell centres are used.
#' @param outside what cells whose centres no triangle holds (outside the
#'   mesh or in a hole) get: `"na"` for `NA`, or `"nearest"` for the values of
#'   the nearest vertex, as [interpolate()] gives.
#' @return For numeric `x` and `y`: with one column of values, a
#'   `length(x)` by `length(y)` matrix (the layout [graphics::image()] and
#'   [graphics::persp()] take); with several, an array with a third dimension
#'   per column (named after the columns). For a `SpatRaster` template, a
#'   `SpatRaster` with the template's extent, resolution and CRS and one layer
#'   per column of values.
#' @seealso [interpolate()]
#' @export
#' @examples
#' ring <- function(x0, y0, s) cbind(x0 + c(0, s, s, 0), y0 + c(0, 0, s, s))
#' mesh <- triangulate(list(ring(0, 0, 4), ring(1, 1, 2)), max_area = 0.1)
#' height <- sin(mesh$P[, 1]) * cos(mesh$P[, 2])
#' gx <- seq(0.02, 3.98, by = 0.04)
#' z <- interpolate_grid(mesh, height, gx, gx)
#' image(gx, gx, z, asp = 1)
#' # Identical to interpolating at each centre (outside the mesh, NA)
#' centres <- expand.grid(x = gx, y = gx)
#' inside <- !is.na(z)
#' identical(z[inside], interpolate(mesh, height, centres)[as.vector(inside)])
interpolate_grid <- function(mesh, values, x, y = NULL, outside = c("na", "nearest"),
                             threads = getOption("trilacer.threads", 2L)) {
  m <- check_mesh(mesh)
  outside <- check_choice(outside[1L], "outside", c("na", "nearest"))
  threads <- check_threads(threads)
  if (is.character(values)) {
    values <- point_values(mesh, values)
  }
  v <- check_vertex_values(values, nrow(m$P))
  template <- NULL
  if (inherits(x, "SpatRaster")) {
    if (!is.null(y)) {
      abort("'y' must be NULL when 'x' is a SpatRaster template.")
    }
    template <- x
    x <- terra::xFromCol(template, seq_len(terra::ncol(template)))
    y <- rev(terra::yFromRow(template, seq_len(terra::nrow(template))))
  }
  x <- check_grid_axis(x, "x")
  y <- check_grid_axis(y, "y")
  if (outside == "nearest" && nrow(m$P) == 0L && length(x) * length(y) > 0) {
    abort("'mesh' has no vertices to take values from with outside = \"nearest\".")
  }
  plain <- v
  dimnames(plain) <- NULL
  z <- call_native(trilace_interpolate_grid_threads_cpp(
    m$P, m$T, plain, x, y, outside == "nearest", threads
  ))
  if (!is.null(template)) {
    return(grid_to_raster(z, template, length(x), length(y), colnames(v)))
  }
  # Dimensions set in place: matrix() and array() would copy the values.
  if (is.null(dim(values))) {
    dim(z) <- c(length(x), length(y))
    return(z)
  }
  dim(z) <- c(length(x), length(y), ncol(v))
  dimnames(z) <- list(NULL, NULL, colnames(v))
  z
}

check_grid_axis <- function(v, arg) {
  if (is.null(v) || !is.numeric(v) || !is.null(dim(v))) {
    abort(sprintf("'%s' must be a numeric vector of cell-centre coordinates; got %s.", arg, describe(v)))
  }
  bad <- which(!is.finite(v))
  if (length(bad) > 0L) {
    abort(sprintf("'%s' must be finite; element %d is %s.", arg, bad[1L], format(v[bad[1L]])))
  }
  down <- which(diff(v) <= 0)
  if (length(down) > 0L) {
    abort(sprintf(
      "'%s' must be strictly increasing; element %d (%s) is not above element %d (%s).",
      arg, down[1L] + 1L, format(v[down[1L] + 1L]), down[1L], format(v[down[1L]])
    ))
  }
  as.double(v)
}

# Grid values (x fastest, y increasing, then the value columns) into a
# SpatRaster like the template, whose cells run row by row from the top.
grid_to_raster <- function(z, template, nx, ny, names) {
  layers <- length(z) %/% (nx * ny)
  out <- terra::rast(template, nlyrs = layers)
  cells <- array(z, c(nx, ny, layers))[, ny:1, , drop = FALSE]
  terra::values(out) <- matrix(cells, nx * ny, layers)
  if (!is.null(names)) {
    names(out) <- names
  }
  out
}
