# Argument checks. Every exported function checks its arguments here before
# anything reaches native code, so a mistake is reported in R's terms (the
# argument's name and what was expected) rather than as a conversion failure
# deep inside the routine. One helper per kind of check; each either returns
# the cleaned value or stops without a call, so the message stands alone.

# Errors carry classes so that callers can catch them by kind:
# "trilacer_input_error" (bad arguments, the default), "trilacer_crossing_error",
# "trilacer_refinement_error", each also "trilacer_error". Named arguments in
# `...` become fields of the condition.
abort <- function(message, class = "trilacer_input_error", ...) {
  stop(structure(
    class = c(class, "trilacer_error", "error", "condition"),
    list(message = message, call = NULL, ...)
  ))
}

# Runs a native routine; its refusals become classed errors with the message
# unchanged.
call_native <- function(expr, class = "trilacer_input_error") {
  tryCatch(expr, error = function(e) {
    if (inherits(e, "trilacer_error")) stop(e)
    abort(conditionMessage(e), class = class)
  })
}

# The engine's limits (coordinate range, guaranteed angle, result size),
# asked once per session.
engine_limits <- local({
  limits <- NULL
  function() {
    if (is.null(limits)) limits <<- trilace_limits_cpp()
    limits
  }
})

# A limit as the messages print it: 1e75, 1e-60.
format_limit <- function(x) {
  gsub("e\\+", "e", format(x))
}

# Describes what a value is, for "got ..." in messages.
describe <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  cls <- class(x)[1L]
  if (is.atomic(x) && length(x) != 1L) {
    return(sprintf("a %s of length %d", cls, length(x)))
  }
  if (is.atomic(x)) {
    return(sprintf("%s (%s)", format(x), cls))
  }
  sprintf("a %s", cls)
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    abort(sprintf("'%s' must be TRUE or FALSE, not %s.", arg, describe(x)))
  }
  x
}

# A single finite number strictly between `lower` and `upper` (either may be
# open with NULL); `what` says what the number stands for.
check_number <- function(x, arg, lower = NULL, upper = NULL, lower_open = TRUE,
                         what = "a number") {
  if (length(x) == 1L && is.atomic(x) && is.na(x)) {
    abort(sprintf("'%s' must be a number (%s), not NA.", arg, what))
  }
  if (!is.numeric(x) || length(x) != 1L) {
    abort(sprintf("'%s' must be a single number (%s), not %s.", arg, what, describe(x)))
  }
  if (!is.finite(x)) {
    abort(sprintf("'%s' must be finite (%s), not %s.", arg, what, format(x)))
  }
  below <- !is.null(lower) && (if (lower_open) x <= lower else x < lower)
  above <- !is.null(upper) && x >= upper
  if (below || above) {
    abort(sprintf("'%s' must be %s; got %s.", arg, what, format(x)))
  }
  as.double(x)
}

# A single whole number >= 0 that fits in an R integer, or NULL.
check_count <- function(x, arg, what) {
  if (is.null(x)) {
    return(NULL)
  }
  n <- check_number(x, arg, lower = 0, lower_open = FALSE, what = what)
  if (n != round(n) || n > .Machine$integer.max) {
    abort(sprintf("'%s' must be %s; got %s.", arg, what, format(x)))
  }
  as.integer(n)
}

check_choice <- function(x, arg, choices) {
  listed <- paste0('"', choices, '"', collapse = ", ")
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% choices) {
    abort(sprintf("'%s' must be one of %s, not %s.", arg, listed, describe(x)))
  }
  x
}

# Coordinates as a two-column double matrix with columns x and y. Accepts a
# numeric matrix or data frame (columns "x" and "y" when named, otherwise
# exactly two columns) or a list with elements x and y. With `as_given`, a
# double matrix already holding x and y in that order comes back as it is,
# its own column names kept: no copy of a million points just to rename.
check_xy <- function(x, arg, min_rows = 0L, as_given = FALSE) {
  xy <- as_xy(x, arg, as_given)
  if (nrow(xy) < min_rows) {
    abort(sprintf("'%s' must hold at least %d points; got %d.", arg, min_rows, nrow(xy)))
  }
  check_finite_coordinates(xy, arg)
  xy
}

