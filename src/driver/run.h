// The run driver: one analysis described by one parameter file, carried out
// as a fixed sequence of steps over explicit records.
#ifndef MOVRA_DRIVER_RUN_H_
#define MOVRA_DRIVER_RUN_H_

#include <cstdio>
#include <limits>
#include <string>

#include "config/covariates.h"
#include "config/file_names.h"
#include "config/parameter_file.h"
#include "config/parameters.h"
#include "config/settings.h"
#include "data/survey.h"
#include "model/likelihood.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/clock.h"
#include "numeric/status.h"
#include "numeric/streams.h"

namespace movra {

// Everything a run carries from one step to the next.
struct RunState {
  // Start-up.
  TimeVal start_time, curr_time;
  std::string startstamp;  // 24-character date text and a newline
  int outcmd = 0;          // status of the directory creation / graph run
  // Absolute directory of the report pages and the gnuplot file (the
  // parameter file's directory), taken before the switch into the result
  // directory; the end of run returns there.
  std::string report_dir;

  Settings settings;
  FileNames names;
  Streams streams;
  CovTables cov;
  Parameters params;
  ParFile parfile;  // position of the parameter-file reader between its stages
  Survey survey;

  nr::Arr3 probs;  // observed prevalence [age][state][combination]; NaN = no data

  Workspace work;          // shared work matrices of the transition computations
  double dateintmean = 0;  // mean interview date (decimal years), step 17

  // Estimation (steps 18 to 23).
  Likelihood lik;      // the likelihood of the survey and funcone's counters
  double fretone = 0;  // the last funcone value

  std::FILE* in = stdin;  // where the prompts read their answers
};

// The model's dimensions from the settings and the covariate tables.
ModelDims model_dims(const RunState& run);

// The shared work matrices, allocated once when no earlier step did.
Workspace& work_matrices(RunState& run);

// Runs the whole program: `argv[1]` is the parameter file, else it is asked
// for on `in`. Returns the process exit status.
int run_main(int argc, char** argv, std::FILE* in);

// Start-up steps on an existing Run: split the names, create the result
// directory, open the log and write its opening lines (working directory:
// the parameter file's directory). Returns how the run goes on.
Status start_result_directory(RunState& run);

}  // namespace movra

#endif  // MOVRA_DRIVER_RUN_H_
