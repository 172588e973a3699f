// `movra init DATA.csv [OPTIONS] -o run1.par`: reads a table of one row per
// interview (data/survey_import.h) and writes a runnable parameter file
// run1.par and its data file run1.txt beside it, prints every guess and a
// short report of the survey. Nothing is written when anything is wrong;
// existing files are replaced only with --force.
#ifndef MOVRA_DRIVER_INIT_H_
#define MOVRA_DRIVER_INIT_H_

#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"

namespace movra {

// The usage and the options of `movra init`.
std::string init_help_text();

// Runs `movra init` with `args` (the words after "init"): the guesses and
// the report on `out`, faults on `err` (prefixed "movra init: " when they
// name no file). Returns ExitStatus::kOk, or ExitStatus::kUsage with nothing
// written.
ExitStatus init_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace movra

#endif  // MOVRA_DRIVER_INIT_H_
