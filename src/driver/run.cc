#include "driver/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>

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
#include "indicators/goodness_of_fit.h"
#include "indicators/observed_prevalence.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/prevalence_fit.h"
#include "indicators/stable_prevalence.h"
#include "indicators/stable_prevalence_variance.h"
#include "model/estimates_table.h"
#include "model/estimation.h"
#include "model/fitted_model.h"
#include "model/hessian.h"
#include "model/likelihood.h"
#include "model/likelihood_gradient.h"
#include "model/parameter_map.h"
#include "numeric/partial_files.h"
#include "numeric/run_lock.h"
#include "numeric/textio.h"
#include "report/fit_report.h"
#include "report/gnuplot_commands.h"
#include "report/goodness_of_fit_report.h"
#include "report/html_report.h"
#include "report/prevalence_files.h"
#include "report/probability_files.h"
#include "report/run_manifest.h"
#include "report/stable_prevalence_files.h"
#include "report/summary_page.h"
#include "report/tidy_tables.h"
#include "report/transition_report.h"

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
int finish(const Status& st, RunContext& ctx) {
  switch (st.kind) {
    case Status::Kind::kOk:
      return -1;
    case Status::Kind::kExit:
      std::fflush(ctx.out.console);
      return st.code;
    case Status::Kind::kExitPrompt:
      ctx.out.log.flush();
      if (ctx.batch) {
        std::fflush(ctx.out.console);
        return kExitPromptStatus;
      }
      return exit_prompt(ctx.in, ctx.out);
  }
  return -1;
}

#define MOVRA_STEP(expr)                 \
  do {                                   \
    const int rc_ = finish((expr), ctx); \
    if (rc_ >= 0) return rc_;            \
  } while (0)

// The youngest and oldest observed ages, truncated: the age classes of the
// observed prevalence. Fails when the data gave no usable age.
bool observed_age_classes(const Survey& survey, int* a0, int* a1) {
  return age_class(survey.agemin_obs, a0) && age_class(survey.agemax_obs, a1) && *a0 <= *a1;
}

// The parameter-file name: the file argument, else asked for on the
// console. Fails at the end of input.
bool parameter_file_name(const RunOptions& options, RunContext& ctx, std::string* name) {
  if (options.parameter_file) {
    *name = *options.parameter_file;
    return true;
  }
  ctx.out.notice_con("\nEnter the parameter file name: ");
  std::fflush(ctx.out.console);
  const std::optional<std::string> w = read_word(ctx.in);
  if (!w) {
    ctx.out.notice_con("\nNo parameter file name was given (end of input).\n");
    return false;
  }
  *name = *w;
  return true;
}

// The frequency summary of the observations and the "p" file; the missing
// ages of the counted waves are recoded first.
Status observed_prevalence_step(const Settings& s, const FileNames& names, const CovTables& cov,
                                const std::vector<std::string>& state_names, Survey& survey,
                                Observed* observed, Sink& out) {
  FreqSummaryArgs a;
  if (!observed_age_classes(survey, &a.a0, &a.a1)) {
    out.notice("%s: no usable age at interview in the data, so no prevalence can be computed\n",
               s.datafile.c_str());
    return Status::exit_prompt();
  }
  a.nlstate = s.nlstate;
  a.ndeath = s.ndeath;
  a.firstpass = s.firstpass;
  a.lastpass = s.lastpass;
  recode_missing_ages(survey, cov, a.a1, a.firstpass, a.lastpass);
  const FrequencySummary fs = freqsummary(a, survey, cov);
  observed->dateintmean = fs.dateintmean;
  const Status st = write_prevalence_file(names.fileres, fs, cov, out);
  if (!st.is_ok()) return st;
  return write_observed_prevalence_csv(fs, cov, state_names, out);
}

