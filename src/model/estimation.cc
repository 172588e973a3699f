/*
 * Runs the maximum likelihood fit and puts its outcome into words. likelihood_at_start evaluates
 * the starting point and stops a run that cannot be maximised from there; mlikeli (Powell) or
 * mlikeli_bfgs then minimises -2 log L, over the free parameters alone when some are fixed or
 * shared, and both finish in report_minimum. Fit is the shared record: the minimisers fill in its
 * stop reason, counts and tolerances, and the verdict functions only read them, so they have to be
 * called afterwards. The remaining functions compute information criteria, the gradient at the
 * estimate, parameter labels and warnings about the Hessian or implausible values.
 */
#include "model/estimation.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace movra {
namespace {

// The argument head is itself the printf format, so its conversions must take a double, a long and
// a double, in that order.
void print_likeli(const char* head, double fretone, const Likelihood& lik, const nr::Vector& p,
                  int npar, Sink& out) {
  out.progress(head, fretone, lik.ipmx, lik.sw);
  for (int k = 1; k <= npar; ++k) out.progress(" %d %8.5f", k, p[k]);
  out.progress("\n");
}

// Reports a likelihood that is not finite: the first contribution whose log
// is not finite, or, when every contribution is finite, the totals.
void report_nonfinite(const Likelihood& lik, Evaluator ev, double value, bool fatal, Sink& out) {
  // The flag fatal changes only the wording and the closing sentence; ending the run is left to
  // the caller.
  const char* what = fatal ? "Error" : "Warning";
  out.alert_and_log(
      "\n%s: the likelihood is not finite at the starting values (-2 log likelihood = %f).\n", what,
      value);
  const Survey& d = *lik.data;
  const BadContribution bad = first_nonfinite(lik);
  if (bad.found) {
    const int i = bad.i, mi = bad.mi;
    // Interval mi runs between two entries of mw, which give the wave numbers used to index the
    // statuses in s.
    const int a = d.mw[mi][i], b = d.mw[mi + 1][i];
    out.alert_and_log(
        "  First contribution concerned: individual %ld at line %d, interval %d from wave %d "
        "to wave %d, status %d to %d over %d step(s) of %d month(s): P=%g, Q=%g, log "
        "contribution %f.\n",
        d.num[i], i, mi, a, b, d.s[a][i], d.s[b][i], interval_steps(lik, ev, mi, i), lik.dims.stepm,
        lik.pout[bad.slot], lik.qout[bad.slot], lik.lambda[bad.slot]);
    out.alert_and_log(
        "  A probability of 0 (or a non-positive difference) has no logarithm: change the "
        "starting values of the parameters or check the data of this individual.\n");
  } else if (lik.ncontrib == 0) {
    out.alert_and_log("  No individual has two usable waves: there is nothing to estimate from.\n");
  } else {
    // A person with n usable waves contributes n - 1 intervals, each with the same weight: 4 waves
    // at weight 1.5 add 4.5.
    double w = 0;
    for (int i = 1; i <= d.imx; ++i)
      if (d.wav[i] > 1) w += (d.wav[i] - 1) * d.weight[i];
    out.alert_and_log("  Every contribution is finite; the sum of the weights is %f.\n", w);
  }
  if (!fatal) out.alert_and_log("  The run goes on with the parameters as given.\n");
  out.log.flush();
}

// Records -2 log L at the minimum, fmin, as the fit's value. One that is not
// finite is refused: reported with the verdict, and the run ends through the
// exit prompt. Otherwise the "#Number of iterations" lines and the
// convergence verdict.
Status report_minimum(Fit& fit, double fmin, Sink& out) {
  // Stored before the test, so the fit keeps the value even when it is refused.
  fit.m2logl = fmin;
  if (!std::isfinite(fmin)) {
    // Must be set before convergence_verdict is called, since the verdict picks its sentence from
    // fit.stop. It replaces whatever stop reason the minimiser had recorded.
    fit.stop = MinimiserStop::kNotFinite;
    out.alert_and_log(
        "\nError: after %d iterations the -2 log likelihood is not finite (%f): the "
        "maximisation failed and its result is not reported. Change the starting values of "
        "the parameters.\n",
        fit.iterations, fmin);
    out.alert_and_log("%s", convergence_verdict(fit).c_str());
    out.log.flush();
    return Status::exit_prompt();
  }
  out.progress("\n#Number of iterations = %d, -2 Log likelihood = %.12f\n", fit.iterations, fmin);
  out.log.pf("\n#Number of iterations = %d, -2 Log likelihood = %.12f \n", fit.iterations, fmin);
  out.progress_and_log("%s", convergence_verdict(fit).c_str());
  return Status::ok();
}

}  // namespace

