# Running movra on a parameter file and reading its tidy tables.

# The coordinates of the tables; the columns before them (V1, V2, or the
# covariates' names) identify the covariate combination.
.movra_table_columns <- c("age", "age_lo", "age_hi", "horizon", "year", "from", "to", "state",
                          "in", "label", "label_i", "individuals")

movra_run <- function(parfile, optimizer = NULL, fix = NULL, states = NULL,
                      allow_unidentified = FALSE, threads = NULL, bin = NULL) {
  bin <- movra_binary(bin)
  if (!is.character(parfile) || length(parfile) != 1L || !file.exists(parfile))
    stop("no parameter file ", if (is.character(parfile)) parfile[1], call. = FALSE)
  parfile <- normalizePath(parfile)
  args <- c("--batch", "--no-graphs", "--quiet")
  if (!is.null(threads)) args <- c(args, "--threads", as.character(as.integer(threads)))
  if (!is.null(optimizer)) args <- c(args, "--optimizer", match.arg(optimizer, c("powell", "bfgs")))
  if (!is.null(states)) args <- c(args, "--states", paste(states, collapse = ","))
  if (isTRUE(allow_unidentified)) args <- c(args, "--allow-unidentified")
  args <- c(args, fix_arguments(fix), "--", parfile)
  dir <- dirname(parfile)
  run <- movra_exec(bin, args, dir, paste0(movra_base(parfile), "-console.txt"))
  if (!run$status %in% c(0L, 3L))
    stop("movra stopped (status ", run$status, ") on ", parfile, ":\n",
         movra_message(run$output), call. = FALSE)
  res <- movra_read(parfile)
  res$status <- run$status
  res$console <- run$output
  if (run$status == 3L)
    warning("movra wrote every table, but the Hessian is not positive definite: the ",
            "standard errors and intervals are missing or not sound (see summary())",
            call. = FALSE)
  res
}

# --fix LABEL=VALUE for each element of a named numeric vector or list.
fix_arguments <- function(fix) {
  if (is.null(fix) || length(fix) == 0L) return(character())
  labels <- names(fix)
  if (is.null(labels) || any(!nzchar(labels)))
    stop("fix= must be named by the parameters' labels: fix = c(c32 = -20)", call. = FALSE)
  values <- unlist(fix)
  if (!is.numeric(values) || any(!is.finite(values)))
    stop("fix= must hold finite numbers", call. = FALSE)
  # %.17g: every digit of the double, which movra reads back with strtod.
  as.vector(rbind("--fix", paste0(labels, "=", sprintf("%.17g", values))))
}

movra_base <- function(parfile) sub("\\.[^./]*$", "", basename(parfile))

# Reads every tidy table the run of `parfile` completed, as its manifest
# lists them, and checks each against the size the manifest gives: a table
# that is missing or of another size (a run stopped while writing, or a run
# of other options since) makes an error, and nothing is returned.
movra_read <- function(parfile) {
  parfile <- normalizePath(parfile, mustWork = TRUE)
  base <- movra_base(parfile)
  dir <- dirname(parfile)
  manifest <- file.path(dir, base, "manifest.txt")
  if (!file.exists(manifest))
    stop("no ", manifest, ": the run of ", parfile, " did not complete", call. = FALSE)
  lines <- grep("^#", readLines(manifest, warn = FALSE), value = TRUE, invert = TRUE)
  bytes <- as.numeric(sub(" .*", "", lines))
  names <- sub("^[0-9]+ ", "", lines)
  csv <- grepl(paste0("^", base, "/csv/[^/]+\\.csv$"), names)
  tables <- list()
  for (i in which(csv)) {
    path <- file.path(dir, names[i])
    size <- file.size(path)
    if (is.na(size) || size != bytes[i])
      stop(path, ": ", if (is.na(size)) "missing" else paste(size, "bytes"), ", but the manifest ",
           manifest, " lists ", bytes[i], " bytes", call. = FALSE)
    tables[[sub("\\.csv$", "", basename(names[i]))]] <- read_movra_csv(path)
  }
  for (t in c("estimates", "fit", "covariance"))
    if (is.null(tables[[t]])) stop("the run of ", parfile, " wrote no csv/", t, ".csv", call. = FALSE)
  structure(c(tables, list(parfile = parfile, dir = dir, tables = names(tables))), class = "movra")
}

# One tidy table: empty fields are missing, true/false (or TRUE/FALSE) are
# logical, states keep their names; the column `in` of the expectancies is
# called `state` here, as in the newer tables.
read_movra_csv <- function(path) {
  header <- names(utils::read.csv(path, check.names = FALSE, nrows = 1L))
  text_cols <- intersect(header, c("from", "to", "state", "in", "group", "term", "label",
                                   "weights", "role", "label_i", "label_j"))
  d <- utils::read.csv(path, check.names = FALSE, stringsAsFactors = FALSE, na.strings = "",
                       colClasses = setNames(rep("character", length(text_cols)), text_cols))
  for (col in names(d))
    if (is.character(d[[col]]) && all(d[[col]] %in% c("true", "false", "TRUE", "FALSE", NA)) &&
        any(!is.na(d[[col]])) && !col %in% text_cols)
      d[[col]] <- toupper(d[[col]]) == "TRUE"
  if ("in" %in% names(d) && !"state" %in% names(d)) names(d)[names(d) == "in"] <- "state"
  d
}
