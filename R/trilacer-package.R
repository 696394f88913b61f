#' trilacer: exact constrained and conforming Delaunay triangulation
#'
#' @keywords internal
#' @useDynLib trilacer, .registration = TRUE
#' @importFrom Matrix Diagonal sparseMatrix
#' @importClassesFrom Matrix dgCMatrix
#' @importFrom methods as new
"_PACKAGE"
