// The steps of a run (driver/run.h holds the pipeline that calls them) and
// the records they pass to one another.
//
// The records, in the order the run makes them:
//   RunContext (driver/context.h)  the clock, the prompts' input, the console and the log
//   Inputs (report/run_records.h)  the settings, the names, the parameter blocks, the survey
//   Model (model/fitted_model.h)   the dimensions, computed once, and the covariate tables
//   Observed (report/run_records.h) the tables of the observations
//   Fit (model/estimation.h)       estimates, covariance, -2 log L, iterations, verdicts
//   Derived (report/run_records.h) the derived tables that the summary page reads
// and the files that stay open from one step to a later one (OpenFiles).
// Each step reads what it needs by const& and fills what it makes; only
// run_steps holds them all.
#ifndef MOVRA_DRIVER_STEPS_H_
#define MOVRA_DRIVER_STEPS_H_

#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/file_names.h"
#include "config/parameter_file.h"
#include "config/parameters.h"
#include "config/run_labels.h"
#include "config/settings.h"
#include "data/survey.h"
#include "driver/context.h"
#include "driver/expectancy_step.h"
#include "driver/options.h"
#include "forecast/bootstrap.h"
#include "forecast/prevalence_forecast.h"
#include "forecast/simulation_intervals.h"
#include "indicators/goodness_of_fit.h"
#include "indicators/observed_prevalence.h"
#include "indicators/observed_transitions.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/prevalence_fit.h"
#include "indicators/stable_prevalence.h"
#include "indicators/stable_prevalence_variance.h"
#include "model/estimates_table.h"
#include "model/estimation.h"
#include "model/fitted_model.h"
#include "model/parameter_map.h"
#include "model/transition.h"
#include "report/run_records.h"
#include "report/transition_report.h"

