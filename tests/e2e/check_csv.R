# Reads every tidy table of a run with R's read.csv, as an analyst would,
# and checks that the numbers arrive as numbers: no record-less table, no
# numeric column read as text, no "NaN" text anywhere (a missing value is
# an empty field, which read.csv makes NA), and the first estimate equal to
# the first parameter of the result parameter file at its printed precision.
# Usage: Rscript check_csv.R RESULT_DIR RESULT_PARAMETER_FILE
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
res <- args[2]
files <- list.files(file.path(dir, "csv"), pattern = "\\.csv$", full.names = TRUE)
if (length(files) < 9) stop("only ", length(files), " tidy tables in ", dir)
numeric_columns <- c("age", "horizon", "estimate", "se", "lower", "upper", "z", "p_value",
                     "odds_ratio", "probability", "prevalence", "expectancy", "value", "count",
                     "total", "year", "minus_two_log_likelihood", "aic", "bic",
                     "prevalence_max_z", "free_parameters", "sim_lower", "sim_upper", "threads",
                     "seconds", "boot_lower", "boot_upper", "boot_se", "iterations")
for (f in files) {
  x <- read.csv(f, stringsAsFactors = FALSE)
  if (nrow(x) == 0) stop(f, ": no record")
  for (column in intersect(names(x), numeric_columns)) {
    # The prevalence of a small survey may have no age to compare, and a run
    # without --draws (--bootstrap) has no simulation (bootstrap) bounds: all NA.
    if (column %in% c("prevalence_max_z", "sim_lower", "sim_upper", "boot_lower", "boot_upper",
                      "boot_se") && all(is.na(x[[column]]))) next
    if (!is.numeric(x[[column]])) stop(f, ": column ", column, " is not read as numbers")
  }
  if (any(grepl("NaN", as.matrix(x), fixed = TRUE))) stop(f, ": a NaN text")
}
est <- read.csv(file.path(dir, "csv", "estimates.csv"))
first <- grep("^12 ", readLines(res), value = TRUE)[1]
a12 <- as.numeric(strsplit(trimws(first), " +")[[1]][2])
if (sprintf("%f", est$estimate[1]) != sprintf("%f", a12))
  stop("a12: ", est$estimate[1], " in estimates.csv, ", a12, " in ", res)
# The role of each parameter; a fixed one has no standard error.
if (!all(est$role %in% c("free", "fixed", "shared"))) stop("estimates.csv: roles ", toString(unique(est$role)))
fixed <- est[est$role == "fixed", ]
if (any(!is.na(fixed$se)) || !is.logical(fixed$se_valid) || any(fixed$se_valid)) stop("estimates.csv: a fixed parameter with a standard error")
fit <- read.csv(file.path(dir, "csv", "fit.csv"))
if (fit$free_parameters != fit$parameters - nrow(fixed) -
      (sum(est$role == "shared") - length(unique(est$estimate[est$role == "shared"]))))
  stop("fit.csv: ", fit$free_parameters, " free parameters of ", fit$parameters)
cat(length(files), "tidy tables read by read.csv\n")
