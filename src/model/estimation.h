// The estimation of a run: the likelihood at the starting values, the
// maximisation and the Hessian, whose numbers and verdicts are collected in
// one fit record. These steps print their progress (console and log) through
// a Sink but write no result file: the contributions file, the iterations
// file and the blocks of the result parameter file are written from the
// record and the likelihood by report/fit_report.h.
//
// Parameters are walked in their layout order (config/parameters.h): origin
// i = 1..nlstate, destination j = 1..ns skipping i, coefficient c =
// 1..ncovmodel, which visits p[1..npar] consecutively.
#ifndef MOVRA_MODEL_ESTIMATION_H_
#define MOVRA_MODEL_ESTIMATION_H_

#include <cstdarg>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/sink.h"
#include "base/status.h"
#include "config/parameters.h"
#include "model/hessian.h"
#include "model/likelihood.h"
#include "model/parameter_map.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/bfgs.h"
#include "numeric/powell.h"
#include "numeric/progress.h"

namespace movra {

// The progress of the minimisers (numeric/progress.h) on the console and in
// the log of `out`, as Sink::progress_and_log prints it.
inline Progress progress_of(Sink& out) {
  return {[&out](const char* fmt, std::va_list ap) { out.vprogress_and_log(fmt, ap); },
          [&out] { out.flush(); }};
}

// Why the maximisation ended.
enum class MinimiserStop {
  kNotRun,          // mle <= 0: the parameters as read are the estimates
  kConverged,       // one iteration lowered -2 log L by at most ftol relative
  kIterationLimit,  // kPowellMaxIterations iterations without that: the run ends
  kNotFinite,       // -2 log L at the end is not finite: the run stops there
};

// The label of coefficient c (1 = intercept, 2 = age, 2 + k = term k) of
// transition i -> j: a letter from 'a' and the two state digits ("b12").
std::string coefficient_label(int i, int j, int c);

// The label of parameter k (1..npar) in the layout of config/parameters.h.
std::string parameter_label(int k, const ModelDims& dims);

// The gradient of -log L at the estimate, by central differences with the
// Hessian's steps: g[k] = (func(p + delta[k] e_k) - func(p - delta[k] e_k))
// / (4 delta[k]), func being -2 log L.
struct GradientVerdict {
  bool computed = false;
  int largest = 0;                                          // the parameter of the largest |g[k]|
  double value = std::numeric_limits<double>::quiet_NaN();  // g[largest]
  // g[largest] times the standard error sqrt(covmat[largest][largest]): the
  // change of -log L over one standard error, free of the parameter's
  // scale. Not a number when that variance is not positive.
  double times_se = std::numeric_limits<double>::quiet_NaN();
};

// The largest |logit| per step that a plausible fit reaches: e^20 ~ 5e8, so
// a transition whose log-odds against staying are beyond it happens (or
// fails to happen) with odds of one in hundreds of millions per step, which
// no survey of a few thousand people can tell from 0 or from certainty.
inline constexpr double kImplausibleLogit = 20.0;

// One parameter at an implausible value.
struct ImplausibleValue {
  int k = 0;            // the parameter (1..npar)
  int i = 0, j = 0;     // its transition
  int c = 0;            // its coefficient (1 = intercept, 2 = age, 2 + k = term k)
  double estimate = 0;  // p[k]
  double logit = 0;     // the logit it drives: see implausible_values
  double at_age = 0;    // for the intercept, the age where |a + b age| is largest
};

// The record of an estimation: the numbers and the verdicts that the
// parameter report, a summary page or a tidy table print.
struct Fit {
  // npar, the estimates p, the scales delta and the covariance covmat, all
  // over 1..npar. They start as read from the parameter file; the
  // maximisation replaces p, the Hessian delta and covmat.
  Parameters params;
  // Which parameters are free, fixed or shared: the maximisation and the
  // Hessian work over its free parameters. Empty (npar = 0) or the identity:
  // every parameter is free.
  ParameterMap map;
  // -2 log L at the starting values, by the funcone formulas (the "Second
  // Likeli" line).
  double m2logl_start = std::numeric_limits<double>::quiet_NaN();
  // -2 log L at the optimum, by the func formulas (the "#Number of
  // iterations" line); NaN when there was no maximisation.
  double m2logl = std::numeric_limits<double>::quiet_NaN();
  int iterations = 0;  // the number of the last Powell iteration
  // The intervals contributing to the likelihood and the threads that
  // evaluated it (0 until the likelihood is built).
  int contributions = 0;
  int threads = 0;
  MinimiserStop stop = MinimiserStop::kNotRun;
  double ftol = 0;  // the tolerance of the maximisation
  // 2 |fp - fret| / (|fp| + |fret|) over the last Powell iteration.
  double relative_change = std::numeric_limits<double>::quiet_NaN();
  HessianVerdict hessian;    // computed only when mle != 0
  GradientVerdict gradient;  // computed only after a maximisation (mle > 0)
  // The parameters at implausible values (after a maximisation, mle > 0).
  std::vector<ImplausibleValue> implausible;
  // Set by mlikeli_bfgs: the minimiser was BFGS (iterations are its steps),
  // with `evaluations` calls of the function and its gradient and the
  // reason `bfgs_stop`; `decrement` is its predicted decrease g.H.g/2 of -2
  // log L at the end.
  bool bfgs = false;
  int evaluations = 0;
  BfgsStop bfgs_stop = BfgsStop::kConverged;
  double decrement = std::numeric_limits<double>::quiet_NaN();
  // The derived figures, set once the estimates are final by
  // set_information_criteria (its formulas there): the number of estimated
  // parameters, the n of the BIC, and the two criteria at the estimates.
  int free_parameters = 0;
  int individuals = 0;
  double aic = std::numeric_limits<double>::quiet_NaN();
  double bic = std::numeric_limits<double>::quiet_NaN();
};

// True when `fit` comes from a maximisation (mle > 0); otherwise the
// parameters as read are the estimates, and -2 log L at the estimates is
// the one at the starting values.
inline bool maximised(const Fit& fit) { return fit.stop != MinimiserStop::kNotRun; }

// -2 log L at the estimates: fit.m2logl after a maximisation, else
// fit.m2logl_start.
inline double m2logl_at_estimates(const Fit& fit) {
  return maximised(fit) ? fit.m2logl : fit.m2logl_start;
}

// The information criteria of a fit with -2 log L `m2logl`, k free
// parameters and n individuals: AIC = -2 log L + 2 k, BIC = -2 log L + k
// ln(n).
double aic_of(double m2logl, double k);
double bic_of(double m2logl, double k, double n);

// Sets the derived figures of `fit` from its parameter map and its -2 log
// L at the estimates (m2logl_at_estimates): free_parameters = the
// parameters estimated (estimated_parameter_count: the fixed ones and all
// but one of each shared group are not), individuals = `individuals`, and
// the AIC and the BIC (aic_of, bic_of) with k = free_parameters.
void set_information_criteria(Fit& fit, int individuals);

// Evaluates the gradient of -log L at fit.params.p (2 npar evaluations of
// func, with the steps fit.params.delta that the Hessian chose, none when
// fit.hessian holds func at p +- delta[k] from the Hessian's step searches
// at this p with these steps) and returns
// its largest component, scaled by its standard error from
// fit.params.covmat. Needs p, delta and covmat over 1..npar.
GradientVerdict gradient_at_estimate(const Fit& fit, const Objective& func);

// The gradient verdict in words, one line ending in "\n" ("Gradient ...");
// empty when the gradient was not computed.
std::string gradient_verdict(const Fit& fit, const ModelDims& dims);

// The Hessian verdict in words, console and log (lines ending in "\n",
// "Hessian: ..."): its smallest eigenvalues, and when it is not positive
// definite, or an eigenvalue is too small to tell from zero, the parameters
// carrying the offending eigenvectors by label. Empty when the Hessian was
// not computed.
std::string hessian_verdict(const HessianVerdict& h, const ModelDims& dims);

// The condition number of the Hessian, one line for the log; empty when
// its spectrum was not computed.
std::string hessian_condition(const HessianVerdict& h);

// The parameters of par.p whose logit per step is beyond
// kImplausibleLogit: the intercept a when |a + b x| exceeds it at one end x
// of the ages of the data [agemin, agemax] (the logit, ignoring the other
// terms, that the fit gives there); the age coefficient b when |b| (agemax
// - agemin) exceeds it (the change of logit over the ages of the data); any
// other coefficient when its |estimate| exceeds it (the change of logit for
// one unit of its term, which for a 0/1 covariate is the change between its
// levels). In the layout order.
std::vector<ImplausibleValue> implausible_values(const Parameters& par, const ModelDims& dims,
                                                 double agemin, double agemax);

// One warning line per implausible value, naming it and its likely cause;
// empty when there is none.
std::string implausible_verdict(const std::vector<ImplausibleValue>& v, const ModelDims& dims);

// Writes the contributions file from the likelihood's last evaluation
// (see likelihood_at_start); returns how the run goes on.
using ContributionsWriter = std::function<Status(const Likelihood& lik)>;

// Evaluates funcone at fit.params.p twice: first with globpr = 0 (console:
// "First Likeli=..." and the parameters), then with globpr = 1, after which
// `write_contributions` (when not empty) writes the contributions file from
// `lik` (its counters, and the slots of that evaluation), then "Second
// Likeli=..." on the console. Sets fit.m2logl_start. A likelihood that is not finite at the
// starting values (funcone, and func when it will be minimised or
// differentiated, mle != 0) is reported on the console and in the log naming
// the first contribution concerned; the run then ends through the exit
// prompt when mle != 0 and goes on with a warning when mle = 0. Returns the
// writer's status when it is not ok. Leaves globpr = 1.
Status likelihood_at_start(Likelihood& lik, Workspace& work, Fit& fit, Sink& out,
                           const ContributionsWriter& write_contributions);

// What the maximisation hands over as it goes, so that the iterations file
// stays live during a long run. Each hook may be empty.
struct IterationHooks {
  // Called once, after the "Powell" line and before the first iteration.
  std::function<void()> begin;
  // Called as iteration `iter` starts: -2 log L there, the seconds since the
  // start of the run and the point p[1..n].
  std::function<void(int iter, double fret, long total_sec, const nr::Vector& p, int n)> iteration;
  // Called after the last iteration; returns how the run goes on.
  std::function<Status()> end;
};

// The convergence verdict of `fit` in words, one line ending in "\n"
// ("Convergence: ..."); empty when there was no maximisation.
std::string convergence_verdict(const Fit& fit);

// The warning of a model step longer than a month, one line ending in "\n",
// with the bias measured on simulated surveys (tools/stepm-bias.sh, the
// table in docs/verdicts.md): the one-step matrices of stepm months treat
// the hazards as if they changed only once a step, which shifts the
// expectancies where the hazards rise fast with age. Empty when stepm <= 1.
std::string step_bias_warning(int stepm);

// Minimises func from fit.params.p (updated in place) with the direction-set
// method over the free parameters of fit.map (the fixed parameters of p
// set to their values first; a shared group starts at its first label's
// value): "Powell" on the console and in the log, then the progress of
// every iteration there and to `iterations`, each showing the full point
// p[1..npar]. Sets fit.iterations, fit.stop,
// fit.ftol, fit.relative_change and fit.m2logl (func freshly evaluated at
// the minimum), and reports them on the console and in the log, the
// convergence verdict last. Returns the status of iterations.end() when it
// is not ok. A -2 log likelihood that is not finite at the end is refused:
// reported, and the run ends through the exit prompt. Reaching the
// iteration limit ends the process after the verdict, as a fatal numerical
// condition (nr::nrerror, "powell exceeding maximum iterations.", exit
// status 1). `curr_time` is the clock of the progress lines (in and out).
Status mlikeli(Fit& fit, double ftol, const Objective& func, const TimeVal& start_time,
               TimeVal& curr_time, const IterationHooks& iterations, Sink& out);

// The predicted decrease of -2 log L (relative to |-2 log L| + 1) below
// which BFGS may stop, as a fraction of ftol: with ftol = 1e-8 and -2 log L
// about 1e4 the estimates are then within about 1e-4 standard errors of the
// optimum, where a change below ftol alone leaves them up to 1e-2 away.
inline constexpr double kBfgsDecrementPerFtol = 1e-4;

// The line "Minimiser: BFGS, N iterations, M evaluations, stop: ...\n" of a
// fit by mlikeli_bfgs; empty for the other fits.
std::string minimiser_line(const Fit& fit);

// Minimises func from fit.params.p (updated in place) by BFGS with the
// gradient `fg` (the same function with its gradient), ftol as above and
// gtol = kBfgsDecrementPerFtol * ftol: "BFGS" on the console and in the
// log, one line per iteration there ("BFGS iter=%d -2*LL=%.12f") and one
// row per iteration to `iterations` (the hooks of mlikeli, the same row
// format). Sets the fields of `fit` that mlikeli sets (iterations: the
// steps taken) and those of BFGS, prints the minimiser line, the
// "#Number of iterations" lines and the convergence verdict. A value that
// is not finite at the start or the end, or the iteration limit, is
// reported and ends the run through the exit prompt. Returns the status of
// iterations.end() when it is not ok.
Status mlikeli_bfgs(Fit& fit, double ftol, const ObjectiveWithGradient& fg, const Objective& func,
                    const TimeVal& start_time, TimeVal& curr_time, const IterationHooks& iterations,
                    Sink& out);

}  // namespace movra

#endif  // MOVRA_MODEL_ESTIMATION_H_
