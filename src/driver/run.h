// The run driver: one analysis described by one parameter file, carried out
// as a pipeline over a few explicit records: read the inputs, code the
// survey and the model, fit, derive the tables, write them.
//
// The records, in the order the run makes them:
//   RunContext (driver/context.h)  the clock, the prompts' input, the console and the log
//   Inputs                         the settings, the names, the parameter blocks, the survey
//   Model (model/fitted_model.h)   the dimensions, computed once, and the covariate tables
//   Observed                       the tables of the observations
//   Fit (model/estimation.h)       estimates, covariance, -2 log L, iterations, verdicts
//   Derived                        the derived tables that the summary page reads
// and the files that stay open from one step to a later one (OpenFiles).
// Each step reads what it needs by const& and fills what it makes; only
// run_main holds them all.
#ifndef MOVRA_DRIVER_RUN_H_
#define MOVRA_DRIVER_RUN_H_

#include <cstdio>
#include <string>

#include "config/file_names.h"
#include "config/parameter_file.h"
#include "config/parameters.h"
#include "config/run_labels.h"
#include "config/settings.h"
#include "data/survey.h"
#include "driver/context.h"
#include "driver/expectancy_step.h"
#include "driver/options.h"
#include "forecast/prevalence_forecast.h"
#include "forecast/simulation_intervals.h"
#include "indicators/goodness_of_fit.h"
#include "indicators/observed_prevalence.h"
#include "indicators/observed_transitions.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/prevalence_fit.h"
#include "indicators/stable_prevalence_variance.h"
#include "model/estimates_table.h"
#include "numeric/status.h"
#include "numeric/textio.h"

namespace movra {

// What the user asked for and the survey as read. The settings are those of
// the header until the trailing lines are read, after the fit; the survey
// is recoded in place by the named recoding steps of run_main.
struct Inputs {
  Settings settings;
  FileNames names;
  Parameters params;  // the parameter, scale and covariance blocks as read
  Survey survey;
  RunLabels labels;   // the names block after the trailing lines; empty without one
};

// The files that stay open across steps: the parameter file being read
// (until its trailing lines), its "o" copy and the result parameter file
// (until the fit is reported), the report pages and the gnuplot command
// file (until the end of the run).
struct OpenFiles {
  ParFile parfile;
  File ficparo;
  File ficres;
  File fichtm;
  File fichtmcov;
  File ficgp;
};

// The tables of the observations that later steps read.
struct Observed {
  double dateintmean = 0;           // mean interview date (decimal years) of the frequency summary
  ObservedTransitions transitions;  // the intervals between usable waves, for the summary page
};

// The derived tables kept after their legacy files are written, for the
// summary page written at the end of the run.
struct Derived {
  EstimatesTable estimates;             // the rows of the fit's estimates
  OneStepProbabilities onestep;         // the one-step probabilities ("prob", "probcov")
  ObservedPrevalence period;            // the observed prevalence of the prevalence period
  StablePrevalenceVarianceTable vpl;    // the stable prevalence with its variance ("vpl")
  ExpectancyTables expectancies;        // the "e" and "t" tables of every combination
  GoodnessOfFit gof;                    // observed against expected transitions (mle > 0)
  PrevalenceDifference prevalence_fit;  // the observed against the stable prevalence
  PrevalenceForecast forecast;          // the prevalence forecast ("f"), when asked for
  SimulationIntervals sim;              // the simulation intervals (--draws), else no draws
};

// Runs the whole program as `options` ask: the parameter file is
// `options.parameter_file`, else it is asked for on `in`; the console is
// `console`. Returns the process exit status.
// A fatal failure (nr::nrerror, memory exhausted) ends the run there: the
// console is flushed, "ERREUR ...\n", the message and "\n" go to standard
// error and to the log of `out`, and the status is kFatalExitStatus (1).
int run_main(RunOptions options, std::FILE* in, std::FILE* console = stdout);

// Writes "ERREUR ...\n", `message` and "\n" to standard error and to the log
// of `out` (both flushed, the console first) and returns kFatalExitStatus.
int end_on_fatal(const std::string& message, Sink& out);

// Splits `names.pathtot` into the names of the run, moves into the
// parameter file's directory, creates the result directory and opens the
// log (`ctx.out.log`) with its opening lines. Returns how the run goes on.
Status start_result_directory(FileNames& names, RunContext& ctx);

}  // namespace movra

#endif  // MOVRA_DRIVER_RUN_H_
