#include "driver/run.h"

#include <unistd.h>

#include <new>
#include <optional>

#include "base/clock.h"
#include "data/ages.h"
#include "data/covariate_coding.h"
#include "data/data_file.h"
#include "data/wave_intervals.h"
#include "driver/bootstrap_step.h"
#include "driver/end_of_run.h"
#include "driver/expectancy_step.h"
#include "driver/input_check.h"
#include "driver/prompt.h"
#include "driver/steps.h"
#include "indicators/observed_prevalence.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/stable_prevalence_variance.h"
#include "model/hessian.h"
#include "numeric/parallel_for.h"
#include "report/gnuplot_commands.h"
#include "report/html_report.h"
#include "report/probability_files.h"
#include "report/stable_prevalence_files.h"
#include "report/tidy_tables.h"

namespace movra {
namespace {

// Ends the run as `st` says; returns the exit status, or nothing to go on.
std::optional<ExitStatus> finish(const Status& st, RunContext& ctx) {
  switch (st.kind) {
    case Status::Kind::kOk:
      return std::nullopt;
    case Status::Kind::kExit:
      std::fflush(ctx.out.console);
      return st.code;
    case Status::Kind::kExitPrompt:
      ctx.out.log.flush();
      if (ctx.batch) {
        std::fflush(ctx.out.console);
        return ExitStatus::kFailure;
      }
      return exit_prompt(ctx.in, ctx.out);
  }
  return std::nullopt;
}

#define MOVRA_STEP(expr)                                       \
  do {                                                         \
    const std::optional<ExitStatus> rc_ = finish((expr), ctx); \
    if (rc_) return *rc_;                                      \
  } while (0)

// The run from the banner to the final menu; returns the exit status.
// Every result file is written under a temporary name; those a failed step
// leaves open are removed with the records that hold them when this returns.
ExitStatus run_steps(RunOptions& options, RunContext& ctx) {
  Sink& out = ctx.out;
  Inputs inputs;
  FileNames& names = inputs.names;
  Survey& survey = inputs.survey;
  Model model;
  OpenFiles files;

  // ---- Start-up: the clock, the banner, the names, the log ----
  ctx.start_time = now();
  ctx.curr_time = ctx.start_time;
  ctx.startstamp = date_text(ctx.start_time.sec);
  out.progress("\n%s\n%s", kVersion, kFullVersion);
  if (!parameter_file_name(options, ctx, &names.pathtot)) return ExitStatus::kFailure;
  // An unreadable parameter or data file ends the run before anything is
  // created.
  if (const std::string why = unreadable_input(names.pathtot); !why.empty()) {
    out.alert("\n%s\n", why.c_str());
    MOVRA_STEP(Status::exit_prompt());
  }
  MOVRA_STEP(start_result_directory(names, ctx));

  // ---- Read: the whole parameter file, then the data ----
  ParameterMap parameter_map;
  MOVRA_STEP(read_parameter_file(options, names, files, inputs, model, &parameter_map, out));
  // The settings are complete: no step changes them.
  const Settings& set = inputs.settings;
  // The state names of the tidy tables: --states, else 1, 2, ...
  const std::vector<std::string>& state_names = options.state_names;
  MOVRA_STEP(create_result_parameter_file(names, files.ficres, out));
  MOVRA_STEP(read_data_file(set, &survey, out, parallel_threads(options.threads)));

  // ---- Code: the survey's recodings, the covariates ----
  MOVRA_STEP(fill_product_columns(set, model.cov.terms, &survey, out));
  MOVRA_STEP(fill_factor_columns(set, model.cov.terms, &survey, out));
  recode_unknown_dates(set, &survey, out);
  MOVRA_STEP(compute_ages_and_check(set, &survey, out));
  warn_table_ages_outside_data(set, survey, out);
  MOVRA_STEP(concatwav(set, &survey, out));
  recode_deaths_without_year(set, &survey);
  MOVRA_STEP(code_covariates(set, survey, model.cov.terms, &model.cov.coding, out));
  Workspace work = make_workspace(model.dims);

  // ---- The report pages, then the result directory ----
  ctx.report_dir = current_directory();
  MOVRA_STEP(open_gnuplot_file(files.ficgp, names, out));
  MOVRA_STEP(open_html_report(files.fichtm, files.fichtmcov, names, set, ctx.startstamp, out));
  // The result directory becomes the working directory: the writers of the
  // result files name them relative to it, as the console and the log show
  // them.
  MOVRA_STEP(enter_result_directory(names, out));

  // ---- Observe: the frequency summary ("p" file) ----
  Observed observed;
  AgeClasses ages;
  MOVRA_STEP(observed_age_range(set, survey, &ages, out));
  recode_missing_ages(survey, model.cov, ages.a1, set.firstpass, set.lastpass);
  MOVRA_STEP(
      observed_prevalence_step(set, names, model.cov, state_names, survey, ages, &observed, out));
  write_observation_summary(files.fichtm, survey.imx, survey.agemin_obs, survey.agemax_obs,
                            survey.jmin, survey.jmax, survey.jmean);
  // What the data can identify, before anything is fitted (after the
  // frequency summary, whose first console line continues the delay line).
  IdentificationOptions identification_options;
  identification_options.allow_unidentified = options.allow_unidentified;
  identification_options.nlstate = model.dims.nlstate;
  MOVRA_STEP(observed_transitions_step(set, model, survey, identification_options, parameter_map,
                                       state_names, observed, out));

  // ---- Fit: likelihood, maximisation, Hessian, the parameter report ----
  Fit fit;
  Derived derived;
  fit.params = std::move(inputs.params);
  fit.map = std::move(parameter_map);
  const Parameters& params = fit.params;
  MOVRA_STEP(estimation_step(set, names, model, survey, options, work, ctx, files, fit,
                             &derived.estimates));
  if (set.mle > 0)
    MOVRA_STEP(goodness_of_fit_step(set, model, survey, fit, options, &derived.gof, out));
  // The bias of a coarse step, after the verdicts of the fit: a modern line
  // of its own, the legacy lines around it unchanged.
  if (set.stepm > 1) out.alert_and_log("%s", step_bias_warning(set.stepm).c_str());
  // The trailing lines of the parameter file, read with it, echoed after the fit.
  echo_trailing_lines(inputs.trailing, set, files.ficparo, files.ficres, out);
  // The result parameter file carries the names block too, so that fed back
  // it codes the factors as this run did and forbids the same moves.
  files.ficres.pf("%s", format_run_labels(inputs.labels).c_str());
  // The gnuplot commands, run from the pages' directory (absolute, so that
  // its cd holds wherever gnuplot is started), and the result lists.
  printinggnuplot(files.ficgp, names, set, model.cov,
                  replace_back_to_slash(names.path.starts_with('/') ? names.path : ctx.report_dir),
                  params.p, model.dims);
  write_covariance_note(files.fichtm, fit.hessian, model.dims);
  printinghtml(files.fichtm, names, set, model.cov);
  MOVRA_STEP(close_result(files.ficparo, out));
  MOVRA_STEP(close_result(files.ficres, out));

  // ---- Derive and write: the tables of the fitted model ----
  StablePrevalenceTable pl;
  MOVRA_STEP(stable_prevalence_step(set, names, model, params, state_names, work, &pl, out));
  derived.onestep = varprob(params, model.dims, model.cov, set.bage, set.fage, work);
  MOVRA_STEP(write_one_step_probability_files(names, derived.onestep, model.cov, files.ficgp,
                                              files.fichtm, files.fichtmcov, out));
  derived.period = prevalence(survey, model.cov, set);
  const ObservedPrevalence& period = derived.period;
  simulation_step(options, set, model, period, observed.dateintmean, fit, &derived.sim, out);
  const SimulationIntervals* sim = derived.sim.draws > 0 ? &derived.sim : nullptr;
  MOVRA_STEP(bootstrap_step(options, inputs, model, period, observed.dateintmean, fit, derived,
                            out));
  const BootstrapIntervals* boot = derived.boot.replicates > 0 ? &derived.boot : nullptr;
  MOVRA_STEP(
      write_onestep_probabilities_csv(derived.onestep, model.cov, state_names, out, sim, boot));
  // The derived tables compute their ages on -j threads (by default the
  // machine's processors): the same bytes for any count.
  const int derived_threads = parallel_threads(options.threads);
  const FittedModel fitted{model.dims, model.cov, params, derived_threads};
  if (set.prevforecast == 1)
    MOVRA_STEP(forecast_step(set, names, fitted, period, observed.dateintmean, out, state_names,
                             &derived.forecast, sim, boot));
  MOVRA_STEP(expectancy_step(set, names, fitted, period, files.ficgp, files.fichtm, out,
                             VarianceSum::kFactorised, state_names, &derived.expectancies, sim,
                             boot));
  write_expectancy_summary(derived.expectancies.health, model.cov, state_names, sim, out);
  derived.vpl = stable_prevalence_variance(params, model.dims, model.cov, set.bage, set.fage, work,
                                           derived_threads);
  MOVRA_STEP(write_stable_prevalence_variance_file(names.fileres, derived.vpl, model.cov, out));
  MOVRA_STEP(write_stable_prevalence_csv(pl, derived.vpl, model.cov, state_names, out, sim,
                                         boot));
  MOVRA_STEP(fit_table_step(set, model, survey, fit, options, ctx, derived, out));

  // ---- The summary page, beside the legacy pages ----
  MOVRA_STEP(summary_page_step(inputs, options, model, observed, fit, derived, ctx, out));

  // ---- End of run: counters, times, graphs, menu ----
  ExternalPrograms programs;
  programs.start_gnuplot = options.graphs;
  const ExitStatus rc = end_of_run(ctx, names, {survey.nberr, survey.nbwarn},
                                   {files.fichtm, files.fichtmcov, files.ficgp}, programs);
  // Every table is written, but from a covariance that is not valid: the
  // status says so (the summary, the report and the log say which).
  return rc == ExitStatus::kOk && !covariance_valid(fit.hessian) ? ExitStatus::kInvalidCovariance
                                                                 : rc;
}

}  // namespace

ExitStatus end_on_fatal(const std::string& message, Sink& out) {
  std::fflush(out.console);
  std::fprintf(stderr, "ERREUR ...\n%s\n", message.c_str());
  std::fflush(stderr);
  out.log.pf("ERREUR ...\n%s\n", message.c_str());
  out.log.flush();
  return ExitStatus::kFatal;
}

ExitStatus run_main(RunOptions options, std::FILE* in, std::FILE* console) {
  RunContext ctx;
  ctx.in = in;
  ctx.out.quiet = options.quiet;
  ctx.batch = options.batch;
  ctx.out.console = console;
  ExitStatus rc = ExitStatus::kOk;
  try {
    rc = run_steps(options, ctx);
  } catch (const nr::FatalError& e) {
    rc = end_on_fatal(e.message, ctx.out);
  } catch (const std::bad_alloc&) {
    rc = end_on_fatal("allocation failure: not enough memory for the run", ctx.out);
  }
  // A run that ended early still leaves its log under its name, saying why,
  // and its manifest (the end of run has written both otherwise).
  if (!ctx.out.log.is_open()) return rc;
  return finish_log_and_manifest(ctx, rc);
}

}  // namespace movra