// The observed transitions (console and log) and, when the run maximises, the
// parameters they cannot identify: the run then stops before the fit unless
// `options` allow it to go on.
Status observed_transitions_step(const Settings& st, const Model& model, const Survey& survey,
                                 const IdentificationOptions& options, const ParameterMap& map,
                                 const std::vector<std::string>& state_names, Observed& observed,
                                 Sink& out) {
  observed.transitions = observed_transitions(survey, model.cov, model.dims);
  const ObservedTransitions& obs = observed.transitions;
  write_observed_transitions(obs, model.cov, out);
  const Status s = write_transitions_csv(obs, model.cov, state_names, out);
  if (!s.is_ok()) return s;
  if (st.mle <= 0) return Status::ok();
  std::vector<IdentificationFinding> findings = identification(obs);
  // A fixed parameter needs no data: a finding whose parameters are all
  // fixed is none.
  std::erase_if(findings, [&](const IdentificationFinding& f) {
    return f.issue != IdentificationIssue::kFewEvents && !f.labels.empty() &&
           std::all_of(f.labels.begin(), f.labels.end(),
                       [&](const std::string& l) { return label_fixed(map, model.dims, l); });
  });
  return report_identification(findings, model.dims.ncovmodel, options, out);
}

// The map of the free parameters that --fix and --equal ask for, built
// once the model's dimensions are known: a label the model does not have
// ends the run.
Status parameter_map_step(const ParameterRequests& req, const ModelDims& dims, ParameterMap* map,
                          Sink& out) {
  *map = identity_parameter_map(dims.npar());
  std::string err;
  if (build_parameter_map(req, dims, map, &err)) return Status::ok();
  out.notice("%s\n", err.c_str());
  return Status::exit_prompt();
}

// The fixed and the shared parameters of `map`, one line each on the
// console and in the log; nothing for a list that is empty.
void write_parameter_map(const ParameterMap& map, const ModelDims& dims, Sink& out) {
  if (const std::string f = fixed_parameters_text(map, dims); !f.empty())
    out.both("Fixed parameters (held at these values, not estimated): %s\n", f.c_str());
  if (const std::string e = shared_parameters_text(map, dims); !e.empty())
    out.both("Shared parameters (one estimate for each group): %s\n", e.c_str());
}

// The Hessian over the free parameters of fit.map (hesscov over q with the
// objective over q; over p itself when the map constrains nothing), its
// verdict in the labels of p, then (when `gradient`) the gradient verdict.
// The scales of the free parameters become their slot's step and a fixed
// parameter keeps its scale as read; the covariance of p is that of q
// expanded (0 in the row and the column of a fixed parameter, copied for a
// shared one).
void hessian_step(Fit& fit, double ftolhess, const Objective& objective, const ModelDims& dims,
                  bool gradient, Sink& out) {
  const ParameterMap& map = fit.map;
  Parameters& par = fit.params;
  const bool constrained = constrains(map, par.npar);
  // The verdict follows the Hessian's own warnings, in the labels of p.
  const auto print_verdict = [&out, &dims, &map, constrained](HessianVerdict h) {
    if (constrained) verdict_over_parameters(map, &h);
    out.notice("%s", hessian_verdict(h, dims).c_str());
    out.log.pf("%s", hessian_condition(h).c_str());
    out.flush();
  };
  if (!constrained) {
    fit.hessian =
        hesscov(par.covmat, par.p, par.npar, par.delta, ftolhess, objective, out, print_verdict);
    if (gradient) {
      fit.gradient = gradient_at_estimate(fit, objective);
      out.both("%s", gradient_verdict(fit, dims).c_str());
    }
    return;
  }
  const int nfree = map.nfree;
  if (nfree == 0) {
    out.both("Every parameter is fixed: there is no Hessian and no standard error.\n");
    par.covmat = expand_covariance(map, nr::Matrix());
    return;
  }
  std::string slots;
  for (int s = 1; s <= nfree; ++s)
    slots +=
        spf(" %d=%s", s, parameter_label(map.first[static_cast<std::size_t>(s)], dims).c_str());
  out.log.pf("The Hessian is computed over the %d free parameters:%s\n", nfree, slots.c_str());
  Fit qfit;
  Parameters& qp = qfit.params;
  qp.npar = nfree;
  qp.p = nr::vector(1, nfree);
  qp.delta = nr::vector(1, nfree);
  qp.covmat = nr::matrix(1, nfree, 1, nfree);
  reduce_parameters(map, &par.p[1], &qp.p[1]);
  reduce_parameters(map, &par.delta[1], &qp.delta[1]);
  const Objective free_func = free_objective(map, objective);
  fit.hessian = hesscov(qp.covmat, qp.p, nfree, qp.delta, ftolhess, free_func, out, print_verdict);
  verdict_over_parameters(map, &fit.hessian);
  for (int k = 1; k <= par.npar; ++k) {
    const int s = map.slot[static_cast<std::size_t>(k)];
    if (s != 0) par.delta[k] = qp.delta[s];
  }
  par.covmat = expand_covariance(map, qp.covmat);
  if (gradient) {
    fit.gradient = gradient_at_estimate(qfit, free_func);
    if (fit.gradient.largest >= 1)
      fit.gradient.largest = map.first[static_cast<std::size_t>(fit.gradient.largest)];
    out.both("%s", gradient_verdict(fit, dims).c_str());
  }
}

