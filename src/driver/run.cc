#include "driver/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "config/model_formula.h"
#include "config/template.h"
#include "data/ages.h"
#include "data/combinations.h"
#include "data/covariate_coding.h"
#include "data/data_file.h"
#include "data/wave_intervals.h"
#include "driver/end_of_run.h"
#include "driver/expectancy_step.h"
#include "driver/prompt.h"
#include "indicators/age_range.h"
#include "indicators/observed_prevalence.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/stable_prevalence.h"
#include "indicators/stable_prevalence_variance.h"
#include "model/estimation.h"
#include "model/hessian.h"
#include "numeric/textio.h"
#include "report/fit_report.h"
#include "report/gnuplot_commands.h"
#include "report/html_report.h"
#include "report/prevalence_files.h"
#include "report/probability_files.h"
#include "report/stable_prevalence_files.h"

namespace movra {
namespace {

std::string current_directory() {
  std::string buf(4096, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return buf.c_str();
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
}

// Ends the run as `st` says; returns the exit status, or -1 to go on.
int finish(const Status& st, RunState& run) {
  switch (st.kind) {
    case Status::Kind::kOk:
      return -1;
    case Status::Kind::kExit:
      std::fflush(stdout);
      return st.code;
    case Status::Kind::kExitPrompt:
      run.streams.out.log.flush();
      return exit_prompt(run.in);
  }
  return -1;
}

// The youngest and oldest observed ages, truncated: the age classes of the
// observed prevalence. Fails when the data gave no usable age.
bool observed_age_classes(const RunState& run, int* a0, int* a1) {
  return age_class(run.survey.agemin_obs, a0) && age_class(run.survey.agemax_obs, a1) && *a0 <= *a1;
}

// Step 17: the frequency summary and the "p" file.
Status observed_prevalence_step(RunState& run) {
  FreqSummaryArgs a;
  if (!observed_age_classes(run, &a.a0, &a.a1)) {
    con("%s: no usable age at interview in the data, so no prevalence can be computed\n",
        run.settings.datafile.c_str());
    run.streams.out.log.pf(
        "%s: no usable age at interview in the data, so no prevalence can be computed\n",
        run.settings.datafile.c_str());
    return Status::exit_prompt();
  }
  a.nlstate = run.settings.nlstate;
  a.ndeath = run.settings.ndeath;
  a.firstpass = run.settings.firstpass;
  a.lastpass = run.settings.lastpass;
  recode_missing_ages(run.survey, run.cov, a.a1, a.firstpass, a.lastpass);
  const FrequencySummary fs = freqsummary(a, run.survey, run.cov);
  run.dateintmean = fs.dateintmean;
  return write_prevalence_file(run.names.fileres, fs, run.cov, run.streams.out);
}

// Step 28: the stable prevalence ("pl") and the h-step probabilities ("pij").
Status stable_prevalence_step(RunState& run) {
  const ModelDims dims = model_dims(run);
  // The derived tables read p, delta and covmat over 1..npar.
  const Parameters& pr = run.params;
  const int npar = dims.npar();
  if (npar < 1 || pr.p.empty() || pr.p.hi() < npar || pr.delta.empty() || pr.delta.hi() < npar ||
      pr.covmat.empty() || pr.covmat.rhi() < npar || pr.covmat.chi() < npar) {
    con("%s: the model needs %d parameters, scales and a %d x %d covariance matrix; the derived "
        "tables cannot be computed\n",
        run.names.optionfile.c_str(), npar, npar, npar);
    return Status::exit_prompt();
  }
  Workspace& work = work_matrices(run);
  const Settings& st = run.settings;
  // Age ranges no table can step through give tables without rows.
  if (!age_range_usable(st.agemin, st.agemax) || !age_range_usable(st.bage, st.fage)) {
    con("%s: agemin=%g agemax=%g bage=%g fage=%g: an age outside -1000..1000 years, or not a "
        "number; the age tables get no rows\n",
        run.names.optionfile.c_str(), st.agemin, st.agemax, st.bage, st.fage);
    run.streams.out.log.pf(
        "%s: agemin=%g agemax=%g bage=%g fage=%g: an age outside -1000..1000 "
        "years, or not a number; the age tables get no rows\n",
        run.names.optionfile.c_str(), st.agemin, st.agemax, st.bage, st.fage);
  }
  const StablePrevalenceTable pl =
      stable_prevalence(dims, run.cov, &run.params.p[1], st.agemin, st.agemax, work);
  const Status s = write_stable_prevalence_file(run.names.fileres, pl, run.cov, run.streams.out);
  if (!s.is_ok()) return s;
  const HstepTable pij =
      hstep_probabilities(dims, run.cov, &run.params.p[1], st.bage, st.fage, work);
  return write_hstep_probability_file(run.names.fileres, pij, run.cov, run.streams.out);
}

#define MOVRA_STEP(expr)                 \
  do {                                   \
    const int rc_ = finish((expr), run); \
    if (rc_ >= 0) return rc_;            \
  } while (0)

// Steps 18 to 23: the work matrices, the likelihood at the starting values,
// the maximisation, the Hessian and the parameter report. Nothing is
// estimated before the parameter blocks have been read.
Status estimation_steps(RunState& run) {
  if (run.params.npar <= 0 || run.params.p.empty()) return Status::ok();
  const Settings& st = run.settings;
  Sink& out = run.streams.out;
  File& ficres = run.streams.ficres;
  const ModelDims dims = model_dims(run);
  // 18. Work matrices.
  Workspace& work = work_matrices(run);
  // The evaluations run on the default number of threads (one for small
  // surveys); the results do not depend on it.
  run.lik = make_likelihood(run.survey, run.cov, dims, st.mle, 0);
  const Objective objective = [&run, &work](const double* p1) { return func(run.lik, p1, work); };
  // The fit starts from the blocks as read and gives them back estimated;
  // every failure below ends the run.
  Fit fit;
  fit.params = std::move(run.params);
  Parameters& par = fit.params;
  // 19. Likelihood at the starting values (twice; "ilk" file).
  Status s = likelihood_at_start(run.lik, work, fit, out, [&](const Likelihood& lik) {
    return write_contributions_file(run.names, lik, run.streams.fichtm, out);
  });
  if (!s.is_ok()) return s;
  // 20. mle > 0: maximisation ("pow" file).
  if (st.mle > 0) {
    IterationsFile pow(run.names, dims, out);
    s = mlikeli(fit, st.ftol, objective, run.start_time, run.curr_time, pow.hooks(), out);
    if (!s.is_ok()) return s;
    write_iterations_line(ficres, fit);
  }
  // 21. Parameter report.
  write_run_line(ficres, st);
  write_parameters(ficres, par.p, dims, out);
  // 22. mle != 0: Hessian and covariance matrix.
  if (st.mle != 0) {
    const double ftolhess = st.ftol;
    fit.hessian = hesscov(par.covmat, par.p, par.npar, par.delta, ftolhess, objective, out);
  }
  // 23. Scales and covariance report.
  write_scales(ficres, par.delta, dims, out);
  write_covariance(ficres, par.covmat, par.npar, st.mle == 1, out);
  out.log.flush();
  run.params = std::move(fit.params);
  return Status::ok();
}

}  // namespace

ModelDims model_dims(const RunState& run) {
  ModelDims d;
  d.nlstate = run.settings.nlstate;
  d.ndeath = run.settings.ndeath;
  d.ncovmodel = run.cov.ncovmodel;
  d.stepm = run.settings.stepm;
  return d;
}

Workspace& work_matrices(RunState& run) {
  if (run.work.pmmij.empty()) run.work = make_workspace(model_dims(run));
  return run.work;
}

Status start_result_directory(RunState& run) {
  FileNames& n = run.names;
  const SplitStatus split = split_names(n.pathtot, current_directory(), &n);
  con("pathtot=%s,\npath=%s,\noptionfile=%s \noptionfilext=%s \noptionfilefiname=%s\n",
      n.pathtot.c_str(), n.path.c_str(), n.optionfile.c_str(), n.optionfilext.c_str(),
      n.optionfilefiname.c_str());
  if (split != SplitStatus::kOk) {
    con("%s", split_message(split, n.pathtot).c_str());
    return Status::exit_prompt();
  }
  // A failed change of directory is not reported: the files are then created
  // where the program runs.
  if (chdir(n.path.c_str()) != 0) {
  }
  run.outcmd = mkdir(n.optionfilefiname.c_str(), 0755) == 0 ? 0 : errno;
  if (run.outcmd != 0)
    con("Problem creating directory or it already exists %s%s, err=%d\n", n.path.c_str(),
        n.optionfilefiname.c_str(), run.outcmd);
  run.streams.out.log = File(n.filelog, "w", kLogMissingToken);
  File& log = run.streams.out.log;
  if (!log.is_open()) {
    con("Problem with logfile %s\n", n.filelog.c_str());
    return Status::exit_prompt();
  }
  log.pf("Log filename:%s\n", n.filelog.c_str());
  log.pf("\n%s\n%s", kVersion, kFullVersion);
  log.pf("\nEnter the parameter file name: ");
  log.pf("pathtot=%s\n path=%s \n optionfile=%s\n optionfilext=%s\n optionfilefiname=%s\n",
         n.pathtot.c_str(), n.path.c_str(), n.optionfile.c_str(), n.optionfilext.c_str(),
         n.optionfilefiname.c_str());
  con("Localtime (at start):%s", run.startstamp.c_str());
  log.pf("Localtime (at start): %s", run.startstamp.c_str());
  log.flush();
  return Status::ok();
}

int run_main(int argc, char** argv, std::FILE* in) {
  RunState run;
  run.in = in;

  // ---- Start-up ----
  // 1. Clock.
  run.start_time = now();
  run.curr_time = run.start_time;
  run.startstamp = date_text(run.start_time.sec);
  // 2. Counters start at 0 (Survey).
  // 3. Banner.
  con("\n%s\n%s", kVersion, kFullVersion);
  // 4. The parameter-file name.
  if (argc >= 2) {
    run.names.pathtot = argv[1];
  } else {
    con("\nEnter the parameter file name: ");
    std::fflush(stdout);
    const std::optional<std::string> w = read_word(in);
    if (!w) {
      con("\nNo parameter file name was given (end of input).\n");
      return kExitPromptStatus;
    }
    run.names.pathtot = *w;
  }
  // 5. Names, result directory and log.
  MOVRA_STEP(start_result_directory(run));

  // ---- Configuration, data and model ----
  // 6. Parameter-file header; model terms counted.
  MOVRA_STEP(open_parameter_file(run.names, run.parfile, run.streams.ficparo, run.streams.out));
  MOVRA_STEP(
      read_parameter_header(run.parfile, run.streams.ficparo, run.streams.out, run.settings));
  count_model_terms(run.settings, run.cov);
  // 7. mle = -1: template of the numeric blocks, then the run ends.
  if (run.settings.mle == -1)
    MOVRA_STEP(
        write_template(run.settings, run.cov, run.names, run.streams.ficparo, run.streams.out));
  // 8. Parameter, scale and covariance blocks; result parameter file.
  MOVRA_STEP(read_parameter_blocks(run.settings, run.cov.ncovmodel, run.parfile,
                                   run.streams.ficparo, run.streams.out, run.params));
  MOVRA_STEP(create_result_parameter_file(run.names, run.streams.ficres, run.streams.out));
  // 9. Data file.
  MOVRA_STEP(read_data_file(run.settings, &run.survey, run.streams.out));
  // 10. Model formula parsed into the covariate tables; product columns.
  MOVRA_STEP(parse_model(run.settings, run.cov, run.streams.out));
  MOVRA_STEP(fill_product_columns(run.settings, run.cov, &run.survey, run.streams.out));
  // 11. Unknown dates recoded; ages and data checks.
  recode_unknown_dates(run.settings, &run.survey, run.streams.out);
  MOVRA_STEP(compute_ages_and_check(run.settings, &run.survey, run.streams.out));
  // 12. Wave intervals; deaths without a year recoded as missing.
  MOVRA_STEP(concatwav(run.settings, &run.survey, run.streams.out));
  recode_deaths_without_year(run.settings, &run.survey);
  // 13. Covariate coding and combinations.
  MOVRA_STEP(code_covariates(run.settings, run.survey, &run.cov, run.streams.out));

  // ---- Reports and result directory ----
  // 14. gnuplot command file and its header.
  run.report_dir = current_directory();
  MOVRA_STEP(open_gnuplot_file(run.streams.ficgp, run.names, run.streams.out));
  // 15. HTML report and covariance page.
  MOVRA_STEP(open_html_report(run.streams.fichtm, run.streams.fichtmcov, run.names, run.settings,
                              run.startstamp, run.streams.out));
  // 16. The result directory becomes the working directory.
  if (chdir(run.names.optionfilefiname.c_str()) != 0) {
  }
  // 17. Observed-prevalence summary ("p" file).
  MOVRA_STEP(observed_prevalence_step(run));
  // After it: the summary of the observations in the report.
  write_observation_summary(run.streams.fichtm, run.survey.imx, run.survey.agemin_obs,
                            run.survey.agemax_obs, run.survey.jmin, run.survey.jmax,
                            run.survey.jmean);

  // ---- Estimation ----
  // 18-23. Likelihood, maximisation, Hessian and the parameter report.
  MOVRA_STEP(estimation_steps(run));
  // 24. Trailing lines of the parameter file.
  MOVRA_STEP(read_trailing_lines(run.parfile, run.streams.ficparo, run.streams.ficres,
                                 run.streams.out, run.settings));
  // 25. gnuplot commands, run from the pages' directory (absolute, so that
  // its cd holds wherever gnuplot is started).
  printinggnuplot(
      run.streams.ficgp, run.names, run.settings, run.cov,
      replace_back_to_slash(run.names.path.starts_with('/') ? run.names.path : run.report_dir),
      run.params.p);
  // 26. HTML result lists.
  printinghtml(run.streams.fichtm, run.names, run.settings, run.cov);
  // 27. Close the "o" file and the result parameter file.
  run.streams.ficparo.close();
  MOVRA_STEP(close_result(run.streams.ficres, run.streams.out));

  // ---- Derived indicators ----
  // 28. Stable prevalence ("pl") and h-step probabilities ("pij").
  MOVRA_STEP(stable_prevalence_step(run));
  // 29. One-step probabilities and their covariances.
  const OneStepProbabilities onestep =
      varprob(run.params, model_dims(run), run.cov, run.settings.bage, run.settings.fage,
              work_matrices(run));
  MOVRA_STEP(write_one_step_probability_files(run.names, onestep, run.cov, run.streams.ficgp,
                                              run.streams.fichtm, run.streams.fichtmcov,
                                              run.streams.out));
  // 30. Observed prevalence of the prevalence period.
  const ObservedPrevalence period = prevalence(run.survey, run.cov, run.settings);
  const ModelDims dims = model_dims(run);
  const FittedModel model{dims, run.cov, run.params};
  // 31. prevforecast = 1: prevalence forecast ("f").
  if (run.settings.prevforecast == 1)
    MOVRA_STEP(
        forecast_step(run.settings, run.names, model, period, run.dateintmean, run.streams.out));
  // 32. Health expectancies and their variances ("t", "e", "v").
  MOVRA_STEP(expectancy_step(run.settings, run.names, model, period, run.streams.ficgp,
                             run.streams.fichtm, run.streams.out));
  // 33. Close the parameter file.
  close_parameter_file(run.parfile);
  // 34. Variance of the stable prevalence ("vpl").
  const StablePrevalenceVarianceTable vpl =
      stable_prevalence_variance(run.params, model_dims(run), run.cov, run.settings.bage,
                                 run.settings.fage, work_matrices(run));
  MOVRA_STEP(
      write_stable_prevalence_variance_file(run.names.fileres, vpl, run.cov, run.streams.out));
  // 35. Release the remaining arrays.

  // ---- End of run ----
  // 36. Counters, times, graphs, menu.
  RunContext ctx;
  ctx.start_time = run.start_time;
  ctx.curr_time = run.curr_time;
  ctx.startstamp = run.startstamp;
  ctx.report_dir = run.report_dir;
  ctx.in = run.in;
  ctx.out = std::move(run.streams.out);
  return end_of_run(ctx, run.names, {run.survey.nberr, run.survey.nbwarn},
                    {run.streams.fichtm, run.streams.fichtmcov, run.streams.ficgp},
                    ExternalPrograms{});
}

}  // namespace movra
