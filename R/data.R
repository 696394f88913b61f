#' A lake with two islands
#'
#' The outline of a lake with two islands: a polygon with two holes, in the
#' plain list-of-rings form that [triangulate()] accepts without \pkg{sf}.
#'
#' @format A list of three rings, each a numeric matrix with columns `x` and
#'   `y` (metres) holding the ring's vertices in order, not repeated at the
#'   end: the shoreline (48 vertices, counter-clockwise), then the west
#'   island (14 vertices) and the east island (10 vertices), both clockwise.
#'   The rings do not touch or cross.
#' @source Made up for the examples; `data-raw/lake.R` in the package sources
#'   builds it.
#' @examples
#' mesh <- triangulate(lake, max_area = 20000, min_angle = 30)
#' mesh
#' plot(mesh)
#' @name lake
#' @docType data
#' @usage lake
#' @keywords datasets
NULL