// The likelihood at the starting values, the maximisation (mle > 0), the
// Hessian (mle != 0) and the parameter report in the result parameter file.
// `fit` starts from the blocks as read and ends estimated. Nothing is
// estimated before the parameter blocks have been read. The likelihood runs
// on `options.threads` threads (0: the default count); the estimates table
// names the states by `options.state_names`.
Status estimation_step(const Settings& st, const FileNames& names, const Model& model,
                       const Survey& survey, const RunOptions& options, Workspace& work,
                       RunContext& ctx, OpenFiles& files, Fit& fit, EstimatesTable* estimates) {
  if (fit.params.npar <= 0 || fit.params.p.empty()) return Status::ok();
  Sink& out = ctx.out;
  File& ficres = files.ficres;
  const ModelDims& dims = model.dims;
  // The results do not depend on the number of threads.
  Likelihood lik = make_likelihood(survey, model.cov, dims, st.mle, options.threads);
  const Objective objective = [&lik, &work](const double* p1) { return func(lik, p1, work); };
  Parameters& par = fit.params;
  const ParameterMap& map = fit.map;
  const bool all_free = !constrains(map, par.npar);
  if (!all_free) {
    // The fit starts at the constrained point: fixed parameters at their
    // values, each shared group at its first label's value.
    nr::Vector q = nr::vector(1, map.nfree);
    reduce_parameters(map, &par.p[1], &q[1]);
    expand_parameters(map, &q[1], &par.p[1]);
    write_parameter_map(map, dims, out);
  }
  // The likelihood at the starting values (twice; "ilk" file).
  Status s = likelihood_at_start(lik, work, fit, out, [&](const Likelihood& l) {
    return write_contributions_file(names, l, files.fichtm, out);
  });
  if (!s.is_ok()) return s;
  // mle > 0: the maximisation ("pow" file).
  if (st.mle > 0) {
    if (options.optimizer == Optimizer::kBfgs) {
      // The same "pow" rows, one per BFGS iteration, under "# BFGS".
      IterationsFile pow(names, dims, out, "BFGS");
      GradientWork gw = make_gradient_work(lik);
      const ObjectiveWithGradient fg = [&lik, &work, &gw](const double* x1, double* g1) {
        return func_gradient(lik, x1, g1, work, gw);
      };
      s = mlikeli_bfgs(fit, st.ftol, fg, objective, ctx.start_time, ctx.curr_time, pow.hooks(),
                       out);
    } else {
      IterationsFile pow(names, dims, out);
      s = mlikeli(fit, st.ftol, objective, ctx.start_time, ctx.curr_time, pow.hooks(), out);
    }
    if (!s.is_ok()) return s;
    write_iterations_line(ficres, fit);
    // The ages of the interviews: those at which the logits were fitted.
    fit.implausible = implausible_values(par, dims, survey.agemin_obs, survey.agemax_obs);
    // A fixed parameter is where the user put it.
    std::erase_if(fit.implausible, [&map](const ImplausibleValue& v) {
      return parameter_role(map, v.k) == ParameterRole::kFixed;
    });
    out.notice("%s", implausible_verdict(fit.implausible, dims).c_str());
  }
  write_run_line(ficres, st);
  write_parameters(ficres, par.p, dims, out);
  // mle != 0: the Hessian and the covariance matrix.
  if (st.mle != 0) {
    hessian_step(fit, st.ftol, objective, dims, st.mle > 0, out);
  } else if (!all_free && !par.covmat.empty()) {
    // The covariance as read, but a fixed parameter has none.
    for (int k = 1; k <= par.npar; ++k)
      if (parameter_role(map, k) == ParameterRole::kFixed)
        for (int l = 1; l <= par.npar; ++l) par.covmat[k][l] = par.covmat[l][k] = 0.0;
  }
  write_scales(ficres, par.delta, dims, out);
  write_covariance(ficres, par.covmat, par.npar, st.mle == 1, out);
  set_information_criteria(fit, survey.imx);
  *estimates = estimates_table(fit, dims, model.cov.terms);
  write_fit_summary(fit, *estimates, dims, options.state_names, out);
  out.log.flush();
  s = write_estimates_csv(*estimates, options.state_names, out);
  if (s.is_ok()) s = write_covariance_csv(fit, dims, out);
  // csv/fit.csv is written once the derived tables are known (fit_table_step).
  fit.contributions = lik.ncontrib;
  fit.threads = lik.nthreads;
  return s;
}

