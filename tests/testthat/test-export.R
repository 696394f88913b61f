# write_mesh(): every format read back by a small reader of its own and
# compared with the mesh and values written.

exported <- triangulate(list(square_ring(0, 0, 4), square_ring(1, 1, 2)), max_area = 0.5)
heights <- cbind(h = exported$P[, 1] + 2 * exported$P[, 2], `g g` = exported$P[, 1] * exported$P[, 2] / 3)

# The numbers on `n` lines after the line matching `pattern`.
block_after <- function(lines, pattern, n, skip = 0) {
  at <- grep(pattern, lines)[1] + skip
  if (n == 0) {
    return(matrix(numeric(0), 0, 0))
  }
  do.call(rbind, lapply(strsplit(lines[at + seq_len(n)], " "), as.numeric))
}

test_that("VTK: points, triangles, depth as cell data, values as point data", {
  path <- write_mesh(exported, tempfile(fileext = ".vtk"), values = heights)
  lines <- readLines(path)
  n <- nrow(exported$P)
  k <- nrow(exported$T)
  expect_identical(lines[1:4], c("# vtk DataFile Version 3.0", "trilacer mesh", "ASCII", "DATASET UNSTRUCTURED_GRID"))
  expect_identical(grep("^POINTS ", lines, value = TRUE), sprintf("POINTS %d double", n))
  expect_identical(block_after(lines, "^POINTS ", n), cbind(exported$P, 0))
  expect_identical(grep("^CELLS ", lines, value = TRUE), sprintf("CELLS %d %d", k, 4 * k))
  expect_equal(block_after(lines, "^CELLS ", k), cbind(3, exported$T - 1))
  expect_true(all(block_after(lines, "^CELL_TYPES ", k) == 5))
  expect_identical(grep("^CELL_DATA ", lines, value = TRUE), sprintf("CELL_DATA %d", k))
  expect_equal(block_after(lines, "^SCALARS depth int 1$", k, skip = 1)[, 1], exported$depth)
  expect_identical(grep("^POINT_DATA ", lines, value = TRUE), sprintf("POINT_DATA %d", n))
  expect_identical(block_after(lines, "^SCALARS h double 1$", n, skip = 1)[, 1], heights[, "h"])
  expect_identical(block_after(lines, "^SCALARS g_g double 1$", n, skip = 1)[, 1], heights[, "g g"])
})

test_that("OBJ and PLY: a surface with height from the first value column", {
  n <- nrow(exported$P)
  k <- nrow(exported$T)
  obj <- readLines(write_mesh(exported, tempfile(fileext = ".obj"), values = heights))
  v <- do.call(rbind, lapply(strsplit(grep("^v ", obj, value = TRUE), " "), function(f) as.numeric(f[-1])))
  f <- do.call(rbind, lapply(strsplit(grep("^f ", obj, value = TRUE), " "), function(f) as.integer(f[-1])))
  expect_identical(v, cbind(exported$P, heights[, "h"]))
  expect_identical(f, exported$T)

  ply <- readLines(write_mesh(exported, tempfile(fileext = ".ply"), values = heights))
  end <- match("end_header", ply)
  expect_identical(ply[1:2], c("ply", "format ascii 1.0"))
  expect_true(all(c(sprintf("element vertex %d", n), sprintf("element face %d", k)) %in% ply[1:end]))
  expect_identical(grep("^property double", ply[1:end], value = TRUE), paste("property double", c("x", "y", "z", "h", "g_g")))
  vertices <- block_after(ply, "^end_header$", n)
  faces <- block_after(ply, "^end_header$", k, skip = n)
  expect_identical(vertices, unname(cbind(exported$P, heights[, 1], heights)))
  expect_equal(faces, cbind(3, exported$T - 1))
  expect_identical(length(ply), end + n + k)

  flat <- readLines(write_mesh(exported, tempfile(), format = "obj"))
  expect_true(all(endsWith(grep("^v ", flat, value = TRUE), " 0")))
})

test_that("MSH 2.2: nodes, constraint edges as lines, triangles tagged by depth, node data", {
  path <- write_mesh(exported, tempfile(fileext = ".msh"), values = heights[, "h"])
  lines <- readLines(path)
  n <- nrow(exported$P)
  k <- nrow(exported$T)
  s <- nrow(exported$S)
  expect_identical(lines[1:3], c("$MeshFormat", "2.2 0 8", "$EndMeshFormat"))
  nodes <- block_after(lines, "^\\$Nodes$", n, skip = 1)
  expect_identical(nodes, cbind(seq_len(n), exported$P, 0))
  expect_identical(lines[match("$Elements", lines) + 1], as.character(s + k))
  elements <- strsplit(lines[match("$Elements", lines) + 1 + seq_len(s + k)], " ")
  types <- vapply(elements, `[`, "", 2)
  expect_identical(types, rep(c("1", "2"), c(s, k)))
  lines_el <- do.call(rbind, lapply(elements[types == "1"], function(e) as.integer(e[6:7])))
  tri_el <- do.call(rbind, lapply(elements[types == "2"], function(e) as.integer(e[c(4, 6:8)])))
  expect_identical(lines_el, exported$S)
  expect_identical(tri_el[, 2:4], exported$T)
  expect_identical(tri_el[, 1], exported$depth)
  expect_identical(as.integer(vapply(elements, `[`, "", 1)), seq_len(s + k))
  expect_identical(lines[match("$NodeData", lines) + 2], "\"value\"")
  data <- block_after(lines, "^\\$NodeData$", n, skip = 8)
  expect_identical(data, cbind(seq_len(n), heights[, "h"]))
  expect_identical(tail(lines, 1), "$EndNodeData")
})

test_that("a mesh read from Triangle files exports its regions", {
  stem <- file.path(withr::local_tempdir(), "r")
  writeLines(c("4 2 0 0", "1 0 0", "2 1 0", "3 1 1", "4 0 1"), paste0(stem, ".node"))
  writeLines(c("2 3 1", "1 1 2 3 4", "2 1 3 4 9"), paste0(stem, ".ele"))
  m <- read_triangle(stem)
  vtk <- readLines(write_mesh(m, tempfile(fileext = ".vtk")))
  expect_equal(block_after(vtk, "^SCALARS region double 1$", 2, skip = 1)[, 1], c(4, 9))
  msh <- readLines(write_mesh(m, tempfile(fileext = ".msh")))
  expect_identical(msh[match("$Elements", msh) + 2:3], c("1 2 2 4 4 1 2 3", "2 2 2 9 9 1 3 4"))
})

test_that("bad arguments are refused with input errors", {
  path <- tempfile()
  expect_error(write_mesh(exported, path, format = "stl"), "'format' must be one of \"vtk\"", class = "trilacer_input_error")
  expect_error(write_mesh(exported, path, values = 1:3), "one row \\(or element\\) per mesh vertex", class = "trilacer_input_error")
  expect_error(write_mesh(exported, path, values = data.frame(a = letters[seq_len(nrow(exported$P))])),
    "only numeric columns",
    class = "trilacer_input_error"
  )
  expect_error(write_mesh(exported, NA_character_), "'path' must be a single file name", class = "trilacer_input_error")
  expect_error(write_mesh(list(P = exported$P, T = exported$T + 1000L), path), "'mesh\\$T' must hold whole vertex row numbers")
  expect_false(file.exists(path))
})
