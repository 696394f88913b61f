# Digests of the native triangulate routine on a fixed set of inputs, to check
# that a speed-up changes no result. The rows of "S" follow a hash set's order,
# so they are sorted first and the edge numbers of "edge_sources" renumbered to
# match; everything else is digested as returned.
#
#   Rscript bench/digest.R [file to write the digests to]

suppressPackageStartupMessages(library(trilacer))
args <- commandArgs(trailingOnly = TRUE)

native <- function(P, E = NULL, max_area = 0, min_angle = 0, budget = -1L,
                   min_edge = 0, conforming = FALSE, erase = 0L, crossing = 0L,
                   angle_first = FALSE, H = NULL) {
  if (is.null(E)) E <- matrix(integer(0), 0, 2)
  if (is.null(H)) H <- matrix(numeric(0), 0, 2)
  trilacer:::trilace_triangulate_cpp(
    as.double(P[, 1]), as.double(P[, 2]), as.integer(E[, 1] - 1L), as.integer(E[, 2] - 1L),
    as.double(max_area), as.double(min_angle), as.integer(budget), as.double(min_edge),
    conforming, as.integer(erase), as.integer(crossing), angle_first, TRUE, TRUE,
    as.double(H[, 1]), as.double(H[, 2]))
}

canonical <- function(r) {
  S <- r$S
  o <- order(S[, 1], S[, 2])
  r$S <- S[o, , drop = FALSE]
  es <- r$edge_sources
  if (!is.null(es)) {
    newRow <- integer(nrow(S))
    newRow[o] <- seq_along(o)
    edge <- newRow[es$edge]
    k <- order(edge, seq_along(edge))
    r$edge_sources <- list(edge = edge[k], segment = es$segment[k], forward = es$forward[k])
  }
  r
}

ring <- function(cx, cy, r, k, waves, amp, offset) {
  t <- seq(0, 2 * pi, length.out = k + 1)[-1]
  rr <- r * (1 + amp * sin(waves * t))
  list(P = cbind(cx + rr * cos(t), cy + rr * sin(t)),
       E = cbind(offset + seq_len(k), offset + c(seq_len(k)[-1], 1)))
}

holed <- function(n) {
  parts <- list(ring(0, 0, 10, n, 37, 0.08, 0))
  offset <- n
  hk <- max(8, round(n / 20))
  centres <- t(sapply(0:9, function(i) 6 * c(cos(i * pi / 5), sin(i * pi / 5))))
  for (i in 1:10) {
    parts[[length(parts) + 1]] <- ring(centres[i, 1], centres[i, 2], 1.2, hk, 5, 0.08, offset)
    offset <- offset + hk
  }
  list(P = do.call(rbind, lapply(parts, `[[`, "P")),
       E = do.call(rbind, lapply(parts, `[[`, "E")), H = centres)
}

wavy <- ring(0, 0, 1, 200, 9, 0.15, 0)
wavyArea <- with(list(x = wavy$P[, 1], y = wavy$P[, 2]),
                 abs(sum(x * c(y[-1], y[1]) - c(x[-1], x[1]) * y)) / 2)
set.seed(42)
rnd <- cbind(runif(5000), runif(5000))
grid <- as.matrix(expand.grid(0:40, 0:40)) / 4
h <- holed(400)
hBig <- holed(1e4)
set.seed(7)
crossP <- cbind(runif(60), runif(60))
crossE <- matrix(sample(60, 80, replace = TRUE), ncol = 2)
crossE <- crossE[crossE[, 1] != crossE[, 2], ]
# Square with an inner square, a repeated edge and a duplicate point.
sq <- rbind(c(0, 0), c(4, 0), c(4, 4), c(0, 4), c(1, 1), c(3, 1), c(3, 3), c(1, 3), c(4, 0))
sqE <- rbind(cbind(1:4, c(2:4, 1)), cbind(5:8, c(6:8, 5)), c(1, 2), c(2, 9), c(1, 3))

cases <- list(
  random = function() native(rnd),
  grid = function() native(grid),
  holes_seeds = function() native(h$P, h$E, erase = 0L, H = h$H),
  holes_erase2 = function() native(h$P, h$E, erase = 2L),
  holes_erase1_area = function() native(h$P, h$E, erase = 1L, max_area = 0.05, H = h$H[1:3, ]),
  cross_resolve = function() native(crossP, crossE, crossing = 1L),
  cross_ignore = function() native(crossP, crossE, crossing = 2L, erase = 1L),
  cross_resolve_refine = function() native(crossP, crossE, crossing = 1L, erase = 1L,
                                           max_area = 0.002, min_angle = 25),
  conforming = function() native(h$P, h$E, conforming = TRUE, erase = 2L),
  conforming_cross = function() native(crossP, crossE, conforming = TRUE, crossing = 1L),
  squares = function() native(sq, sqE, erase = 2L, max_area = 0.05, min_angle = 25),
  squares_conforming = function() native(sq, sqE, conforming = TRUE, erase = 1L,
                                         min_angle = 33, budget = 500L),
  wavy_area_angle = function() native(wavy$P, wavy$E, erase = 2L,
                                      max_area = 2 * wavyArea / 2e4, min_angle = 30),
  wavy_angle_first = function() native(wavy$P, wavy$E, erase = 1L, angle_first = TRUE,
                                       max_area = 2 * wavyArea / 5e3, min_angle = 28),
  wavy_budget = function() native(wavy$P, wavy$E, erase = 2L, max_area = 1e-4,
                                  min_angle = 30, budget = 777L, min_edge = 1e-3),
  holes_refine = function() native(h$P, h$E, erase = 2L, max_area = 0.02,
                                   min_angle = 28, H = h$H[1:2, ]),
  bench_holes_1e4 = function() native(hBig$P, hBig$E, erase = 2L, H = hBig$H),
  bench_refine_1e5 = function() native(wavy$P, wavy$E, erase = 2L,
                                       max_area = 2 * wavyArea / 1e5, min_angle = 30)
)

only <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else names(cases)
out <- vapply(only, function(nm) {
  r <- canonical(cases[[nm]]())
  sprintf("%-22s %s  T=%d", nm, digest::digest(r, algo = "md5"), nrow(r$T))
}, character(1))
writeLines(out)
if (length(args) >= 1 && nzchar(args[1])) writeLines(out, args[1])
