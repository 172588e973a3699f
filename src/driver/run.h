// The run driver: one analysis described by one parameter file, carried out
// as a pipeline over a few explicit records (driver/steps.h): read the
// inputs, code the survey and the model, fit, derive the tables, write them.
// run_steps, in run.cc, reads as that pipeline; the step bodies are in
// steps.cc, expectancy_step.cc and end_of_run.cc.
#ifndef MOVRA_DRIVER_RUN_H_
#define MOVRA_DRIVER_RUN_H_

#include <cstdio>
#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "driver/options.h"
#include "driver/steps.h"

namespace movra {

// Runs the whole program as `options` ask: the parameter file is
// `options.parameter_file`, else it is asked for on `in`; the console is
// `console`. Returns the process exit status.
// A fatal failure (nr::nrerror, memory exhausted) ends the run there: the
// console is flushed, "ERREUR ...\n", the message and "\n" go to standard
// error and to the log of `out`, and the status is ExitStatus::kFatal.
ExitStatus run_main(RunOptions options, std::FILE* in, std::FILE* console = stdout);

// Writes "ERREUR ...\n", `message` and "\n" to standard error and to the log
// of `out` (both flushed, the console first) and returns ExitStatus::kFatal.
ExitStatus end_on_fatal(const std::string& message, Sink& out);

}  // namespace movra

#endif  // MOVRA_DRIVER_RUN_H_
