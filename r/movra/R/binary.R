# Finding the movra program and running it.
#
# Base R has no way to start a program without a shell: system2() quotes the
# program's path with shQuote() but pastes its
# command and arguments into one line that /bin/sh reads. Every argument is
# therefore passed through shQuote(), which wraps it in single quotes (a
# single quote inside becomes '"'"'), so that no character of a file name, a
# label or a value (space, ;, $, `, |, *, newline) can act on the shell: the
# program receives each argument as it was given. Standard output and error
# go to files of the run's folder, never through a pipe of the shell.

# The oldest movra whose command line and tables this package reads.
.movra_min_version <- "1.0.0"

#' @noRd
movra_candidate <- function(bin) {
  if (!is.null(bin)) return(list(path = bin, how = "the argument 'bin'"))
  opt <- getOption("movra.bin")
  if (!is.null(opt) && nzchar(opt)) return(list(path = opt, how = "options(movra.bin)"))
  env <- Sys.getenv("MOVRA_BIN", "")
  if (nzchar(env)) return(list(path = env, how = "the environment variable MOVRA_BIN"))
  found <- Sys.which("movra")
  if (nzchar(found)) return(list(path = unname(found), how = "the PATH"))
  NULL
}

movra_binary <- function(bin = NULL) {
  cand <- movra_candidate(bin)
  if (is.null(cand))
    stop("the movra program was not found: install it (bash tools/install.sh in its ",
         "sources, or its Debian package) so that it is on the PATH, or give its path ",
         "with bin=, options(movra.bin = ...) or the environment variable MOVRA_BIN",
         call. = FALSE)
  path <- cand$path
  if (!file.exists(path) || dir.exists(path))
    stop("the movra program named by ", cand$how, " does not exist: ", path, call. = FALSE)
  if (file.access(path, 1L) != 0L)
    stop("the movra program named by ", cand$how, " is not executable: ", path, call. = FALSE)
  v <- movra_version(path)
  if (utils::compareVersion(v, .movra_min_version) < 0)
    stop("movra ", v, " at ", path, " is older than this package needs (",
         .movra_min_version, " or later): install a newer movra", call. = FALSE)
  normalizePath(path)
}

movra_version <- function(bin = NULL) {
  path <- if (is.null(bin)) movra_binary() else bin
  out <- movra_capture(path, "--version")
  status <- out$status
  first <- utils::head(out$lines, 1L)
  m <- regmatches(first, regexec("^movra ([0-9]+(\\.[0-9]+)*)", first))
  if (status != 0L || length(m) == 0L || length(m[[1]]) == 0L)
    stop("'", path, " --version' did not answer as movra does (status ", status,
         if (length(first)) paste0(", first line '", first, "'"), "): is it the movra program?",
         call. = FALSE)
  m[[1]][2]
}

# Runs `bin args` and returns list(status, lines): what it printed, read
# back through a pipe (no file is written).
movra_capture <- function(bin, args) {
  lines <- suppressWarnings(system2(bin, shQuote(args), stdout = TRUE, stderr = TRUE,
                                    stdin = "/dev/null"))
  status <- attr(lines, "status")
  list(status = if (is.null(status)) 0L else status, lines = as.character(lines))
}

# Runs movra (or one of its commands) with the arguments `args`, each quoted
# for the shell, in the directory `dir`; its standard output and error go to
# files there. Returns list(status, output): output is what it printed.
movra_exec <- function(bin, args, dir, log_name) {
  log <- file.path(dir, log_name)
  old <- setwd(dir)
  on.exit(setwd(old))
  status <- suppressWarnings(system2(bin, shQuote(args), stdout = log,
                                     stderr = log, stdin = "/dev/null"))
  output <- if (file.exists(log)) readLines(log, warn = FALSE) else character()
  list(status = status, output = output)
}

# What movra said when it stopped: runs are made with --quiet, so the console
# holds only the warnings and the errors; the warnings (which did not stop it)
# are left out when anything else was said, and the last 15 lines kept.
movra_message <- function(output) {
  output <- output[nzchar(trimws(output))]
  said <- output[!grepl("^Warning", output)]
  if (length(said)) output <- said
  paste(utils::tail(output, 15L), collapse = "\n")
}