as_xy <- function(x, arg, as_given = FALSE) {
  if (is.list(x) && !is.data.frame(x)) {
    if (!all(c("x", "y") %in% names(x))) {
      abort(sprintf(
        "'%s' must be a two-column matrix or data frame, or a list with elements x and y; got a list without them.",
        arg
      ))
    }
    cols <- list(x[["x"]], x[["y"]])
  } else if (is.matrix(x) || is.data.frame(x)) {
    named <- !is.null(colnames(x)) && all(c("x", "y") %in% colnames(x))
    if (!named && ncol(x) != 2L) {
      abort(sprintf(
        "'%s' must have two columns (x and y), or columns named x and y; got %d columns.",
        arg, ncol(x)
      ))
    }
    if (is.double(x) && is.matrix(x) && ncol(x) == 2L &&
      (!named || identical(colnames(x), c("x", "y")))) {
      # Already x and y in order: as it is, or one copy with the attributes
      # replaced.
      if (as_given) {
        return(x)
      }
      xy <- x
      attributes(xy) <- list(dim = dim(x), dimnames = list(NULL, c("x", "y")))
      return(xy)
    }
    cols <- if (named) list(x[, "x"], x[, "y"]) else list(x[, 1L], x[, 2L])
  } else {
    abort(sprintf(
      "'%s' must be a two-column matrix or data frame, or a list with elements x and y; got %s.",
      arg, describe(x)
    ))
  }
  cols <- lapply(cols, function(v) if (is.data.frame(v)) v[[1L]] else v)
  if (!all(vapply(cols, function(v) is.numeric(v) && is.null(dim(v)), logical(1)))) {
    abort(sprintf("'%s' must hold numeric x and y coordinates.", arg))
  }
  if (length(cols[[1L]]) != length(cols[[2L]])) {
    abort(sprintf(
      "'%s' must have as many y as x coordinates; got %d x and %d y.",
      arg, length(cols[[1L]]), length(cols[[2L]])
    ))
  }
  xy <- cbind(as.double(cols[[1L]]), as.double(cols[[2L]]))
  colnames(xy) <- c("x", "y")
  xy
}

# Whether every coordinate is one the engine takes exactly: the usual case,
# settled in one native pass (R's own tests would fill vectors the size of
# the input, resident until R next collects garbage, through the engine's run).
coordinates_in_range <- function(xy) {
  is.double(xy) && trilace_coordinates_in_range_cpp(xy)
}

# The engine's coordinate range: beyond its largest magnitude the exact
# in-circle test could overflow, below its smallest (zero excepted) underflow.
check_finite_coordinates <- function(xy, arg) {
  if (coordinates_in_range(xy)) {
    return(invisible(NULL))
  }
  max_coordinate <- engine_limits()$max_coordinate
  min_coordinate <- engine_limits()$min_coordinate
  bad <- which(!is.finite(xy), arr.ind = TRUE)
  if (nrow(bad) > 0L) {
    first <- bad[order(bad[, 1L], bad[, 2L])[1L], ]
    value <- xy[first[1L], first[2L]]
    abort(sprintf(
      "'%s' must have finite coordinates; point %d has %s = %s.",
      arg, first[1L], c("x", "y")[first[2L]], if (is.na(value) && !is.nan(value)) "NA" else format(value)
    ))
  }
  big <- which(abs(xy) > max_coordinate, arr.ind = TRUE)
  if (nrow(big) > 0L) {
    abort(sprintf(
      "'%s' coordinates must be at most %s in magnitude; point %d is out of range.",
      arg, format_limit(max_coordinate), min(big[, 1L])
    ))
  }
  tiny <- which(xy != 0 & abs(xy) < min_coordinate, arr.ind = TRUE)
  if (nrow(tiny) > 0L) {
    abort(sprintf(
      "'%s' coordinates must be 0 or at least %s in magnitude; point %d is too close to 0. Rescale the coordinates.",
      arg, format_limit(min_coordinate), min(tiny[, 1L])
    ))
  }
}