Status likelihood_at_start(Likelihood& lik, Workspace& work, Fit& fit, Sink& out,
                           const ContributionsWriter& write_contributions) {
  const nr::Vector& p = fit.params.p;
  const int npar = fit.params.npar;
  // With mle equal to 0 a value that is not finite is only a warning and the run continues with
  // the parameters as given; otherwise it ends the run here, before any minimiser starts.
  const bool fatal = lik.mle != 0;
  lik.globpr = 0;
  double fretone = funcone(lik, &p[1], work);
  print_likeli("First Likeli=%12.6f ipmx=%ld sw=%12.6f", fretone, lik, p, npar, out);
  if (!std::isfinite(fretone)) {
    report_nonfinite(lik, Evaluator::kFuncone, fretone, fatal, out);
    if (fatal) return Status::exit_prompt();
  } else if (fatal) {
    // The objective that the minimiser and the Hessian use.
    const double f0 = func(lik, &p[1], work);
    // funcone and func are separate evaluations, so a finite value from the first does not settle
    // the second. It is checked only when fatal, that is, when the objective will be minimised.
    if (!std::isfinite(f0)) {
      report_nonfinite(lik, Evaluator::kFunc, f0, true, out);
      return Status::exit_prompt();
    }
  }

  // The second evaluation leaves in the slots the contributions, and keeps
  // in gipmx and gsw the counters of the first, that the contributions file
  // prints.
  lik.globpr = 1;
  fretone = funcone(lik, &p[1], work);
  fit.m2logl_start = fretone;
  // The writer is optional. It has to run after the evaluation above and before anything else
  // evaluates the likelihood, because it reads the contributions from lik; its failure is returned
  // at once.
  if (write_contributions) {
    const Status s = write_contributions(lik);
    if (!s.is_ok()) return s;
  }
  print_likeli("Second Likeli=%12.6f ipmx=%ld sw=%12.6f", fretone, lik, p, npar, out);
  return Status::ok();
}

