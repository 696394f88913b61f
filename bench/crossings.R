# How often resolving a crossing needs the fallback (routing both edges through
# the nearest existing vertex), on random crossing segments and on real polygon
# layers (sf's nc.shp, spData's world), with time and area against the union.
#
#   Rscript bench/crossings.R

suppressPackageStartupMessages(library(trilacer))

# Random segments: uniform in the unit square, and nearly parallel bundles far
# from the origin (crossings at about 1e-9 radians).
random_case <- function(seed, n, bundle) {
  set.seed(seed)
  if (!bundle) {
    return(list(P = cbind(runif(2 * n), runif(2 * n)), E = matrix(seq_len(2 * n), ncol = 2, byrow = TRUE)))
  }
  a <- 0.3 + 1e-9 * runif(n, -1, 1)
  s <- 1e-9 * runif(n, -1, 1)
  cx <- 3.8e6 + s * sin(a)
  cy <- -1.3e6 - s * cos(a)
  l <- 5e4 * (1 + 0.1 * runif(n, -1, 1))
  P <- rbind(cbind(cx - l * cos(a), cy - l * sin(a)), cbind(cx + l * cos(a), cy + l * sin(a)))
  list(P = P, E = cbind(seq_len(n), n + seq_len(n)))
}
for (bundle in if (nzchar(Sys.getenv("LAYERS_ONLY"))) logical(0) else c(FALSE, TRUE)) {
  tot <- c(crossing = 0, fallback = 0, failed = 0)
  for (seed in 1:50) {
    x <- random_case(seed, if (bundle) 12 else 200, bundle)
    m <- tryCatch(triangulate(x$P, x$E, crossings = "resolve", erase = "none"), error = function(e) NULL)
    if (is.null(m)) {
      tot["failed"] <- tot["failed"] + 1
      next
    }
    tot <- tot + c(m$n_crossing, m$n_crossing_fallback, 0)
  }
  cat(sprintf("%-22s 50 inputs: %d crossings resolved with a new vertex, %d by the fallback (%.2f%%), %d failed\n",
              if (bundle) "near-parallel bundles" else "uniform segments",
              tot[["crossing"]], tot[["fallback"]], 100 * tot[["fallback"]] / (tot[["crossing"]] + tot[["fallback"]]), tot[["failed"]]))
}

if (requireNamespace("sf", quietly = TRUE)) {
  layer_report <- function(name, layer) {
    union_area <- as.numeric(sf::st_area(sf::st_union(layer)))
    t <- system.time(m <- tryCatch(triangulate(layer, crossings = "resolve"), error = function(e) e))
    if (inherits(m, "error")) {
      cat(sprintf("%-6s failed after %.2f s: %s\n", name, t[["elapsed"]], conditionMessage(m)))
      return(invisible())
    }
    area <- sum(triangle_quality(m)$area)
    cat(sprintf("%-6s %d features: %.2f s, %d triangles, n_crossing %d, n_crossing_fallback %d, area / union area - 1 = %.3g\n",
                name, nrow(layer), t[["elapsed"]], nrow(m$T), m$n_crossing, m$n_crossing_fallback, area / union_area - 1))
  }
  nc <- sf::st_transform(sf::st_read(system.file("shape/nc.shp", package = "sf"), quiet = TRUE), 32119)
  layer_report("nc", nc)
  if (requireNamespace("spData", quietly = TRUE)) {
    # Valid again after projecting: reprojected rings can self-touch.
    world <- sf::st_make_valid(sf::st_transform(sf::st_make_valid(spData::world), "+proj=eqearth"))
    layer_report("world", world)
  }
}
