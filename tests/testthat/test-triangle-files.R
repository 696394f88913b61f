# read_triangle() and write_triangle(): what the files say, round trips, and
# malformed files refused with the file and line named.

# Writes `lines` to <stem>.<ext> in a fresh directory; returns the stem.
fixture <- function(..., stem = file.path(withr::local_tempdir(.local_envir = parent.frame()), "f")) {
  files <- list(...)
  for (ext in names(files)) writeLines(files[[ext]], paste0(stem, ".", ext))
  stem
}

# A square with a square hole, numbered from 0, with comments, blank lines,
# tabs, attributes, markers, a hole and two regions (one without area bound).
holed_poly <- c(
  "# outer square then inner square",
  "8 2 1 1   # vertices",
  "",
  "0 0 0 10 1", "1\t4 0 11 1", "2 4 4 12 1", "3 0 4 13 1",
  "4 1 1 20 2", "5 3 1 21 2", "6 3 3 22 2", "7 1 3 23 2",
  "8 1",
  "0 0 1 1", "1 1 2 1", "2 2 3 1", "3 3 0 1",
  "4 4 5 2", "5 5 6 2", "6 6 7 2", "7 7 4 2",
  "   # holes",
  "1",
  "0 2 2",
  "2",
  "0 0.5 0.5 7 0.25",
  "1 3.5 3.5 8 -1"
)

test_that("a .poly file gives its vertices, segments, markers, holes and regions", {
  p <- read_triangle(paste0(fixture(poly = holed_poly), ".poly"))
  expect_s3_class(p, "trilacer_pslg")
  expect_equal(unname(p$points), cbind(c(0, 4, 4, 0, 1, 3, 3, 1), c(0, 0, 4, 4, 1, 1, 3, 3)))
  expect_identical(p$edges, cbind(1:8, c(2:4, 1L, 6:8, 5L)))
  expect_identical(p$point_markers, rep(1:2, each = 4))
  expect_identical(p$edge_markers, rep(1:2, each = 4))
  expect_equal(p$point_attributes[, 1], c(10:13, 20:23))
  expect_equal(unname(p$holes), cbind(2, 2))
  expect_equal(p$regions, data.frame(x = c(0.5, 3.5), y = c(0.5, 3.5), attribute = c(7, 8), max_area = c(0.25, NA)))
  mesh <- triangulate(p$points, p$edges, holes = p$holes, erase = "outer")
  expect_equal(sum(triangle_quality(mesh)$area), 12)
  expect_output(print(p), "8 vertices, 8 segments, 1 holes, 2 regions")
})

test_that("graphs and meshes round-trip through the files, numbered from 0 or 1", {
  p <- read_triangle(fixture(poly = holed_poly))
  mesh <- triangulate(lake, max_area = 30000, min_angle = 25)
  for (first in 0:1) {
    stem <- file.path(withr::local_tempdir(), "rt")
    files <- write_triangle(p, stem, first = first)
    expect_identical(basename(files), c("rt.node", "rt.poly"))
    again <- read_triangle(stem)
    expect_identical(unclass(again)[names(p)], unclass(p)[names(p)])

    write_triangle(mesh, paste0(stem, ".ele"), first = first)
    m <- read_triangle(stem)
    expect_s3_class(m, "trilacer_mesh")
    for (part in c("P", "T", "S", "depth")) expect_identical(m[[part]], mesh[[part]])
    expect_identical(read_triangle(stem, mesh = FALSE)$edges, mesh$S)
    expect_identical(unclass(read_triangle(paste0(stem, ".node"), mesh = FALSE)$points), {
      xy <- mesh$P
      colnames(xy) <- c("x", "y")
      xy
    })
  }
})

