# movra_fit needs the program's init command; these tests skip, saying so,
# when the program has none.
skip_without_init <- function(bin) {
  if (!movra:::movra_has_init(bin)) skip("this movra has no 'init' command")
}

# Visits about a year apart: a step of 12 months.
cav_args <- function() list(id = "PTNUM", state = "state", age = "age", covariates = "sex",
                            death_states = 4, stepm = 12, optimizer = "bfgs")

test_that("the cav panel by sex gives the command line's expectancies to the digit", {
  bin <- test_bin()
  skip_without_init(bin)
  cav <- read.csv(source_file("..", "shared", "data", "cav", "cav_long.csv"))
  parent <- tempfile("movra-fit-")
  dir.create(parent)
  before <- list.files(tempdir(), recursive = TRUE)
  fit <- do.call(movra_fit, c(list(cav), cav_args(),
                              list(fix = c(c32 = -20), dir = file.path(parent, "r"), bin = bin)))
  # Everything written is inside the folder given.
  expect_equal(list.files(parent), "r")
  expect_setequal(setdiff(list.files(tempdir(), recursive = TRUE), before),
                  file.path(basename(parent), "r", list.files(file.path(parent, "r"),
                                                              recursive = TRUE)))
  # The same fit from the command line, on the same data file.
  cli <- tempfile("movra-cli-")
  dir.create(cli)
  data <- file.path(cli, "cav.csv")
  file.copy(source_file("..", "shared", "data", "cav", "cav_long.csv"), data)
  par <- file.path(cli, "run1.par")
  expect_equal(system2(bin, shQuote(c("init", data, "--id", "PTNUM", "--state", "state", "--age",
                                      "age", "--covariates", "sex", "--death-states", "4",
                                      "--stepm", "12", "-o", par)), stdout = FALSE), 0L)
  expect_equal(system2(bin, shQuote(c("--batch", "--no-graphs", "--optimizer", "bfgs", "--fix",
                                      "c32=-20", par)), stdout = FALSE), 0L)
  expected <- read.csv(file.path(cli, "run1", "csv", "expectancies.csv"), check.names = FALSE)
  expect_equal(fit$expectancies$expectancy, expected$expectancy)
  expect_equal(fit$expectancies$se, expected$se)
  e <- expectancies(fit, ages = 40:60, from = "all")
  expect_true(all(e$lower <= e$expectancy & e$expectancy <= e$upper, na.rm = TRUE))
})

test_that("an error of movra init reaches R with its message, and a temporary folder goes", {
  bin <- test_bin()
  skip_without_init(bin)
  bad <- data.frame(PTNUM = c(1, 1, 2, 2), age = c("50", "5x1", "60", "61"),
                    state = c(1, 2, 1, 4), sex = 0)
  before <- list.files(tempdir())
  expect_error(do.call(movra_fit, c(list(bad), cav_args(), list(bin = bin))),
               "movra init stopped \\(status 2\\):\n.*data.csv:3:age: .*'5x1'")
  expect_setequal(list.files(tempdir()), before)
})

test_that("a movra without init is named as too old for movra_fit", {
  d <- data.frame(id = 1, a = 50, s = 1)
  expect_error(movra_fit(d, id = "id", state = "s", age = "a", dir = tempfile(),
                         bin = program_without_init()),
               "movra 1.0.0 at .* has no 'init' command, which movra_fit\\(\\) needs")
})

test_that("wrong arguments are refused before anything is written", {
  bin <- test_bin()
  d <- data.frame(id = 1, a = 50, s = 1)
  dir <- tempfile("movra-args-")
  expect_error(movra_fit(d, id = "id", state = "s", dir = dir, bin = bin), "either age=")
  expect_error(movra_fit(d, id = "id", state = "nope", age = "a", dir = dir, bin = bin),
               "no column nope")
  expect_false(file.exists(dir))
})