// How well the fitted model reproduces the observed transitions by age band
// and origin: the table in the log, the total on the console, the tidy table.
// The table is kept in `g` for the summary page.
Status goodness_of_fit_step(const Model& model, const Survey& survey, const Fit& fit,
                            const std::vector<std::string>& state_names, GoodnessOfFit* g,
                            Sink& out) {
  *g = goodness_of_fit(survey, model.cov, model.dims, fit.params.p);
  write_goodness_of_fit(*g, out);
  return write_goodness_of_fit_csv(*g, state_names, out);
}

// How far the observed prevalence lies from the stable prevalence (kept in
// `derived`, its verdict in the log), then csv/fit.csv with the counts of
// the fit (no fit.csv when there were no parameters to fit) and csv/run.csv
// with the run's own facts.
Status fit_table_step(const Settings& st, const Model& model, const Fit& fit,
                      const RunOptions& options, const RunContext& ctx, Derived& derived,
                      Sink& out) {
  derived.prevalence_fit = largest_prevalence_difference(derived.period, derived.vpl);
  out.log.pf("%s",
             prevalence_difference_verdict(derived.prevalence_fit, model.cov, options.state_names)
                 .c_str());
  if (fit.params.npar <= 0 || fit.params.p.empty()) return Status::ok();
  const Status s = write_fit_csv(fit, st, derived.prevalence_fit.z, out);
  if (!s.is_ok()) return s;
  const RunRecord run{version_line(), ctx.start_time.sec, options_text(options), fit.threads,
                      now().sec - ctx.start_time.sec};
  return write_run_csv(run, out);
}