// Minimises -2 log L with Powell's method, which needs function values only, and leaves the
// estimates in fit.params.p. Reaching the iteration limit, or a value that is not finite during
// the iterations, ends in nrerror rather than in a returned Status; a minimum that is not finite
// is returned as an exit by report_minimum.
Status mlikeli(Fit& fit, double ftol, const Objective& func, const TimeVal& start_time,
               TimeVal& curr_time, const IterationHooks& iterations, Sink& out) {
  nr::Vector& p = fit.params.p;
  const int npar = fit.params.npar;
  // Powell moves the free point q; without fixed or shared parameters q is
  // p itself and func is evaluated as given.
  const bool all_free = !constrains(fit.map, npar);
  const int nfree = all_free ? npar : fit.map.nfree;
  nr::Vector q;
  if (!all_free) {
    q = nr::vector(1, nfree);
    // Reducing and then expanding again rewrites p from q, so the full vector agrees with the
    // constrained point the minimiser starts from.
    reduce_parameters(fit.map, &p[1], &q[1]);
    expand_parameters(fit.map, &q[1], &p[1]);
  }
  // A reference and not a copy: powell moves x in place, so without constraints the result is
  // already in p when it returns.
  nr::Vector& x = all_free ? p : q;
  const Objective free_func = all_free ? func : free_objective(fit.map, func);
  // The starting directions are the coordinate axes, one per free parameter, so Powell's first
  // line searches move one parameter at a time.
  nr::Matrix xi = nr::matrix(1, nfree, 1, nfree);
  for (int i = 1; i <= nfree; ++i)
    for (int j = 1; j <= nfree; ++j) xi[i][j] = (i == j) ? 1.0 : 0.0;
  out.progress_and_log("Powell\n");
  if (iterations.begin) iterations.begin();

  PowellIo io;
  io.on_iteration = [&iterations](int iter, double fret, long total_sec, const nr::Vector& xs,
                                  int n) {
    // Powell compares values, and every comparison with a NaN is false: on a
    // non-finite value it would go on to its iteration limit, learning
    // nothing. The run stops at once, saying where.
    if (!std::isfinite(fret)) {
      // `xs` is the whole point (io.shown expands a constrained one).
      std::string at;
      for (int k = 1; k <= n; ++k) at += spf(" %d %.5f", k, xs[k]);
      nr::nrerror(spf("The -2 log likelihood became %g, not finite, at Powell iteration %d, at the "
                      "parameters%s. A probability of 0 for an observed transition (a parameter "
                      "at an extreme value, or scales that move it too far) makes it infinite, "
                      "and infinity times a weight of 0 not a number; check the data, the "
                      "weights and the starting values.",
                      fret, iter, at.c_str())
                      .c_str());
    }
    if (iterations.iteration) iterations.iteration(iter, fret, total_sec, xs, n);
  };
  // Without this the iteration hook would receive the shorter free vector. It expands the current
  // point into p and reports npar as the length, so the hooks see the same layout with or without
  // constraints. The reference returned is to fit.params.p, which therefore changes at each
  // report.
  if (!all_free)
    io.shown = [&fit, &p, npar](const nr::Vector& xs, int, int* shown_n) -> const nr::Vector& {
      expand_parameters(fit.map, &xs[1], &p[1]);
      *shown_n = npar;
      return p;
    };
  io.start_time = start_time;
  io.curr_time = curr_time;
  int iter = 0;
  double fret = 0.0;
  const PowellEnd end = powell(x, xi, nfree, ftol, &iter, &fret, free_func, io, progress_of(out));
  // The last expansion into p may have come from an earlier point than the final q, so p is
  // rebuilt before it is evaluated and reported.
  if (!all_free) expand_parameters(fit.map, &q[1], &p[1]);
  curr_time = io.curr_time;
  // These fields are filled before the stop reason is tested because convergence_verdict prints
  // them, on the failing path too.
  fit.iterations = iter;
  fit.ftol = ftol;
  fit.relative_change = end.relative_change;
  fit.stop = MinimiserStop::kConverged;
  if (end.stop == PowellStop::kIterationLimit) {
    fit.stop = MinimiserStop::kIterationLimit;
    out.alert_and_log("%s", convergence_verdict(fit).c_str());
    out.flush();
    nr::nrerror("powell exceeding maximum iterations.");
  }
  // The end hook is optional. If it fails, its status is returned and the minimum is neither
  // evaluated nor reported.
  const Status closed = iterations.end ? iterations.end() : Status::ok();
  if (!closed.is_ok()) return closed;

  // The value at the minimum, freshly evaluated.
  return report_minimum(fit, func(&p[1]), out);
}

// Returns an empty string for monthly steps. For longer ones only the first number follows stepm:
// the biases quoted are constants measured at stepm=12, so stepm=6 prints the same figures.
std::string step_bias_warning(int stepm) {
  if (stepm <= 1) return "";
  char buf[640];
  std::snprintf(buf, sizeof buf,
                "Warning: stepm=%d: a model step longer than a month biases the health "
                "expectancies: on surveys of 5,000 people simulated month by month, stepm=12 put "
                "the total expectancy of the healthy %+.2f years off at 50 and %+.2f at 80, "
                "stepm=1 within %.2f; fit with stepm=1, which --optimizer bfgs makes cheap "
                "(docs/verdicts.md, The yearly step)\n",
                stepm, 0.20, -0.14, 0.01);
  return buf;
}

