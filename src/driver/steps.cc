#include "driver/steps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "base/partial_files.h"
#include "base/run_lock.h"
#include "base/textio.h"
#include "config/model_formula.h"
#include "config/run_labels.h"
#include "config/template.h"
#include "data/fingerprint.h"
#include "driver/prompt.h"
#include "indicators/age_range.h"
#include "indicators/gof_bootstrap.h"
#include "indicators/goodness_of_fit.h"
#include "indicators/observed_prevalence.h"
#include "indicators/prevalence_fit.h"
#include "indicators/stable_prevalence.h"
#include "model/estimation.h"
#include "model/fit_hessian.h"
#include "model/likelihood.h"
#include "model/likelihood_gradient.h"
#include "model/parameter_map.h"
#include "numeric/parallel_for.h"
#include "report/fit_report.h"
#include "report/goodness_of_fit_report.h"
#include "report/html_report.h"
#include "report/prevalence_files.h"
#include "report/run_manifest.h"
#include "report/stable_prevalence_files.h"
#include "report/summary_page.h"
#include "report/tidy_tables.h"
#include "report/transition_report.h"

namespace movra {
namespace {

// The fixed and the shared parameters of `map`, one line each on the
// console and in the log; nothing for a list that is empty.
void write_parameter_map(const ParameterMap& map, const ModelDims& dims, Sink& out) {
  if (const std::string f = forbidden_moves_text(dims); !f.empty())
    out.progress_and_log("Forbidden moves (probability 0 at every age, no parameters): %s\n",
                         f.c_str());
  if (const std::string f = fixed_parameters_text(map, dims); !f.empty())
    out.progress_and_log("Fixed parameters (held at these values, not estimated): %s\n", f.c_str());
  if (const std::string e = shared_parameters_text(map, dims); !e.empty())
    out.progress_and_log("Shared parameters (one estimate for each group): %s\n", e.c_str());
}

// The forbidden moves: those of --forbid, of the forbid= line and the
// parameter lines read as missing values (a result parameter file's), each
// checked against the model; marked in model.dims, then the map of the free
// parameters built again over them. `moves` gets the union, in the order
// given. A structure that leaves a live state no way out ends the run.
Status forbidden_moves_step(const std::vector<std::pair<int, int>>& requested,
                            const RunLabels& labels, const Parameters& params,
                            const ParameterRequests& req, ModelDims* dims, ParameterMap* map,
                            std::vector<std::pair<int, int>>* moves, Sink& out) {
  const int ns = dims->nstates();
  const auto add = [moves](int i, int j) {
    if (std::find(moves->begin(), moves->end(), std::pair{i, j}) == moves->end())
      moves->emplace_back(i, j);
  };
  moves->clear();
  const auto check = [&](const std::vector<std::pair<int, int>>& list, const char* from) {
    for (const auto& [i, j] : list) {
      if (i > dims->nlstate || j > ns) {
        out.alert_and_log(
            "%s %d-%d: only a move from a live state (1 to %d) to another state (1 to %d) can be "
            "forbidden\n",
            from, i, j, dims->nlstate, ns);
        return false;
      }
      add(i, j);
    }
    return true;
  };
  if (!check(requested, "--forbid") || !check(labels.forbidden, "forbid="))
    return Status::exit_prompt();
  // A parameter line of missing values.
  for (int i = 1; i <= dims->nlstate; ++i)
    for (int j = 1; j <= ns; ++j)
      if (j != i && params.npar == dims->npar() &&
          std::isnan(params.p[param_index(i, j, 1, ns, dims->ncovmodel)]))
        add(i, j);
  if (moves->empty()) return Status::ok();
  ModelDims d = *dims;
  for (const auto& [i, j] : *moves) forbid_move(d, i, j);
  for (int i = 1; i <= d.nlstate; ++i) {
    bool way_out = false;
    for (int j = 1; j <= ns; ++j) way_out = way_out || (j != i && !d.forbidden(i, j));
    if (!way_out) {
      out.alert_and_log(
          "The forbidden moves %s leave state %d no way out (every move from it is forbidden): "
          "allow one of them, or remove the state\n",
          forbidden_moves_text(d).c_str(), i);
      return Status::exit_prompt();
    }
  }
  *dims = d;
  return parameter_map_step(req, *dims, map, out);
}

}  // namespace

std::string current_directory() {
  std::string buf(4096, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return buf.c_str();
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
}

bool parameter_file_name(const RunOptions& options, RunContext& ctx, std::string* name) {
  if (options.parameter_file) {
    *name = *options.parameter_file;
    return true;
  }
  ctx.out.alert("\nEnter the parameter file name: ");
  std::fflush(ctx.out.console);
  const std::optional<std::string> w = read_word(ctx.in);
  if (!w) {
    ctx.out.alert("\nNo parameter file name was given (end of input).\n");
    return false;
  }
  *name = *w;
  return true;
}

Status parameter_map_step(const ParameterRequests& req, const ModelDims& dims, ParameterMap* map,
                          Sink& out) {
  *map = identity_parameter_map(dims.npar());
  std::string err;
  if (build_parameter_map(req, dims, map, &err)) return Status::ok();
  out.alert_and_log("%s\n", err.c_str());
  return Status::exit_prompt();
}

Status enter_result_directory(const FileNames& names, Sink& out) {
  if (chdir(names.optionfilefiname.c_str()) == 0) return Status::ok();
  out.alert_and_log("Cannot enter the result directory %s: %s\n", names.optionfilefiname.c_str(),
                    std::strerror(errno));
  return Status::exit_prompt();
}

Status build_model(const Settings& s, const RunLabels& labels, Model* model, Sink& out) {
  Status st = count_model_terms(s, labels, model->cov.terms, out);
  if (!st.is_ok()) return st;
  model->dims = model_dims(s, model->cov);
  st = parse_model(s, labels, model->cov, out);
  // The names travel with the model terms to every modern output (tidy
  // tables, summary of the fit, summary page).
  model->cov.terms.labels = labels;
  return st;
}

Status read_parameter_file(RunOptions& options, const FileNames& names, OpenFiles& files,
                           Inputs& inputs, Model& model, ParameterMap* map, Sink& out) {
  Settings& s = inputs.settings;
  Status st = open_parameter_file(names, files.parfile, files.ficparo, out);
  if (st.is_ok()) st = read_parameter_header(files.parfile, files.ficparo, out, s);
  const bool states_given = !options.state_names.empty();
  if (st.is_ok()) st = resolve_state_names(options, s.nlstate, s.ndeath, out);
  // The names block, read ahead (and again after the trailing lines): its
  // factors set the number of parameters of every line of the blocks, its
  // states= the names of the states from the start, unless --states.
  if (st.is_ok())
    st = read_run_labels_ahead(files.parfile, {s.nlstate + s.ndeath, s.ncovcol}, out,
                               &inputs.labels);
  if (st.is_ok() && !states_given && !inputs.labels.states.empty())
    options.state_names = inputs.labels.states;
  if (st.is_ok()) st = build_model(s, inputs.labels, &model, out);
  if (st.is_ok()) st = parameter_map_step(options.parameters, model.dims, map, out);
  // mle = -1: the template of the numeric blocks, then the run ends.
  if (st.is_ok() && s.mle == -1) st = write_template(s, model.cov, names, files.ficparo, out);
  if (st.is_ok())
    st = read_parameter_blocks(s, model.dims.ncovmodel, files.parfile, files.ficparo, out,
                               inputs.params);
  std::vector<std::pair<int, int>> forbidden;
  if (st.is_ok())
    st = forbidden_moves_step(options.parameters.forbidden, inputs.labels, inputs.params,
                              options.parameters, &model.dims, map, &forbidden, out);
  if (st.is_ok()) forbid_parameters(*map, inputs.params);
  // The trailing lines are read now and echoed after the fit, where the
  // console, the log and the result files show them.
  if (st.is_ok()) st = read_trailing_lines(files.parfile, out, s, &inputs.trailing);
  // The names block after them; --states overrides its states=.
  if (st.is_ok())
    st = read_run_labels(files.parfile, {s.nlstate + s.ndeath, s.ncovcol}, out, &inputs.labels);
  // The result parameter file carries every forbidden move in its block.
  inputs.labels.forbidden = forbidden;
  if (st.is_ok() && !states_given && !inputs.labels.states.empty())
    options.state_names = inputs.labels.states;
  close_parameter_file(files.parfile);
  return st;
}

Status observed_age_range(const Settings& s, const Survey& survey, AgeClasses* ages, Sink& out) {
  if (age_class(survey.agemin_obs, &ages->a0) && age_class(survey.agemax_obs, &ages->a1) &&
      ages->a0 <= ages->a1)
    return Status::ok();
  out.alert_and_log(
      "%s: no usable age at interview in the data, so no prevalence can be computed\n",
      s.datafile.c_str());
  return Status::exit_prompt();
}

Status observed_prevalence_step(const Settings& s, const FileNames& names, const CovTables& cov,
                                const std::vector<std::string>& state_names, const Survey& survey,
                                const AgeClasses& ages, Observed* observed, Sink& out) {
  FreqSummaryArgs a;
  a.a0 = ages.a0;
  a.a1 = ages.a1;
  a.nlstate = s.nlstate;
  a.ndeath = s.ndeath;
  a.firstpass = s.firstpass;
  a.lastpass = s.lastpass;
  const FrequencySummary fs = freqsummary(a, survey, cov);
  observed->dateintmean = fs.dateintmean;
  const Status st = write_prevalence_file(names.fileres, fs, cov, out);
  if (!st.is_ok()) return st;
  return write_observed_prevalence_csv(fs, cov, state_names, out);
}

Status observed_transitions_step(const Settings& st, const Model& model, const Survey& survey,
                                 const IdentificationOptions& options, const ParameterMap& map,
                                 const std::vector<std::string>& state_names, Observed& observed,
                                 Sink& out) {
  observed.transitions = observed_transitions(survey, model.cov, model.dims);
  const ObservedTransitions& obs = observed.transitions;
  write_observed_transitions(obs, model.cov, out);
  const Status s = write_transitions_csv(obs, model.cov, state_names, out);
  if (!s.is_ok()) return s;
  if (const std::string f = forbidden_moves_text(model.dims); !f.empty()) {
    // The intervals the restricted chain cannot make would have a
    // likelihood of 0.
    const std::vector<ImpossibleInterval> bad = impossible_intervals(survey, model.dims, st.mle);
    if (!bad.empty()) {
      const std::size_t shown = std::min<std::size_t>(bad.size(), 20);
      for (std::size_t k = 0; k < shown; ++k) {
        const ImpossibleInterval& b = bad[k];
        out.alert_and_log(
            "Impossible interval: individual %ld (data line %d), waves %d to %d, from state %d to "
            "%d in %d step(s) of %d months: %s\n",
            b.id, b.individual, b.wave1, b.wave2, b.s1, b.s2, b.steps, model.dims.stepm,
            b.fewest < 0 ? "the allowed moves never lead there"
                         : spf("the allowed moves need at least %d steps", b.fewest).c_str());
      }
      if (bad.size() > shown)
        out.alert_and_log("... and %zu more impossible intervals\n", bad.size() - shown);
      out.alert_and_log(
          "The forbidden moves %s make %zu observed interval(s) impossible: allow a move they "
          "forbid, take a shorter step (stepm) so that the intervals have more steps, or check "
          "the data. The run stops before the fit.\n",
          f.c_str(), bad.size());
      return Status::exit_prompt();
    }
  }
  if (st.mle <= 0) return Status::ok();
  std::vector<IdentificationFinding> findings = identification(obs);
  // A forbidden move is absent from the model, not unidentified.
  std::erase_if(findings,
                [&](const IdentificationFinding& f) { return model.dims.forbidden(f.i, f.j); });
  // A fixed parameter needs no data: a finding whose parameters are all
  // fixed is none.
  std::erase_if(findings, [&](const IdentificationFinding& f) {
    return f.issue != IdentificationIssue::kFewEvents && !f.labels.empty() &&
           std::all_of(f.labels.begin(), f.labels.end(),
                       [&](const std::string& l) { return label_fixed(map, model.dims, l); });
  });
  return report_identification(findings, model.dims.ncovmodel, options, model.cov.terms.labels,
                               out);
}

Status estimation_step(const Settings& st, const FileNames& names, const Model& model,
                       const Survey& survey, const RunOptions& options, Workspace& work,
                       RunContext& ctx, OpenFiles& files, Fit& fit, EstimatesTable* estimates) {
  if (fit.params.npar <= 0 || fit.params.p.empty()) return Status::ok();
  Sink& out = ctx.out;
  File& ficres = files.ficres;
  const ModelDims& dims = model.dims;
  // The results do not depend on the number of threads. BFGS reads the
  // step table on the month grid with func summed by group (the same -2 log
  // L up to its last bits); Powell keeps the table keyed on the bits of the
  // ages, whose sums are those of the step-by-step computation, so that its
  // path and every legacy byte stay as they were.
  const bool bfgs = options.optimizer == Optimizer::kBfgs;
  Likelihood lik = make_likelihood(survey, model.cov, dims, st.mle, options.threads,
                                   bfgs ? StepMethod::kMonthGrid : StepMethod::kTable);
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
  // The analytic gradient of func, for BFGS and its Hessian.
  GradientWork gw;
  if (bfgs) gw = make_gradient_work(lik);
  const ObjectiveWithGradient fg = [&lik, &work, &gw](const double* x1, double* g1) {
    return func_gradient(lik, x1, g1, work, gw);
  };
  // mle > 0: the maximisation ("pow" file).
  if (st.mle > 0) {
    if (bfgs) {
      // The same "pow" rows, one per BFGS iteration, under "# BFGS".
      IterationsFile pow(names, dims, out, "BFGS");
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
      const ParameterRole r = parameter_role(map, v.k);
      return r == ParameterRole::kFixed || r == ParameterRole::kForbidden;
    });
    out.alert_and_log("%s", implausible_verdict(fit.implausible, dims).c_str());
  }
  write_run_line(ficres, st);
  write_parameters(ficres, par.p, dims, out);
  // mle != 0: the Hessian and the covariance matrix.
  if (st.mle != 0) {
    hessian_step(fit, st.ftol, objective, dims, st.mle > 0, out, bfgs ? &fg : nullptr);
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

Status goodness_of_fit_step(const Settings& st, const Model& model, const Survey& survey,
                            const Fit& fit, const RunOptions& options, GoodnessOfFit* g,
                            Sink& out) {
  const int npar = fit.params.npar;
  *g = goodness_of_fit(survey, model.cov, model.dims, fit.params.p, st.ncovcol, st.mle,
                       estimated_parameter_count(fit.map, npar), parallel_threads(options.threads));
  GofBootstrapSetup boot;
  boot.replicates = options.gof_replicates;
  boot.seed = options.seed;
  boot.mle = st.mle;
  // The refit needs the covariance of a positive-definite Hessian.
  if (fit.hessian.computed && standard_errors_valid(fit.hessian) && !fit.params.covmat.empty())
    boot.covariance = &fit.params.covmat;
  // The threads asked for, else the likelihood's rule on the estimated work
  // of all the replicates: each steps through every interval about three
  // times (the simulation, the gradient of the refit, the expected numbers).
  long long steps = 0;
  for (const GofInterval& v : g->design.intervals) steps += v.dh;
  boot.threads =
      options.threads > 0
          ? options.threads
          : default_likelihood_threads(3 * kNsPerDirectStep * steps * std::max(1, boot.replicates));
  if (g->design.intervals.empty()) {
    out.alert_and_log("Goodness of fit: no interval between two usable waves to test\n");
    return Status::ok();
  }
  gof_bootstrap(*g, survey, model.cov, model.dims, fit.params.p, boot);
  write_goodness_of_fit(*g, out);
  return write_goodness_of_fit_csv(*g, model.cov.terms.labels, options.state_names, out);
}

Status fit_table_step(const Settings& st, const Model& model, const Survey& survey, const Fit& fit,
                      const RunOptions& options, const RunContext& ctx, Derived& derived,
                      Sink& out) {
  derived.prevalence_fit = largest_prevalence_difference(derived.period, derived.vpl);
  out.log.pf("%s",
             prevalence_difference_verdict(derived.prevalence_fit, model.cov, options.state_names)
                 .c_str());
  if (fit.params.npar <= 0 || fit.params.p.empty()) return Status::ok();
  FitCounts counts;
  counts.prevalence_max_z = derived.prevalence_fit.z;
  counts.data_fingerprint = fingerprint_text(survey_fingerprint(survey, st.ncovcol));
  if (!derived.gof.design.intervals.empty()) {
    counts.gof_statistic = derived.gof.test.statistic;
    counts.gof_df = derived.gof.df;
    counts.gof_p = derived.gof.p;
  }
  const Status s = write_fit_csv(fit, counts, st, out);
  if (!s.is_ok()) return s;
  const RunRecord run{version_line(), ctx.start_time.sec, options_text(options), fit.threads,
                      now().sec - ctx.start_time.sec};
  return write_run_csv(run, out);
}

Status stable_prevalence_step(const Settings& st, const FileNames& names, const Model& model,
                              const Parameters& params, const std::vector<std::string>& state_names,
                              Workspace& work, StablePrevalenceTable* pl, Sink& out) {
  const ModelDims& dims = model.dims;
  // The derived tables read p, delta and covmat over 1..npar.
  const int npar = dims.npar();
  if (npar < 1 || params.p.empty() || params.p.hi() < npar || params.delta.empty() ||
      params.delta.hi() < npar || params.covmat.empty() || params.covmat.rhi() < npar ||
      params.covmat.chi() < npar) {
    out.alert(
        "%s: the model needs %d parameters, scales and a %d x %d covariance matrix; the derived "
        "tables cannot be computed\n",
        names.optionfile.c_str(), npar, npar, npar);
    return Status::exit_prompt();
  }
  // Age ranges no table can step through give tables without rows.
  if (!age_range_usable(st.agemin, st.agemax) || !age_range_usable(st.bage, st.fage))
    out.alert_and_log(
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
    out.alert_and_log("Simulation intervals: none, %s\n", why.c_str());
    return;
  }
  out.progress(
      "Simulation intervals: %d parameter vectors drawn (seed %llu) over the %d free "
      "parameters\n",
      sim->draws, static_cast<unsigned long long>(sim->seed), sim->nfree);
  for (const int k : sim->held)
    out.alert(
        "Simulation intervals: %s has no variance and is held at its estimate; the figures that "
        "depend on it have no simulation interval\n",
        parameter_label(k, model.dims).c_str());
}

Status summary_page_step(const Inputs& inputs, const RunOptions& options, const Model& model,
                         const Observed& observed, const Fit& fit, const Derived& derived,
                         const RunContext& ctx, Sink& out) {
  SummaryData d(inputs, model, observed, fit, derived);
  d.version = version_line();
  d.options = options_text(options);
  d.date = ctx.startstamp;
  if (!d.date.empty() && d.date.back() == '\n') d.date.pop_back();
  d.state_names = options.state_names;
  d.report_ages = options.report_ages;
  const std::string name = summary_page_name(inputs.names);
  return write_summary_page(ctx.report_dir.empty() ? name : ctx.report_dir + "/" + name, d, out);
}

Status start_result_directory(FileNames& n, RunContext& ctx) {
  Sink& out = ctx.out;
  const SplitStatus split = split_names(n.pathtot, current_directory(), &n);
  out.progress("pathtot=%s,\npath=%s,\noptionfile=%s \noptionfilext=%s \noptionfilefiname=%s\n",
               n.pathtot.c_str(), n.path.c_str(), n.optionfile.c_str(), n.optionfilext.c_str(),
               n.optionfilefiname.c_str());
  if (split != SplitStatus::kOk) {
    out.alert("%s", split_message(split, n.pathtot).c_str());
    return Status::exit_prompt();
  }
  // Every name of the run is relative to the parameter file's directory.
  if (chdir(n.path.c_str()) != 0) {
    out.alert("Cannot enter the directory %s of the parameter file: %s\n", n.path.c_str(),
              std::strerror(errno));
    return Status::exit_prompt();
  }
  // One run at a time writes a result set (see base/run_lock.h).
  {
    const std::string lock_name = "." + n.optionfilefiname + ".lock";
    std::string why;
    switch (take_run_lock(current_directory() + "/" + lock_name, &ctx.lock, &why)) {
      case LockResult::kTaken:
        break;
      case LockResult::kHeldByAnother:
        out.alert(
            "Another run is writing the results of %s (it holds the lock %s%s): this "
            "run stops\n",
            n.optionfile.c_str(), n.path.c_str(), lock_name.c_str());
        return Status::exit_prompt();
      case LockResult::kFailed:
        out.alert("Problem with the lock file %s\n", why.c_str());
        return Status::exit_prompt();
    }
  }
  int make_errno = 0;
  if (mkdir(n.optionfilefiname.c_str(), 0755) != 0) {
    make_errno = errno;
    out.alert("Problem creating directory or it already exists %s%s, err=%d\n", n.path.c_str(),
              n.optionfilefiname.c_str(), make_errno);
  }
  if (const std::string why = result_directory_problem(n, make_errno); !why.empty()) {
    out.alert("%s", why.c_str());
    return Status::exit_prompt();
  }
  // A stopped run must not leave the manifest of an earlier one, which would
  // present the files this run replaced as that run's.
  ctx.manifest = current_directory() + "/" + n.optionfilefiname + "/" + kManifestName;
  ctx.manifest_slot = remove_on_interrupt(ctx.manifest);
  // Nor may a killed run (SIGKILL runs no handler): the earlier manifest goes
  // before the first result file is replaced, and the new one is written last.
  if (unlink(ctx.manifest.c_str()) != 0 && errno != ENOENT)
    out.alert("Problem removing the earlier manifest %s: %s\n", ctx.manifest.c_str(),
              std::strerror(errno));
  out.log = File(n.filelog, "w", kLogMissingToken);
  File& log = out.log;
  if (!log.is_open()) {
    out.alert("Problem with logfile %s\n", n.filelog.c_str());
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
  out.progress("Localtime (at start):%s", ctx.startstamp.c_str());
  log.pf("Localtime (at start): %s", ctx.startstamp.c_str());
  log.flush();
  return Status::ok();
}

}  // namespace movra
