#' trilacer: exact constrained and conforming Delaunay triangulation
#'
#' @keywords internal
#' @useDynLib trilacer, .registration = TRUE
#' @importFrom Matrix Diagonal sparseMatrix
#' @importFrom methods as new
"_PACKAGE"
