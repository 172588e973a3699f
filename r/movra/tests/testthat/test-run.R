test_that("a run's tables come back as data frames with consistent methods", {
  bin <- test_bin()
  dir <- cav_folder()
  fit <- movra_run(file.path(dir, "cav12.par"), fix = c(c32 = -20), bin = bin)
  expect_s3_class(fit, "movra")
  expect_equal(fit$status, 0L)
  b <- coef(fit)
  expect_equal(length(b), 27L)
  expect_equal(unname(b["c32"]), -20)
  v <- vcov(fit)
  expect_equal(dim(v), c(27L, 27L))
  expect_equal(v, t(v))
  expect_true(all(v["c32", ] == 0))
  expect_true(all(diag(v)[names(b) != "c32"] > 0))
  expect_equal(-2 * as.numeric(logLik(fit)), fit$fit$minus_two_log_likelihood)
  expect_equal(attr(logLik(fit), "df"), 26L)
  expect_equal(AIC(fit), fit$fit$aic)
  expect_equal(nobs(fit), 622L)
  s <- summary(fit)
  expect_equal(s$estimates$role[s$estimates$label == "c32"], "fixed")
  expect_match(s$verdicts, "converged; Hessian positive definite")
  expect_output(print(s), "-2 log L 3912.81")
  e <- expectancies(fit, ages = 40:60, from = "all")
  expect_setequal(unique(e$age), 40:60)
  expect_true(all(c("V1", "state", "expectancy", "lower", "upper") %in% names(e)))
  expect_true(is.logical(fit$estimates$se_valid))
  p <- prevalences(fit)
  expect_true(all(c("stable", "observed", "lower", "upper") %in% names(p)))
  # The stable prevalence comes from an iteration stopped within a tolerance.
  expect_true(all(abs(tapply(p$stable, paste(p$V1, p$age), sum) - 1) < 5e-3, na.rm = TRUE))
  expect_equal(nrow(probabilities(fit)), nrow(fit$probabilities_onestep))
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(fit))
  expect_silent(plot(fit, "prevalences"))
})

test_that("the expectancies are the legacy file's numbers to its printed digits", {
  bin <- test_bin()
  dir <- cav_folder()
  fit <- movra_run(file.path(dir, "cav12.par"), fix = c(c32 = -20), bin = bin)
  # The "e" file: a block per covariate combination ("#****** V1=0 ******"),
  # then per age a line "age e11 (se) e12 (se) ... e33 (se)", 4 decimals.
  lines <- readLines(file.path(dir, "cav12", "ercav12.txt"))
  v1 <- NA
  got <- list()
  for (l in lines) {
    if (grepl("^#\\*+ V1=", l)) v1 <- as.integer(sub(".*V1=([0-9]+).*", "\\1", l))
    if (!grepl("^ *[0-9]", l)) next
    x <- as.numeric(strsplit(trimws(gsub("[()]", "", l)), " +")[[1]])
    pairs <- matrix(x[-1], nrow = 2)
    got[[length(got) + 1L]] <- data.frame(V1 = v1, age = x[1], from = rep(1:3, each = 3),
                                          state = rep(1:3, 3), e = pairs[1, ], se = pairs[2, ])
  }
  legacy <- do.call(rbind, got)
  e <- fit$expectancies
  e <- e[e$from != "all" & e$state != "all", ]
  m <- merge(legacy, transform(e, from = as.integer(from), state = as.integer(state)),
             by = c("V1", "age", "from", "state"))
  expect_equal(nrow(m), nrow(legacy))
  expect_gt(nrow(m), 100L)
  half_digit <- 0.5e-4 + 1e-12
  expect_true(all(abs(m$expectancy - m$e) <= half_digit))
  expect_true(all(abs(m$se.y - m$se.x) <= half_digit))
})

test_that("folder names with shell metacharacters reach the program as they are", {
  bin <- test_bin()
  name <- "a b;touch PWNED$(touch PWNED2)`touch PWNED3`'q\"&|*"
  dir <- cav_folder(name)
  fit <- movra_run(file.path(dir, "cav12.par"), fix = c(c32 = -20), bin = bin)
  expect_equal(fit$status, 0L)
  expect_equal(basename(fit$dir), name)
  parent <- dirname(dir)
  expect_equal(list.files(parent, all.files = TRUE, no.. = TRUE), name)
  expect_false(any(file.exists(c("PWNED", "PWNED2", "PWNED3"))))
})

test_that("a run that stops is an R error with movra's message, and a bad fix never runs", {
  bin <- test_bin()
  dir <- cav_folder()
  expect_error(movra_run(file.path(dir, "cav12.par"), bin = bin),
               "movra stopped \\(status 2\\).*c32.*--fix c32=-20")
  expect_error(movra_run(file.path(dir, "cav12.par"), fix = c(c99 = 1), bin = bin),
               "no parameter 'c99'")
  expect_error(movra_run(file.path(dir, "cav12.par"), fix = c(-20), bin = bin), "named")
  expect_error(movra_run(file.path(dir, "nothing.par"), bin = bin), "no parameter file")
})

test_that("a covariance that is not valid gives a warning and the tables", {
  bin <- test_bin()
  dir <- cav_folder()
  expect_warning(fit <- movra_run(file.path(dir, "cav12.par"), allow_unidentified = TRUE, bin = bin),
                 "Hessian is not positive definite")
  expect_equal(fit$status, 3L)
  expect_false(any(fit$estimates$se_valid))
})

test_that("a table the manifest does not vouch for is an error, not a half-read result", {
  bin <- test_bin()
  dir <- cav_folder()
  par <- file.path(dir, "cav12.par")
  movra_run(par, fix = c(c32 = -20), bin = bin)
  csv <- file.path(dir, "cav12", "csv", "expectancies.csv")
  writeLines(readLines(csv)[1:10], csv)
  expect_error(movra_read(par), "expectancies.csv: [0-9]+ bytes, but the manifest .* lists")
  unlink(file.path(dir, "cav12", "manifest.txt"))
  expect_error(movra_read(par), "did not complete")
})