# Constraint edges: a two-column matrix (or data frame) of whole numbers,
# 1-based row numbers of the n points. Returned as a two-column integer
# matrix, still 1-based.
check_edges <- function(edges, n, arg = "edges") {
  if (is.null(edges)) {
    return(matrix(integer(0), ncol = 2L))
  }
  if (is.data.frame(edges)) {
    edges <- as.matrix(edges)
  }
  if (!is.matrix(edges) || !is.numeric(edges)) {
    abort(sprintf(
      "'%s' must be a two-column numeric matrix of point row numbers; got %s.", arg, describe(edges)
    ))
  }
  if (ncol(edges) != 2L) {
    abort(sprintf("'%s' must have two columns (from, to); got %d columns.", arg, ncol(edges)))
  }
  if (anyNA(edges)) {
    abort(sprintf("'%s' must not contain NA; row %d does.", arg, which(rowSums(is.na(edges)) > 0)[1L]))
  }
  check_row_numbers(edges, n, arg, "point")
  loop <- trilace_first_self_loop_row_cpp(edges)
  if (loop > 0) {
    abort(sprintf(
      "'%s' row %d joins point %d to itself; an edge needs two different points.",
      arg, loop, as.integer(edges[loop, 1L])
    ))
  }
  storage.mode(edges) <- "integer"
  dimnames(edges) <- NULL
  edges
}

# Whole numbers in 1..n (1-based row numbers of something with n rows).
check_row_numbers <- function(idx, n, arg, what) {
  # One native pass: at 1e5 edges the vectorised test took a tenth of the
  # time of a constrained triangulation.
  bad <- trilace_first_bad_row_number_cpp(idx, as.double(n))
  if (bad > 0) {
    row <- (bad - 1) %% NROW(idx) + 1
    abort(sprintf(
      "'%s' must hold whole %s row numbers from 1 to %d; row %d has %s.",
      arg, what, n, row, format(idx[bad])
    ))
  }
}

# Any list with a vertex matrix "P" (numeric, at least two columns) and a
# triangle matrix "T" (whole numbers, three columns, 1-based rows of P), such
# as a trilacer_mesh. Returns the pair in the form the native queries take.
check_mesh <- function(mesh, arg = "mesh") {
  if (!is.list(mesh) || is.null(mesh[["P"]]) || is.null(mesh[["T"]])) {
    abort(sprintf(
      "'%s' must be a trilacer_mesh or a list with a vertex matrix P and a triangle matrix T; got %s.",
      arg, describe(mesh)
    ))
  }
  P <- mesh[["P"]]
  T <- mesh[["T"]]
  if (!is.matrix(P) || !is.numeric(P) || ncol(P) < 2L) {
    abort(sprintf("'%s$P' must be a numeric matrix with at least two columns (x, y).", arg))
  }
  if (!is.matrix(T) || !is.numeric(T) || ncol(T) != 3L) {
    abort(sprintf("'%s$T' must be a numeric matrix with three columns (the triangle corners).", arg))
  }
  P <- P[, 1:2, drop = FALSE]
  if (anyNA(P)) {
    abort(sprintf("'%s$P' must not contain NA coordinates.", arg))
  }
  check_row_numbers(T, nrow(P), paste0(arg, "$T"), "vertex")
  storage.mode(P) <- "double"
  storage.mode(T) <- "integer"
  dimnames(P) <- NULL
  dimnames(T) <- NULL
  list(P = P, T = T)
}

# Query points given as two vectors or as one two-column matrix/data frame.
check_queries <- function(x, y) {
  if (is.null(y)) {
    if (is.numeric(x) && is.null(dim(x))) {
      abort("'y' is missing: give query points as two vectors x and y, or as one two-column matrix or data frame in 'x'.")
    }
    return(as_xy(x, "x"))
  }
  if (!is.numeric(x) || !is.null(dim(x))) {
    abort(sprintf("'x' must be a numeric vector when 'y' is given; got %s.", describe(x)))
  }
  if (!is.numeric(y) || !is.null(dim(y))) {
    abort(sprintf("'y' must be a numeric vector; got %s.", describe(y)))
  }
  if (length(x) != length(y)) {
    abort(sprintf("'x' and 'y' must have the same length; got %d and %d.", length(x), length(y)))
  }
  cbind(x = as.double(x), y = as.double(y))
}

`%||%` <- function(a, b) if (is.null(a)) b else a
