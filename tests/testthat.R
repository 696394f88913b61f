library(testthat)
library(trilacer)

test_check("trilacer")
