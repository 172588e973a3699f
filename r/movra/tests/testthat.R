library(testthat)
library(movra)
test_check("movra")