// The stable prevalence ("pl", kept in `pl` for its tidy table, written
// with the variances) and the h-step probabilities ("pij" and its tidy table).
Status stable_prevalence_step(const Settings& st, const FileNames& names, const Model& model,
                              const Parameters& params, const std::vector<std::string>& state_names,
                              Workspace& work, StablePrevalenceTable* pl, Sink& out) {
  const ModelDims& dims = model.dims;
  // The derived tables read p, delta and covmat over 1..npar.
  const int npar = dims.npar();
  if (npar < 1 || params.p.empty() || params.p.hi() < npar || params.delta.empty() ||
      params.delta.hi() < npar || params.covmat.empty() || params.covmat.rhi() < npar ||
      params.covmat.chi() < npar) {
    out.notice_con(
        "%s: the model needs %d parameters, scales and a %d x %d covariance matrix; the derived "
        "tables cannot be computed\n",
        names.optionfile.c_str(), npar, npar, npar);
    return Status::exit_prompt();
  }
  // Age ranges no table can step through give tables without rows.
  if (!age_range_usable(st.agemin, st.agemax) || !age_range_usable(st.bage, st.fage))
    out.notice(
        "%s: agemin=%g agemax=%g bage=%g fage=%g: an age outside -1000..1000 years, or not a "
        "number; the age tables get no rows\n",
        names.optionfile.c_str(), st.agemin, st.agemax, st.bage, st.fage);
  *pl = stable_prevalence(dims, model.cov, &params.p[1], st.agemin, st.agemax, work);
  Status s = write_stable_prevalence_file(names.fileres, *pl, model.cov, out);
  if (!s.is_ok()) return s;
  const HstepTable pij = hstep_probabilities(dims, model.cov, &params.p[1], st.bage, st.fage, work);
  s = write_hstep_probability_file(names.fileres, pij, model.cov, out);
  if (!s.is_ok()) return s;
  return write_hstep_probabilities_csv(pij, model.cov, state_names, out);
}

// The simulation intervals of --draws: the parameter vectors drawn around the
// estimates, every derived table recomputed for each (on --threads threads,
// else the machine's cores, at most 16), kept in `sim`; the console says
// how many were drawn, which parameters were held for lack of a
// variance, or why there are none (the log, a legacy file, only in the last
// case). Nothing without --draws or estimates.
void simulation_step(const RunOptions& options, const Settings& set, const Model& model,
                     const ObservedPrevalence& period, double dateintmean, const Fit& fit,
                     SimulationIntervals* sim, Sink& out) {
  if (options.draws <= 0 || !has_estimates(FittedModel{model.dims, model.cov, fit.params})) return;
  SimulationRequest req;
  req.draws = options.draws;
  req.seed = options.seed;
  const unsigned hw = std::thread::hardware_concurrency();
  req.threads = options.threads > 0 ? options.threads : std::clamp(static_cast<int>(hw), 1, 16);
  const DerivedInputs in{model.dims, model.cov, set, period, dateintmean};
  std::string why;
  *sim = simulation_intervals(in, fit.params, fit.map, req, &why);
  if (sim->draws == 0) {
    out.notice("Simulation intervals: none, %s\n", why.c_str());
    return;
  }
  out.con(
      "Simulation intervals: %d parameter vectors drawn (seed %llu) over the %d free "
      "parameters\n",
      sim->draws, static_cast<unsigned long long>(sim->seed), sim->nfree);
  for (const int k : sim->held)
    out.notice_con(
        "Simulation intervals: %s has no variance and is held at its estimate; the figures that "
        "depend on it have no simulation interval\n",
        parameter_label(k, model.dims).c_str());
}