namespace movra {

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

// The working directory as an absolute name ("" when it cannot be had).
std::string current_directory();

// The parameter-file name: the file argument, else asked for on the
// console. Fails at the end of input ("\nNo parameter file name was given
// (end of input).\n").
bool parameter_file_name(const RunOptions& options, RunContext& ctx, std::string* name);

// Splits `names.pathtot` into the names of the run, moves into the
// parameter file's directory, creates the result directory and opens the
// log (`ctx.out.log`) with its opening lines. Returns how the run goes on: a
// directory of the parameter file that cannot be entered prints "Cannot
// enter the directory %s of the parameter file: %s\n" and ends at the exit
// prompt.
Status start_result_directory(FileNames& names, RunContext& ctx);

// Makes the result directory `names.optionfilefiname` the working
// directory; when it cannot be entered, "Cannot enter the result directory
// %s: %s\n" (name, reason) goes to the console and the log and the run ends
// at the exit prompt.
Status enter_result_directory(const FileNames& names, Sink& out);

// The model of the header `s`, in one step: the terms of the formula
// counted, the dimensions computed once, the formula parsed into the
// covariate tables (a formula outside the grammar ends at the exit prompt),
// the factors of `labels` dummy-coded and its names kept in the terms.
// The coding of the covariates, which needs the survey, is code_covariates.
Status build_model(const Settings& s, const RunLabels& labels, Model* model, Sink& out);

// The map of the free parameters that --fix and --equal ask for, built
// once the model's dimensions are known: a label the model does not have
// ends the run.
Status parameter_map_step(const ParameterRequests& req, const ModelDims& dims, ParameterMap* map,
                          Sink& out);

// Reads the whole parameter file, in the order of the file: its header into
// `inputs.settings` (with the state names of `options` checked), the model
// (build_model) and `map` (parameter_map_step), the template when mle=-1
// (the run ends there), the numeric blocks into `inputs.params`, the
// trailing lines, whose echoes wait in `inputs.trailing` for the end of the
// fit (echo_trailing_lines), and the names block into `inputs.labels` (its
// states= become the state names of every table unless --states gave
// them); the file is closed. A trailing line that cannot
// make tables (a typo in `fage=`) thus ends the run before the data are read.
// The "o" copy stays open in `files.ficparo`.
Status read_parameter_file(RunOptions& options, const FileNames& names, OpenFiles& files,
                           Inputs& inputs, Model& model, ParameterMap* map, Sink& out);

// The age classes of the observed prevalence.
struct AgeClasses {
  int a0 = 0, a1 = 0;
};

// The youngest and oldest observed ages, truncated, into `ages`. Fails, on
// the console and in the log, when the data gave no usable age.
Status observed_age_range(const Settings& s, const Survey& survey, AgeClasses* ages, Sink& out);

// The frequency summary of the observations over `ages` and the "p" file
// (its tidy table too); the mean interview date is kept in `observed`.
Status observed_prevalence_step(const Settings& s, const FileNames& names, const CovTables& cov,
                                const std::vector<std::string>& state_names, const Survey& survey,
                                const AgeClasses& ages, Observed* observed, Sink& out);

// The observed transitions (console and log) and, when the run maximises, the
// parameters they cannot identify: the run then stops before the fit unless
// `options` allow it to go on.
Status observed_transitions_step(const Settings& st, const Model& model, const Survey& survey,
                                 const IdentificationOptions& options, const ParameterMap& map,
                                 const std::vector<std::string>& state_names, Observed& observed,
                                 Sink& out);

// The likelihood at the starting values, the maximisation (mle > 0), the
// Hessian (mle != 0, hessian_step) and the parameter report in the result
// parameter file. `fit` starts from the blocks as read and ends estimated.
// The likelihood runs on `options.threads` threads (0: the default count).
// Then the fit's derived figures (set_information_criteria), its rows in
// `estimates` (estimates_table), printed as the summary of the fit and
// written as csv/estimates.csv (the states named by `options.state_names`),
// and csv/covariance.csv.
Status estimation_step(const Settings& st, const FileNames& names, const Model& model,
                       const Survey& survey, const RunOptions& options, Workspace& work,
                       RunContext& ctx, OpenFiles& files, Fit& fit, EstimatesTable* estimates);

// How well the fitted model reproduces the observed transitions (by age
// band, origin, covariate group and interval length), with the p-value of
// its parametric bootstrap (--gof-replicates, --seed, on the threads): the
// table in the log, the statistic and the verdict on the console, the tidy
// table. The record is kept in `g` for fit.csv and the summary page.
Status goodness_of_fit_step(const Settings& st, const Model& model, const Survey& survey,
                            const Fit& fit, const RunOptions& options, GoodnessOfFit* g,
                            Sink& out);

// How far the observed prevalence lies from the stable prevalence (kept in
// `derived`, its verdict in the log), then csv/fit.csv with the counts of
// the fit and csv/run.csv with the run's own facts (its version, start,
// options, threads and seconds); neither when there were no parameters to
// fit.
Status fit_table_step(const Settings& st, const Model& model, const Survey& survey, const Fit& fit,
                      const RunOptions& options, const RunContext& ctx, Derived& derived,
                      Sink& out);

// The stable prevalence ("pl", kept in `pl` for its tidy table, written
// with the variances) and the h-step probabilities ("pij" and its tidy table).
Status stable_prevalence_step(const Settings& st, const FileNames& names, const Model& model,
                              const Parameters& params, const std::vector<std::string>& state_names,
                              Workspace& work, StablePrevalenceTable* pl, Sink& out);

// The simulation intervals of --draws: the parameter vectors drawn around the
// estimates, every derived table recomputed for each (on --threads threads,
// else the machine's cores, at most 16), kept in `sim`; the console says
// how many were drawn, which parameters were held for lack of a
// variance, or why there are none (the log, a legacy file, only in the last
// case). Nothing without --draws or estimates.
void simulation_step(const RunOptions& options, const Settings& set, const Model& model,
                     const ObservedPrevalence& period, double dateintmean, const Fit& fit,
                     SimulationIntervals* sim, Sink& out);

// The summary page, in the parameter file's directory beside the legacy
// pages, from the records of the run.
Status summary_page_step(const Inputs& inputs, const RunOptions& options, const Model& model,
                         const Observed& observed, const Fit& fit, const Derived& derived,
                         const RunContext& ctx, Sink& out);

}  // namespace movra

#endif  // MOVRA_DRIVER_STEPS_H_
