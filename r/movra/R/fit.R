# movra_fit: a data frame in long form (one row per visit) to a fitted model.

movra_fit <- function(data, id, state, age = NULL, date = NULL, birth = NULL,
                      death_date = NULL, weight = NULL, covariates = NULL, factors = NULL,
                      reference = NULL, death_states = NULL, states = NULL, model = NULL,
                      stepm = NULL, mle = NULL, optimizer = NULL, fix = NULL,
                      allow_unidentified = FALSE, threads = NULL, dir = NULL, bin = NULL) {
  bin <- movra_binary(bin)
  if (!is.data.frame(data)) stop("data must be a data frame, one row per visit", call. = FALSE)
  if (is.null(age) == (is.null(date) || is.null(birth)))
    stop("give either age= (the age at each visit) or date= and birth=", call. = FALSE)
  used <- c(id, state, age, date, birth, death_date, weight, covariates)
  missing_cols <- setdiff(used, names(data))
  if (length(missing_cols))
    stop("no column ", paste(missing_cols, collapse = ", "), " in data", call. = FALSE)
  created <- is.null(dir)
  if (created) {
    dir <- tempfile("movra-")
  } else if (file.exists(dir) && !dir.exists(dir)) {
    stop(dir, " is a file, not a folder", call. = FALSE)
  }
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  dir <- normalizePath(dir)
  ok <- FALSE
  # A temporary folder of a failed fit is removed with what it holds; a
  # folder given keeps what was written there, to be looked at.
  on.exit(if (!ok && created) unlink(dir, recursive = TRUE))
  csv <- file.path(dir, "data.csv")
  utils::write.csv(data[, unique(used), drop = FALSE], csv, row.names = FALSE, na = "")
  parfile <- file.path(dir, "run1.par")
  args <- c("init", csv, "--id", id, "--state", state)
  opt <- function(flag, value) if (is.null(value)) character() else c(flag, value)
  args <- c(args, opt("--age", age), opt("--date", date), opt("--birth", birth),
            opt("--death-date", death_date), opt("--weight", weight),
            opt("--covariates", if (length(covariates)) paste(covariates, collapse = ",")),
            opt("--factor", if (length(factors)) paste(factors, collapse = ",")))
  for (r in names(reference)) args <- c(args, "--reference", paste0(r, "=", reference[[r]]))
  args <- c(args, opt("--death-states", if (!is.null(death_states)) paste(death_states, collapse = ",")),
            opt("--states", if (!is.null(states)) paste(states, collapse = ",")),
            opt("--model", model), opt("--stepm", if (!is.null(stepm)) as.character(stepm)),
            opt("--mle", if (!is.null(mle)) as.character(mle)), "--force", "-o", parfile)
  init <- movra_exec(bin, args, dir, "init-console.txt")
  if (init$status != 0L) {
    if (!movra_has_init(bin))
      stop("movra ", movra_version(bin), " at ", bin, " has no 'init' command, which ",
           "movra_fit() needs to write its input: install a newer movra", call. = FALSE)
    stop("movra init stopped (status ", init$status, "):\n", movra_message(init$output),
         call. = FALSE)
  }
  res <- movra_run(parfile, optimizer = optimizer, fix = fix, allow_unidentified = allow_unidentified,
                   threads = threads, bin = bin)
  ok <- TRUE
  res
}

# TRUE when the program has the init command: `movra init --help` answers
# with its own usage (a movra without it prints the usage of a run).
movra_has_init <- function(bin) {
  any(grepl("^Usage: movra init", utils::head(movra_capture(bin, c("init", "--help"))$lines, 1L)))
}