// The summary page, in the parameter file's directory beside the legacy
// pages, from the records of the run.
Status summary_page_step(const Inputs& inputs, const RunOptions& options, const Model& model,
                         const Observed& observed, const Fit& fit, const Derived& derived,
                         const RunContext& ctx, Sink& out) {
  const Survey& survey = inputs.survey;
  SummaryData d;
  d.state_names = options.state_names;
  d.options = options_text(options);
  d.transitions = &observed.transitions;
  d.settings = &inputs.settings;
  d.names = &inputs.names;
  d.dims = &model.dims;
  d.cov = &model.cov;
  d.fit = &fit;
  d.estimates = &derived.estimates;
  d.version = version_line();
  d.date = ctx.startstamp;
  if (!d.date.empty() && d.date.back() == '\n') d.date.pop_back();
  d.individuals = survey.imx;
  d.age_min = survey.agemin_obs;
  d.age_max = survey.agemax_obs;
  d.delay_min = survey.jmin;
  d.delay_max = survey.jmax;
  d.delay_mean = survey.jmean;
  d.period = &derived.period;
  d.vpl = &derived.vpl;
  d.health = &derived.expectancies.health;
  d.total = &derived.expectancies.total;
  d.mortality = &derived.expectancies.mortality;
  d.sim = derived.sim.draws > 0 ? &derived.sim : nullptr;
  d.onestep = &derived.onestep;
  d.gof = &derived.gof;
  d.prevalence_fit = &derived.prevalence_fit;
  if (inputs.settings.prevforecast == 1) d.forecast = &derived.forecast;
  const std::string name = summary_page_name(inputs.names);
  return write_summary_page(ctx.report_dir.empty() ? name : ctx.report_dir + "/" + name, d, out);
}

}  // namespace

Status start_result_directory(FileNames& n, RunContext& ctx) {
  Sink& out = ctx.out;
  const SplitStatus split = split_names(n.pathtot, current_directory(), &n);
  out.con("pathtot=%s,\npath=%s,\noptionfile=%s \noptionfilext=%s \noptionfilefiname=%s\n",
          n.pathtot.c_str(), n.path.c_str(), n.optionfile.c_str(), n.optionfilext.c_str(),
          n.optionfilefiname.c_str());
  if (split != SplitStatus::kOk) {
    out.notice_con("%s", split_message(split, n.pathtot).c_str());
    return Status::exit_prompt();
  }
  // A failed change of directory is not reported: the files are then created
  // where the program runs.
  if (chdir(n.path.c_str()) != 0) {
  }
  // One run at a time writes a result set (see numeric/run_lock.h).
  {
    const std::string lock_name = "." + n.optionfilefiname + ".lock";
    std::string why;
    switch (take_run_lock(current_directory() + "/" + lock_name, &ctx.lock, &why)) {
      case LockResult::kTaken:
        break;
      case LockResult::kHeldByAnother:
        out.notice_con(
            "Another run is writing the results of %s (it holds the lock %s%s): this "
            "run stops\n",
            n.optionfile.c_str(), n.path.c_str(), lock_name.c_str());
        return Status::exit_prompt();
      case LockResult::kFailed:
        out.notice_con("Problem with the lock file %s\n", why.c_str());
        return Status::exit_prompt();
    }
  }
  int make_errno = 0;
  if (mkdir(n.optionfilefiname.c_str(), 0755) != 0) {
    make_errno = errno;
    out.notice_con("Problem creating directory or it already exists %s%s, err=%d\n", n.path.c_str(),
                   n.optionfilefiname.c_str(), make_errno);
  }
  if (const std::string why = result_directory_problem(n, make_errno); !why.empty()) {
    out.notice_con("%s", why.c_str());
    return Status::exit_prompt();
  }
  // A stopped run must not leave the manifest of an earlier one, which would
  // present the files this run replaced as that run's.
  ctx.manifest = current_directory() + "/" + n.optionfilefiname + "/" + kManifestName;
  ctx.manifest_slot = remove_on_interrupt(ctx.manifest);
  // Nor may a killed run (SIGKILL runs no handler): the earlier manifest goes
  // before the first result file is replaced, and the new one is written last.
  if (unlink(ctx.manifest.c_str()) != 0 && errno != ENOENT)
    out.notice_con("Problem removing the earlier manifest %s: %s\n", ctx.manifest.c_str(),
                   std::strerror(errno));
  out.log = File(n.filelog, "w", kLogMissingToken);
  File& log = out.log;
  if (!log.is_open()) {
    out.notice_con("Problem with logfile %s\n", n.filelog.c_str());
    return Status::exit_prompt();
  }
  // The log is read while the run goes on, as ".NAME.partial" (see File), and
  // becomes NAME at every end of the run, a failed or stopped one included,
  // so that it always says why the run ended.
  log.keep_on_interrupt();
  log.pf("Log filename:%s\n", n.filelog.c_str());
  log.pf("\n%s\n%s", kVersion, kFullVersion);
  log.pf("\nEnter the parameter file name: ");
  log.pf("pathtot=%s\n path=%s \n optionfile=%s\n optionfilext=%s\n optionfilefiname=%s\n",
         n.pathtot.c_str(), n.path.c_str(), n.optionfile.c_str(), n.optionfilext.c_str(),
         n.optionfilefiname.c_str());
  out.con("Localtime (at start):%s", ctx.startstamp.c_str());
  log.pf("Localtime (at start): %s", ctx.startstamp.c_str());
  log.flush();
  return Status::ok();
}