// The cases particular to BFGS are tested first. The switch below then serves Powell and also a
// BFGS run that ended on a value that is not finite, whose sentence names no method. A fit that
// was never run gives an empty string.
std::string convergence_verdict(const Fit& fit) {
  if (fit.bfgs && fit.stop == MinimiserStop::kConverged) {
    if (fit.bfgs_stop == BfgsStop::kZeroGradient)
      return spf("Convergence: BFGS stopped after %d iterations at a zero gradient.\n",
                 fit.iterations);
    if (fit.bfgs_stop == BfgsStop::kNoDecrease)
      return spf(
          "Convergence: BFGS stopped after %d iterations because no step lowered -2 log L any "
          "more (the limit of the arithmetic); predicted decrease %.3g, last relative change "
          "%.3g, ftol=%g.\n",
          fit.iterations, fit.decrement, fit.relative_change, fit.ftol);
    // What remains is the ordinary BFGS stop, which had to pass two tests; the second threshold is
    // printed with the same factor that mlikeli_bfgs uses to set gtol.
    return spf(
        "Convergence: BFGS stopped after %d iterations because the relative change of -2 log L "
        "in the last one (%.3g) fell below ftol=%g and the predicted decrease (%.3g) below "
        "%g x (|-2 log L| + 1).\n",
        fit.iterations, fit.relative_change, fit.ftol, fit.decrement,
        kBfgsDecrementPerFtol * fit.ftol);
  }
  if (fit.bfgs && fit.stop == MinimiserStop::kIterationLimit)
    return spf(
        "Convergence: none. BFGS reached its limit of %d iterations before the relative change "
        "of -2 log L fell below ftol=%g (%.3g in the last one): start from other values or "
        "simplify the model.\n",
        fit.iterations, fit.ftol, fit.relative_change);
  switch (fit.stop) {
    case MinimiserStop::kNotRun:
      return "";
    case MinimiserStop::kConverged:
      return spf(
          "Convergence: Powell stopped after %d iterations because the relative change of -2 "
          "log L in the last one (%.3g) fell below ftol=%g.\n",
          fit.iterations, fit.relative_change, fit.ftol);
    case MinimiserStop::kIterationLimit:
      return spf(
          "Convergence: none. Powell reached its limit of %d iterations before the relative "
          "change of -2 log L fell below ftol=%g (%.3g in the last one): start from other "
          "values, loosen ftol or simplify the model.\n",
          fit.iterations, fit.ftol, fit.relative_change);
    case MinimiserStop::kNotFinite:
      return spf(
          "Convergence: none. The -2 log likelihood became non-finite after %d iterations.\n",
          fit.iterations);
  }
  return "";
}

}  // namespace movra