test_that("a mesh comes with its .edge and .neigh files, clockwise rows turned", {
  # Unit square split along 1-3; triangle 2 listed clockwise.
  stem <- fixture(
    node = c("4 2 0 1", "1 0 0 1", "2 1 0 1", "3 1 1 1", "4 0 1 1"),
    ele = c("2 3 1", "1 1 2 3 5", "2 1 3 4 6"),
    edge = c("5 1", "1 1 2 1", "2 2 3 1", "3 3 4 1", "4 4 1 1", "5 1 3 0"),
    neigh = c("2 3", "1 -1 2 -1", "2 -1 -1 1")
  )
  writeLines(c("2 3 1", "1 1 2 3 5", "2 1 4 3 6"), paste0(stem, ".ele"))
  writeLines(c("2 3", "1 -1 2 -1", "2 -1 1 -1"), paste0(stem, ".neigh"))
  m <- read_triangle(stem)
  expect_identical(m$T, rbind(c(1L, 2L, 3L), c(1L, 3L, 4L)))
  expect_identical(m$neighbours, rbind(c(NA, 2L, NA), c(NA, NA, 1L)))
  # Neighbour k is across from corner k: the shared edge avoids that corner.
  for (i in 1:2) {
    for (k in which(!is.na(m$neighbours[i, ]))) {
      expect_setequal(intersect(m$T[i, ], m$T[m$neighbours[i, k], ]), m$T[i, -k])
    }
  }
  expect_identical(m$region, c(5, 6))
  expect_identical(m$point_markers, rep(1L, 4))
  expect_identical(m$edge_markers, c(1L, 1L, 1L, 1L, 0L))
  expect_identical(nrow(m$edges), 5L)
  expect_equal(sum(triangle_quality(m)$area), 1)
  expect_identical(locate(m, 0.9, 0.1), 1L)
  expect_null(read_triangle(stem, mesh = FALSE)$T)
})

test_that("malformed files stop with the file and line named", {
  node <- c("3 2 0 0", "1 0 0", "2 1 0", "3 0 1")
  cases <- list(
    list("node", c("3 2 0 0", "1 0 0", "2 1 0"), 1, "declares 3 vertex lines but the file holds only 2"),
    list("node", c("2 2 0 0", "1 0 0", "2 1 0", "3 0 1"), 4, "unexpected line after the vertices"),
    list("node", c("3 2 0 0", "1 0 0", "2 1 0 7", "3 0 1"), 3, "needs 3 fields \\(number, x, y\\); got 4"),
    list("node", c("3 2 0 0", "1 0 0", "2 one 0", "3 0 1"), 3, "'one' is not a number"),
    list("node", c("3 2 0 0", "1 0 0", "2 NA 0", "3 0 1"), 3, "finite number; got NA"),
    list("node", c("3 2 0 0", "1 0 0", "3 1 0", "4 0 1"), 3, "vertex number 3 breaks the sequence; expected 2"),
    list("node", c("3 2 0 0", "2 0 0", "3 1 0", "4 0 1"), 2, "first vertex must be numbered 0 or 1"),
    list("node", c("3 3 0 0", "1 0 0 0", "2 1 0 0", "3 0 1 0"), 1, "dimension must be 2; got 3"),
    list("node", c("3 2 0 2", node[-1]), 1, "marker count must be 0 or 1"),
    list("node", c("-3 2 0 0", node[-1]), 1, "vertex count must be a whole number >= 0"),
    list("node", c("# nothing", ""), 2, "file ends before the vertex header"),
    list("node", c("3 2 0 1", "1 0 0 1", "2 1 0 0.5", "3 0 1 1"), 3, "boundary marker must be a whole number; got 0.5"),
    list("poly", c(node, "1 0", "1 1 4"), 6, "segment endpoint \\(a vertex number of .*\\) must be a whole number from 1 to 3; got 4"),
    list("poly", c(node, "1 0", "1 1 2"), 6, "file ends before the number of holes"),
    list("poly", c(node, "2 0", "1 1 2", "2 2 3", "1", "1 0.2"), 9, "hole line needs 3 fields"),
    list("poly", c(node, "0 0", "0", "1", "1 0 0 1"), 8, "region line needs 5 fields"),
    list("poly", c(node, "0 0", "0", "0", "5"), 8, "unexpected line after the regions"),
    list("poly", c("0 2 0 0", "0 0", "0"), 1, "lists no vertices, so they are read from .*f.node, which does not exist", no_node = TRUE),
    list("ele", c("1 3 0", "1 1 2 5"), 2, "triangle node .* from 1 to 3; got 5"),
    list("ele", c("1 4 0", "1 1 2 3 1"), 1, "nodes per triangle must be 3 or 6; got 4"),
    list("ele", c("1 3 0", "1 1 2 2.5"), 2, "triangle node .* must be a whole number"),
    list("neigh", c("2 3", "1 -1 -1 -1", "2 -1 -1 -1"), 1, "triangle count must be 1; got 2"),
    list("neigh", c("1 3", "1 -1 2 -1"), 2, "neighbour .* from 1 to 1; got 2"),
    list("edge", c("1 0", "1 1 9"), 2, "edge endpoint .* from 1 to 3; got 9")
  )
  for (case in cases) {
    ext <- case[[1]]
    files <- list(node = node)
    files[[ext]] <- case[[2]]
    if (isTRUE(case$no_node)) files$node <- NULL
    if (ext %in% c("neigh", "edge")) files$ele <- c("1 3 0", "1 1 2 3")
    stem <- do.call(fixture, files)
    path <- paste0(stem, ".", if (ext %in% c("node", "poly")) ext else "node")
    err <- expect_error(read_triangle(path, mesh = if (ext == "node") FALSE else NA),
      class = "trilacer_file_error", info = case[[4]]
    )
    expect_s3_class(err, c("trilacer_file_error", "trilacer_input_error", "trilacer_error", "error"))
    expect_match(conditionMessage(err), case[[4]], info = case[[4]])
    bad_file <- paste0(stem, ".", ext)
    expect_identical(err$file, bad_file, info = case[[4]])
    expect_identical(err$line, as.integer(case[[3]]), info = case[[4]])
    expect_match(conditionMessage(err), sprintf("^%s, line %d: ", bad_file, case[[3]]), fixed = FALSE, info = case[[4]])
  }
})