namespace {

// The run from the banner to the final menu; returns the exit status.
// Every result file is written under a temporary name; those a failed step
// leaves open are removed with the records that hold them when this returns.
int run_steps(RunOptions& options, RunContext& ctx) {
  Sink& out = ctx.out;
  Inputs inputs;
  Settings& set = inputs.settings;
  FileNames& names = inputs.names;
  Survey& survey = inputs.survey;
  Model model;
  OpenFiles files;

  // ---- Start-up: the clock, the banner, the names, the log ----
  ctx.start_time = now();
  ctx.curr_time = ctx.start_time;
  ctx.startstamp = date_text(ctx.start_time.sec);
  out.con("\n%s\n%s", kVersion, kFullVersion);
  if (!parameter_file_name(options, ctx, &names.pathtot)) return kExitPromptStatus;
  MOVRA_STEP(start_result_directory(names, ctx));

  // ---- Read: the parameter file, then the data ----
  MOVRA_STEP(open_parameter_file(names, files.parfile, files.ficparo, out));
  MOVRA_STEP(read_parameter_header(files.parfile, files.ficparo, out, set));
  const bool states_given = !options.state_names.empty();
  MOVRA_STEP(resolve_state_names(options, set.nlstate, set.ndeath, out));
  count_model_terms(set, model.cov.terms);
  model.dims = model_dims(set, model.cov);
  ParameterMap parameter_map;
  MOVRA_STEP(parameter_map_step(options.parameters, model.dims, &parameter_map, out));
  // The state names of the tidy tables: --states, else 1, 2, ...
  const std::vector<std::string>& state_names = options.state_names;
  // mle = -1: the template of the numeric blocks, then the run ends.
  if (set.mle == -1) MOVRA_STEP(write_template(set, model.cov, names, files.ficparo, out));
  MOVRA_STEP(read_parameter_blocks(set, model.dims.ncovmodel, files.parfile, files.ficparo, out,
                                   inputs.params));
  MOVRA_STEP(create_result_parameter_file(names, files.ficres, out));
  MOVRA_STEP(read_data_file(set, &survey, out));

  // ---- Code: the model terms, the survey's recodings, the covariates ----
  MOVRA_STEP(parse_model(set, model.cov, out));
  MOVRA_STEP(fill_product_columns(set, model.cov.terms, &survey, out));
  recode_unknown_dates(set, &survey, out);
  MOVRA_STEP(compute_ages_and_check(set, &survey, out));
  MOVRA_STEP(concatwav(set, &survey, out));
  recode_deaths_without_year(set, &survey);
  MOVRA_STEP(code_covariates(set, survey, model.cov.terms, &model.cov.coding, out));
  Workspace work = make_workspace(model.dims);

  // ---- The report pages, then the result directory ----
  ctx.report_dir = current_directory();
  MOVRA_STEP(open_gnuplot_file(files.ficgp, names, out));
  MOVRA_STEP(open_html_report(files.fichtm, files.fichtmcov, names, set, ctx.startstamp, out));
  // The result directory becomes the working directory.
  if (chdir(names.optionfilefiname.c_str()) != 0) {
  }

  // ---- Observe: the frequency summary ("p" file) ----
  Observed observed;
  MOVRA_STEP(observed_prevalence_step(set, names, model.cov, state_names, survey, &observed, out));
  write_observation_summary(files.fichtm, survey.imx, survey.agemin_obs, survey.agemax_obs,
                            survey.jmin, survey.jmax, survey.jmean);
  // What the data can identify, before anything is fitted (after the
  // frequency summary, whose first console line continues the delay line).
  IdentificationOptions identification_options;
  identification_options.allow_unidentified = options.allow_unidentified;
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
    MOVRA_STEP(goodness_of_fit_step(model, survey, fit, options.state_names, &derived.gof, out));
  // The trailing lines of the parameter file, echoed after the fit.
  MOVRA_STEP(read_trailing_lines(files.parfile, files.ficparo, files.ficres, out, set));
  // The names block after them; --states overrides its states=.
  MOVRA_STEP(read_run_labels(files.parfile, {set.nlstate + set.ndeath, set.ncovcol}, out,
                             &inputs.labels));
  if (!states_given && !inputs.labels.states.empty()) options.state_names = inputs.labels.states;
  close_parameter_file(files.parfile);
  // The gnuplot commands, run from the pages' directory (absolute, so that
  // its cd holds wherever gnuplot is started), and the result lists.
  printinggnuplot(files.ficgp, names, set, model.cov,
                  replace_back_to_slash(names.path.starts_with('/') ? names.path : ctx.report_dir),
                  params.p);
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
  MOVRA_STEP(write_onestep_probabilities_csv(derived.onestep, model.cov, state_names, out, sim));
  const FittedModel fitted{model.dims, model.cov, params};
  if (set.prevforecast == 1)
    MOVRA_STEP(forecast_step(set, names, fitted, period, observed.dateintmean, out, state_names,
                             &derived.forecast, sim));
  MOVRA_STEP(expectancy_step(set, names, fitted, period, files.ficgp, files.fichtm, out,
                             VarianceSum::kFactorised, state_names, &derived.expectancies, sim));
  write_expectancy_summary(derived.expectancies.health, model.cov, state_names, sim, out);
  derived.vpl = stable_prevalence_variance(params, model.dims, model.cov, set.bage, set.fage, work);
  MOVRA_STEP(write_stable_prevalence_variance_file(names.fileres, derived.vpl, model.cov, out));
  MOVRA_STEP(write_stable_prevalence_csv(pl, derived.vpl, model.cov, state_names, out, sim));
  MOVRA_STEP(fit_table_step(set, model, fit, options, ctx, derived, out));

  // ---- The summary page, beside the legacy pages ----
  MOVRA_STEP(summary_page_step(inputs, options, model, observed, fit, derived, ctx, out));

  // ---- End of run: counters, times, graphs, menu ----
  ExternalPrograms programs;
  programs.start_gnuplot = options.graphs;
  const int rc = end_of_run(ctx, names, {survey.nberr, survey.nbwarn},
                            {files.fichtm, files.fichtmcov, files.ficgp}, programs);
  // Every table is written, but from a covariance that is not valid: the
  // status says so (the summary, the report and the log say which).
  return rc == 0 && !covariance_valid(fit.hessian) ? kInvalidCovarianceExitStatus : rc;
}

}  // namespace

int end_on_fatal(const std::string& message, Sink& out) {
  std::fflush(out.console);
  std::fprintf(stderr, "ERREUR ...\n%s\n", message.c_str());
  std::fflush(stderr);
  out.log.pf("ERREUR ...\n%s\n", message.c_str());
  out.log.flush();
  return kFatalExitStatus;
}

int run_main(RunOptions options, std::FILE* in, std::FILE* console) {
  RunContext ctx;
  ctx.in = in;
  ctx.out.quiet = options.quiet;
  ctx.batch = options.batch;
  ctx.out.console = console;
  int rc = 0;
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
