# The tests run the real program: MOVRA_BIN, else movra on the PATH. The
# files of the repository (examples/cav, the cav panel) are found through
# MOVRA_SOURCE_DIR, the root of the checkout.
test_bin <- function() {
  bin <- Sys.getenv("MOVRA_BIN", "")
  if (!nzchar(bin)) bin <- unname(Sys.which("movra"))
  if (!nzchar(bin)) skip("no movra program: set MOVRA_BIN or put movra on the PATH")
  bin
}

source_file <- function(...) {
  root <- Sys.getenv("MOVRA_SOURCE_DIR", "")
  if (!nzchar(root)) skip("MOVRA_SOURCE_DIR (the root of the checkout) is not set")
  path <- file.path(root, ...)
  if (!file.exists(path)) skip(paste("no", path))
  path
}

# A fresh folder holding a copy of the bundled heart-transplant survey.
cav_folder <- function(name = "cav") {
  dir <- file.path(tempfile("movra-test-"), name)
  dir.create(dir, recursive = TRUE)
  file.copy(c(source_file("examples", "cav", "cav12.par"), source_file("examples", "cav", "cav.txt")),
            dir)
  dir
}

# A program that answers --version with `line` (an older movra, another program).
fake_program <- function(line) {
  path <- tempfile("fake-movra-")
  writeLines(c("#!/bin/sh", sprintf("echo '%s'", line)), path)
  Sys.chmod(path, "0755")
  path
}

# A movra 1.0.0 without the init command: any other command line is refused
# with the usage of a run.
program_without_init <- function() {
  path <- tempfile("old-movra-")
  writeLines(c("#!/bin/sh", 'if [ "$1" = --version ]; then echo "movra 1.0.0"; exit 0; fi',
               'echo "Usage: movra [OPTIONS] [PARAMFILE]"; exit 2'), path)
  Sys.chmod(path, "0755")
  path
}

with_env <- function(vars, code) {
  old <- Sys.getenv(names(vars), unset = NA, names = TRUE)
  do.call(Sys.setenv, as.list(vars))
  on.exit(for (n in names(old)) if (is.na(old[[n]])) Sys.unsetenv(n) else
    do.call(Sys.setenv, stats::setNames(list(old[[n]]), n)))
  force(code)
}