test_that("damaged files are refused or read whole, never half", {
  set.seed(3)
  lines <- holed_poly
  for (trial in 1:150) {
    damaged <- lines
    i <- sample(length(damaged), 1)
    damaged <- switch(sample(4, 1),
      damaged[-i],
      append(damaged, damaged[i], i),
      replace(damaged, i, sub("[0-9.]+", sample(c("x", "-7", "1e400", "3.5", ""), 1), damaged[i])),
      replace(damaged, i, paste(damaged[i], "9"))
    )
    res <- tryCatch(read_triangle(fixture(poly = damaged)), trilacer_file_error = function(e) e)
    if (!inherits(res, "trilacer_file_error")) {
      expect_s3_class(res, "trilacer_pslg")
      expect_true(all(res$edges >= 1 & res$edges <= nrow(res$points)))
    }
  }
})

test_that("bad arguments are refused with input errors", {
  dir <- withr::local_tempdir()
  expect_error(read_triangle(file.path(dir, "none")), "found neither .*none.node nor .*none.poly", class = "trilacer_input_error")
  expect_error(read_triangle(c("a", "b")), "'path' must be a single file name", class = "trilacer_input_error")
  stem <- fixture(node = c("3 2 0 0", "1 0 0", "2 1 0", "3 0 1"))
  expect_error(read_triangle(stem, mesh = TRUE), "no triangle file .*f.ele", class = "trilacer_input_error")
  expect_error(write_triangle(list(P = 1), stem), "'x' must be a trilacer_mesh", class = "trilacer_input_error")
  expect_error(write_triangle(read_triangle(stem), stem, first = 2), "'first' must be 0 or 1", class = "trilacer_input_error")
})