namespace movra {

// Call it once the estimates and the parameter map are final. Both criteria are penalised by the
// number of estimated parameters, not by npar, so fixed and shared parameters do not inflate them.
void set_information_criteria(Fit& fit, int individuals) {
  fit.free_parameters = estimated_parameter_count(fit.map, fit.params.npar);
  fit.individuals = individuals;
  const double m2 = m2logl_at_estimates(fit);
  fit.aic = aic_of(m2, fit.free_parameters);
  fit.bic = bic_of(m2, fit.free_parameters, individuals);
}

// With -2 log L = 1000 and 5 parameters this gives 1010.
double aic_of(double m2logl, double k) { return m2logl + 2.0 * k; }
// The penalty grows with the sample: 1000 with 5 parameters and 100 individuals gives 1000 + 5 *
// 4.605 = 1023.03. It needs n > 0 for the logarithm.
double bic_of(double m2logl, double k, double n) { return m2logl + k * std::log(n); }

// The letter stands for the coefficient and the digits for the transition: i = 1, j = 2, c = 2
// gives "b12".
std::string coefficient_label(int i, int j, int c) {
  return spf("%c%d%d", static_cast<char>('a' + c - 1), i, j);
}

std::string parameter_label(int k, const ModelDims& dims) {
  // Blocks of ncovmodel coefficients, one per transition, origin by origin,
  // destinations skipping the origin.
  const int block = (k - 1) / dims.ncovmodel;
  // With 3 states and 2 coefficients, k = 7 gives block 3 and c = 1, then i = 3 / 2 + 1 = 2 and r
  // = 3 % 2 + 1 = 2. As r is not below i, the origin is skipped and j = 3, so the label is "a23".
  const int c = (k - 1) % dims.ncovmodel + 1;
  const int i = block / (dims.nstates() - 1) + 1;
  const int r = block % (dims.nstates() - 1) + 1;
  const int j = r < i ? r : r + 1;
  return coefficient_label(i, j, c);
}

// Finds the component of the gradient of -log L that is largest in absolute value, by central
// differences with the steps in par.delta, which must not be zero. It costs two evaluations per
// parameter unless the values kept by the Hessian can be reused.
GradientVerdict gradient_at_estimate(const Fit& fit, const Objective& func) {
  const Parameters& par = fit.params;
  GradientVerdict g;
  nr::Vector q = nr::vector(1, par.npar);
  for (int k = 1; k <= par.npar; ++k) q[k] = par.p[k];
  // The step searches of the Hessian evaluated func at p +- delta[k] e_k:
  // their values serve when p and the steps are still those.
  const HessianVerdict& hv = fit.hessian;
  // The vectors are used from index 1 and slot 0 is left unused, hence a size of npar + 1. Any
  // other size means the Hessian left no usable values.
  const std::size_t n1 = static_cast<std::size_t>(par.npar) + 1;
  bool reuse = hv.point.size() == n1 && hv.step.size() == n1 && hv.f_plus.size() == n1 &&
               hv.f_minus.size() == n1;
  for (int k = 1; reuse && k <= par.npar; ++k) {
    const std::size_t u = static_cast<std::size_t>(k);
    // The comparison is exact because a stored value belongs to one precise point. A single
    // difference in a parameter or a step drops the reuse for all of them.
    reuse = hv.point[u] == par.p[k] && hv.step[u] == par.delta[k];
  }
  for (int k = 1; k <= par.npar; ++k) {
    // For example h = 0.01, up = 1000.06 and down = 1000.02 give 0.04 / 0.04 = 1 for the gradient
    // of -log L, half the slope of func.
    const double h = par.delta[k];
    double up = 0.0, down = 0.0;
    if (reuse) {
      up = hv.f_plus[static_cast<std::size_t>(k)];
      down = hv.f_minus[static_cast<std::size_t>(k)];
    } else {
      q[k] = par.p[k] + h;
      up = func(&q[1]);
      q[k] = par.p[k] - h;
      down = func(&q[1]);
      // Puts the component back so that the next parameter is moved from the estimate itself.
      q[k] = par.p[k];
    }
    // func is -2 log L: the central difference is halved once more.
    const double gk = (up - down) / (4.0 * h);
    // The first component that is not finite is kept: it must be seen.
    if (g.largest == 0 || (std::isfinite(g.value) && !(std::fabs(gk) <= std::fabs(g.value)))) {
      // The negated comparison above is also true when gk is NaN, so a NaN replaces a finite
      // maximum; after that the isfinite test fails and nothing replaces it. A largest of 0 means
      // that no component has been taken yet.
      g.largest = k;
      g.value = gk;
    }
  }
  // Without parameters g.largest stays 0, which is no valid index of covmat, so the block below
  // depends on this flag.
  g.computed = par.npar >= 1;
  if (g.computed) {
    const double var = par.covmat[g.largest][g.largest];
    // Multiplying by the standard error removes the parameter's own scale, so the figure can be
    // compared between parameters. The test is false for a NaN variance too, and times_se then
    // keeps its initial value.
    if (var > 0) g.times_se = g.value * std::sqrt(var);
  }
  return g;
}

std::string gradient_verdict(const Fit& fit, const ModelDims& dims) {
  const GradientVerdict& g = fit.gradient;
  if (!g.computed) return "";
  return spf(
      "Gradient of -log L at the estimate: largest component %.3g, for parameter %d (%s); "
      "times its standard error %.3g.\n",
      g.value, g.largest, parameter_label(g.largest, dims).c_str(), g.times_se);
}

namespace {

std::string label_list(const std::vector<int>& ks, const ModelDims& dims) {
  std::string r;
  for (const int k : ks) r += (r.empty() ? "" : " ") + parameter_label(k, dims);
  return r;
}

}  // namespace

// Goes from the worst case to the best: no finite matrix, then a sound one, then the two degrees
// of failure, not positive definite or nearly singular. A Hessian that was not computed gives an
// empty string, not a warning.
std::string hessian_verdict(const HessianVerdict& h, const ModelDims& dims) {
  if (!h.computed) return "";
  const HessianSpectrum& sp = h.spectrum;
  if (!sp.computed) {
    std::string r =
        "Hessian: some of its elements are not finite: it has no eigenvalues and the standard "
        "errors are not valid.\n";
    // The parameters are named only when the spectrum lists some; the general sentence above is
    // given in any case.
    if (!sp.nonfinite_parameters.empty())
      r +=
          spf("Hessian: the second derivatives of %s are not finite: the likelihood is flat or not "
              "defined around their estimates (a transition never observed, or estimates at "
              "implausible values); see the observed transitions and change the model or the "
              "data.\n",
              label_list(sp.nonfinite_parameters, dims).c_str());
    return r;
  }
  std::string eig;
  for (const double l : sp.smallest) eig += spf("%s%.3g", eig.empty() ? "" : ", ", l);
  std::string r =
      spf("Hessian: smallest eigenvalue(s) %s; largest %.3g.\n", eig.c_str(), sp.largest);
  // Being positive definite is not enough. If some eigenvalues are still listed as offending, the
  // text goes on to the nearly singular message instead.
  if (h.positive_definite && sp.offending.empty()) {
    r += "Hessian: positive definite: the estimate is a proper maximum and the standard errors "
         "are valid.\n";
    return r;
  }
  if (!h.positive_definite)
    r +=
        spf("Hessian: not positive definite (%zu eigenvalue(s) not clearly positive): the standard "
            "errors are not valid.\n",
            sp.offending.size());
  else
    r +=
        spf("Hessian: %zu eigenvalue(s) below %g of the largest: the matrix is nearly singular and "
            "the standard errors of the parameters below are not reliable.\n",
            sp.offending.size(), kSingularRatio);
  if (!sp.offending_parameters.empty())
    r +=
        spf("Hessian: the data do not determine the parameter(s) %s (they carry the eigenvectors "
            "of those eigenvalues): a redundant term or two terms that the data cannot tell apart "
            "(identical or collinear covariates), or a transition too rare to estimate; remove one "
            "of them or simplify the model.\n",
            label_list(sp.offending_parameters, dims).c_str());
  return r;
}

// The ratio comes from the eigenvalues, so nothing is printed when the Hessian had elements that
// are not finite.
std::string hessian_condition(const HessianVerdict& h) {
  if (!h.computed || !h.spectrum.computed) return "";
  return spf("Hessian: condition number (largest / smallest |eigenvalue|) %.3g.\n",
             h.spectrum.condition_number);
}

// Judges each coefficient by the logit it can produce over the ages agemin to agemax and returns
// those beyond kImplausibleLogit in absolute value, in parameter order. The counter k follows the
// layout: origins, destinations without the origin, then coefficients.
std::vector<ImplausibleValue> implausible_values(const Parameters& par, const ModelDims& dims,
                                                 double agemin, double agemax) {
  std::vector<ImplausibleValue> r;
  const int ns = dims.nstates();
  // No usable age range (no interview): the intercept alone is judged.
  if (!(agemin <= agemax)) agemin = agemax = 0.0;
  // When there is no usable age range both ends were set to 0, so span is 0 and a finite age
  // coefficient is never flagged.
  const double span = agemax - agemin;
  int k = 0;
  for (int i = 1; i <= dims.nlstate; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      // Index of this transition's intercept; the age coefficient, when the model has one, comes
      // right after it.
      const int first = k + 1;
      for (int c = 1; c <= dims.ncovmodel; ++c) {
        ++k;
        // A parameter vector shorter than the model ends the walk, and what was found so far is
        // returned.
        if (k > par.npar || par.p.empty() || par.p.hi() < k) return r;
        // The logit starts as the estimate itself. Coefficients after the age keep that value, so
        // they are judged by their effect per unit of the term.
        ImplausibleValue v{k, i, j, c, par.p[k], par.p[k], 0.0};
        if (c == 1) {
          const double b = dims.ncovmodel >= 2 && first + 1 <= par.p.hi() ? par.p[first + 1] : 0;
          // The logit is linear in age, so its largest absolute value lies at one end of the
          // range. With intercept -20, slope 0.1 and ages 50 to 90 the ends are -15 and -11, so
          // -15 at age 50 is kept.
          const double lo = v.estimate + b * agemin, hi = v.estimate + b * agemax;
          const bool at_hi = std::fabs(hi) > std::fabs(lo);
          v.logit = at_hi ? hi : lo;
          v.at_age = at_hi ? agemax : agemin;
        } else if (c == 2) {
          // An age coefficient is judged by the change it makes over the whole range: 0.1 over 40
          // years moves the logit by 4.
          v.logit = v.estimate * span;
        }
        // A logit that is not a number is the worst of all.
        if (!(std::fabs(v.logit) <= kImplausibleLogit)) r.push_back(v);
      }
    }
  return r;
}

// Writes one warning per value in the order given, and an empty string when there are none. The
// meaning of x.logit depends on the coefficient, hence three wordings: a level reached at an age,
// a change over the ages, or a change per unit of a term.
std::string implausible_verdict(const std::vector<ImplausibleValue>& v, const ModelDims& dims) {
  std::string r;
  for (const ImplausibleValue& x : v) {
    const std::string label = parameter_label(x.k, dims);
    const char* side = x.logit < 0 ? "almost never" : "almost always";
    if (x.c == 1)
      r += spf(
          "Warning: parameter %s = %.4g is implausible: the logit of %d->%d per step reaches "
          "%.3g at age %g: the transition %s happens at some ages of the data. Check the counts "
          "of %d->%d by age, or narrow the ages or simplify the model.\n",
          label.c_str(), x.estimate, x.i, x.j, x.logit, x.at_age, side, x.i, x.j);
    else if (x.c == 2)
      r += spf(
          "Warning: parameter %s = %.4g is implausible: it moves the logit of %d->%d by %.3g over "
          "the ages of the data. The transition almost never happens at one end of the ages; "
          "check the counts of %d->%d by age, or narrow the ages.\n",
          label.c_str(), x.estimate, x.i, x.j, x.logit, x.i, x.j);
    else
      // A covariate's effect that runs off is held, as the identification
      // check holds a level without events, at the limit it runs to: a
      // change of logit of kImplausibleLogit, which costs next to nothing in
      // the likelihood against the limit.
      r += spf(
          "Warning: parameter %s = %.4g is implausible: it moves the logit of %d->%d by %.3g per "
          "unit of its term. The transition almost never happens in some group of that covariate; "
          "check the counts of %d->%d by covariate level, or merge levels, or hold it at the limit "
          "it runs to: --fix %s=%g\n",
          label.c_str(), x.estimate, x.i, x.j, x.logit, x.i, x.j, label.c_str(),
          x.estimate < 0 ? -kImplausibleLogit : kImplausibleLogit);
  }
  return r;
}

// Empty for a Powell fit, so callers can print the result without testing the method.
std::string minimiser_line(const Fit& fit) {
  if (!fit.bfgs) return "";
  return spf("Minimiser: BFGS, %d iterations, %d evaluations, stop: %s\n", fit.iterations,
             fit.evaluations, bfgs_stop_text(fit.bfgs_stop));
}

// The counterpart of mlikeli for an objective that also supplies its gradient. It leaves its
// results in the same fields of fit, but returns an exit status at the iteration limit where
// mlikeli calls nrerror. The plain func is used once, for the value at the minimum.
Status mlikeli_bfgs(Fit& fit, double ftol, const ObjectiveWithGradient& fg, const Objective& func,
                    const TimeVal& start_time, TimeVal& curr_time, const IterationHooks& iterations,
                    Sink& out) {
  nr::Vector& p = fit.params.p;
  const int npar = fit.params.npar;
  // BFGS moves the free point q (p itself without fixed or shared
  // parameters); its gradient is the gradient over p reduced by the map.
  const ParameterMap& map = fit.map;
  const bool all_free = !constrains(map, npar);
  const int nfree = all_free ? npar : map.nfree;
  nr::Vector q;
  ObjectiveWithGradient free_fg = fg;
  if (!all_free) {
    q = nr::vector(1, nfree);
    reduce_parameters(map, &p[1], &q[1]);
    expand_parameters(map, &q[1], &p[1]);
    free_fg = free_objective_with_gradient(map, fg);
  }
  nr::Vector& x = all_free ? p : q;
  out.progress_and_log("BFGS\n");
  if (iterations.begin) iterations.begin();
  BfgsOptions opt;
  opt.ftol = ftol;
  // Ties the threshold on the predicted decrease to ftol, so tightening the one tolerance tightens
  // both tests.
  opt.gtol = kBfgsDecrementPerFtol * ftol;
  opt.start_from_differences = true;
  const BfgsHook hook = [&](int iter, double f, const nr::Vector& xs, int n) {
    curr_time = now();
    out.progress_and_log("BFGS iter=%d -2*LL=%.12f\n", iter, f);
    // Flushed at each iteration, so a long run shows its progress and an interrupted one keeps its
    // trace.
    out.flush();
    // The iterations file shows the whole point.
    if (!all_free) expand_parameters(map, &xs[1], &p[1]);
    if (iterations.iteration)
      iterations.iteration(iter, f, curr_time.sec - start_time.sec, all_free ? xs : p,
                           all_free ? n : npar);
  };
  const BfgsResult r = bfgs_minimise(x, nfree, free_fg, opt, hook);
  // As with Powell, p is rebuilt from the final q, since the hook last wrote the point of the
  // iteration it reported.
  if (!all_free) expand_parameters(map, &q[1], &p[1]);
  // minimiser_line and convergence_verdict both choose their text by this flag, so it is set
  // before either is called.
  fit.bfgs = true;
  fit.iterations = r.iterations;
  fit.evaluations = r.evaluations;
  fit.bfgs_stop = r.stop;
  fit.decrement = r.decrement;
  fit.ftol = ftol;
  fit.relative_change = r.relative_change;
  // A zero gradient and a step that lowers nothing both count as converged here; the finer reason
  // stays in bfgs_stop, from which convergence_verdict words it.
  fit.stop = r.stop == BfgsStop::kIterationLimit ? MinimiserStop::kIterationLimit
             : r.stop == BfgsStop::kNotFinite    ? MinimiserStop::kNotFinite
                                                 : MinimiserStop::kConverged;
  out.progress_and_log("%s", minimiser_line(fit).c_str());
  // The end hook runs before the iteration limit is tested, so it is called on that path too; the
  // limit then takes precedence over a failure of the hook.
  const Status closed = iterations.end ? iterations.end() : Status::ok();
  if (fit.stop == MinimiserStop::kIterationLimit) {
    out.alert_and_log("%s", convergence_verdict(fit).c_str());
    out.flush();
    return Status::exit_prompt();
  }
  if (!closed.is_ok()) return closed;
  // The value at the minimum, freshly evaluated by func itself.
  return report_minimum(fit, func(&p[1]), out);
}

}  // namespace movra
