# The long table of triangle corners, and autoplot() drawn to a file.

plotted <- triangulate(list(square_ring(0, 0, 4), square_ring(1, 1, 2)), max_area = 0.5)

test_that("the corner table lists each triangle's corners in order with its depth and values", {
  v <- cbind(a = plotted$P[, 1], b = plotted$P[, 2]^2)
  d <- as.data.frame(plotted, values = v)
  k <- nrow(plotted$T)
  expect_identical(names(d), c("triangle", "corner", "vertex", "x", "y", "depth", "a", "b"))
  expect_identical(nrow(d), 3L * k)
  expect_identical(matrix(d$vertex, ncol = 3, byrow = TRUE), plotted$T)
  expect_identical(cbind(d$x, d$y), plotted$P[d$vertex, ])
  expect_identical(d$depth, rep(plotted$depth, each = 3))
  expect_identical(d$b, v[d$vertex, "b"])
  # Shoelace per triangle from the table alone gives the domain's area.
  area <- tapply(seq_len(nrow(d)), d$triangle, function(i) {
    x <- d$x[i]
    y <- d$y[i]
    ((x[2] - x[1]) * (y[3] - y[1]) - (x[3] - x[1]) * (y[2] - y[1])) / 2
  })
  expect_true(all(area > 0))
  expect_equal(sum(area), 12)
  expect_identical(names(as.data.frame(plotted, values = plotted$P[, 1]))[7], "value")
})

test_that("fortify and autoplot are registered with ggplot2 and draw every fill", {
  skip_if_not_installed("ggplot2")
  expect_identical(ggplot2::fortify(plotted), as.data.frame(plotted))
  png_file <- tempfile(fileext = ".png")
  grDevices::png(png_file, width = 400, height = 400)
  plots <- list(
    ggplot2::autoplot(plotted),
    ggplot2::autoplot(plotted, fill = "depth", colours = c("white", "steelblue")),
    ggplot2::autoplot(plotted, fill = plotted$P[, 1], border = NA, main = "x")
  )
  for (p in plots) {
    expect_s3_class(p, "ggplot")
    print(p)
  }
  grDevices::dev.off()
  expect_gt(file.size(png_file), 1000)
  built <- ggplot2::ggplot_build(plots[[3]])
  expect_identical(nrow(built$data[[1]]), 3L * nrow(plotted$T))
  expect_identical(nrow(built$data[[2]]), nrow(plotted$S))
})

test_that("a mesh with regions is filled by region; bad fills are refused", {
  skip_if_not_installed("ggplot2")
  with_region <- plotted
  with_region$region <- as.numeric(plotted$depth * 10)
  p <- ggplot2::autoplot(with_region, fill = "region")
  expect_identical(levels(p$layers[[1]]$data$fill), "10")
  expect_error(ggplot2::autoplot(plotted, fill = "region"), "needs a mesh with one region per triangle", class = "trilacer_input_error")
  expect_error(ggplot2::autoplot(plotted, fill = 1:3), "'fill' must be NULL, \"depth\", \"region\"", class = "trilacer_input_error")
})
