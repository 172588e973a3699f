// The records that a run's steps pass to one another and that the summary
// page reads at the end of the run (driver/steps.h holds the steps):
//   Inputs    the settings, the names, the parameter blocks, the survey
//   Observed  the tables of the observations
//   Derived   the derived tables kept after their legacy files are written
// beside Model (model/fitted_model.h) and Fit (model/estimation.h). They are
// plain values: a table that the run did not compute is left empty.
#ifndef MOVRA_REPORT_RUN_RECORDS_H_
#define MOVRA_REPORT_RUN_RECORDS_H_

#include <vector>

#include "config/file_names.h"
#include "config/parameter_file.h"
#include "config/parameters.h"
#include "config/run_labels.h"
#include "config/settings.h"
#include "data/survey.h"
#include "forecast/bootstrap.h"
#include "forecast/prevalence_forecast.h"
#include "forecast/simulation_intervals.h"
#include "indicators/expectancies.h"
#include "indicators/expectancy_variance.h"
#include "indicators/goodness_of_fit.h"
#include "indicators/observed_prevalence.h"
#include "indicators/observed_transitions.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/prevalence_fit.h"
#include "indicators/stable_prevalence_variance.h"
#include "model/estimates_table.h"

namespace movra {

// What the user asked for and the survey as read. The whole parameter file
// is read before the data, and the settings do not change after that; the
// survey is recoded in place by the named recoding steps of the run.
struct Inputs {
  Settings settings;
  FileNames names;
  Parameters params;          // the parameter, scale and covariance blocks as read
  TrailingComments trailing;  // the comments of the trailing lines, echoed after the fit
  Survey survey;
  RunLabels labels;  // the names block after the trailing lines; empty without one
};

// The tables of the observations that later steps read.
struct Observed {
  double dateintmean = 0;           // mean interview date (decimal years) of the frequency summary
  ObservedTransitions transitions;  // the intervals between usable waves, for the summary page
};

// The expectancy tables of a run, combination k at k - 1: the health
// expectancies, and the total expectancies and the total mortality with the
// weights of the last variance computation (observed prevalence with
// pop_based=1, else stable prevalence).
struct ExpectancyTables {
  std::vector<HealthExpectancies> health;
  std::vector<TotalExpectancies> total;
  std::vector<ExpectancyVariances> mortality;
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
  BootstrapIntervals boot;              // the bootstrap intervals (--bootstrap), else none
  std::vector<Replicate> boot_reps;     // the replicates of the bootstrap
};

}  // namespace movra

#endif  // MOVRA_REPORT_RUN_RECORDS_H_
