#' trilacer: exact constrained and conforming Delaunay triangulation
#'
#' @keywords internal
#' @useDynLib trilacer, .registration = TRUE
"_PACKAGE"
