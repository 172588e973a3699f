// The Hessian of the objective at the estimate by central finite differences,
// and its inverse, the covariance matrix of the parameters.
//
// The objective (`func`) is minus twice the log-likelihood, so every second
// difference is halved: the result is the Hessian of minus the log-likelihood. Vectors and matrices
// are indexed from 1 (parameters 1..npar, in the layout of config/parameters.h); the objective
// receives the address of element 1.
//
// The step of each parameter is searched on a decimal grid d0*k*10^l
// (k = 1..9, l = 0..20) so that the objective moves by a moderate amount;
// the chosen steps become the scales `delta` that the variance computations
// reuse. The order of the evaluations is fixed, so the results reproduce.
//
// The moderate amount is 5e-6 to 1e-4 of -2 log L up to |-2 log L| =
// kStepSearchScale and proportional to |-2 log L| beyond: -2 log L grows with
// the number of people, and so do its curvature and the rounding error of its
// sum, so fixed thresholds would give steps that shrink as 1/sqrt(people)
// and second differences drowned in rounding error for large surveys.
//
// Nothing here ends the process: a Hessian that cannot be inverted gives a
// covariance whose entries are not numbers where the inverse is missing.
#ifndef MOVRA_MODEL_HESSIAN_H_
#define MOVRA_MODEL_HESSIAN_H_

#include <functional>
#include <limits>
#include <vector>

#include "base/sink.h"
#include "numeric/arrays.h"
#include "numeric/bfgs.h"
#include "numeric/powell.h"

namespace movra {

// Work vector of the step searches (a copy of p, 1..npar), allocated once.
struct HessWork {
  nr::Vector q;
};

// |-2 log L| up to which the step search aims at fixed changes of the
// objective; beyond it the changes aimed at are this fraction of it.
inline constexpr double kStepSearchScale = 2.0e4;

// The factor applied to the step search's target changes for an objective
// of value fx at the estimate: max(1, |fx| / kStepSearchScale) (1 when fx
// is not finite).
double step_search_factor(double fx);

// What a step search starts from and aims at.
struct StepSearch {
  double fx = 0;      // func at p, evaluated once for every search
  double factor = 1;  // multiplies the target changes (step_search_factor)
  // The step this parameter had before (the scale of the parameter file or
  // of an earlier search), or 0. When positive, the search probes the first
  // trial of the decade below it: if that trial moves the objective too
  // little, as every trial of the decades before it then does for a
  // function whose change grows with the step, the search goes on from
  // there exactly as from the first decade; otherwise it starts from the
  // first decade, reusing the probe.
  double hint = 0;
};

// A step search's outcome: the halved second difference of the last trial,
// and the objective at p +- step, the points of the retained step (both
// evaluated by the search, so a central first difference with that step
// costs nothing more).
struct StepResult {
  double res = 0;
  double step = 0;
  double f_plus = 0, f_minus = 0;
};

// Searches the step of parameter `theta` from d0 as hessii does, with the
// objective's value, the factor and the hint of `search`; the returned step
// is also written into delta[theta]. Warns as hessii when no step is retained.
StepResult search_step(const nr::Vector& p, int npar, double d0, int theta,
                       const StepSearch& search, nr::Vector& delta, const Objective& func,
                       HessWork& work, Sink& out);

// Allocates the work vector for `npar` parameters.
HessWork make_hess_work(int npar);

// The eigen decomposition of a symmetric Hessian h[1..n][1..n].
struct HessianSpectrum {
  // False when an element is not finite: nothing below is then set.
  bool computed = false;
  // The smallest eigenvalues, increasing (at most kSmallestEigenvalues).
  std::vector<double> smallest;
  double largest = std::numeric_limits<double>::quiet_NaN();  // the largest eigenvalue
  // max |lambda| / min |lambda|: infinite when an eigenvalue is 0.
  double condition_number = std::numeric_limits<double>::quiet_NaN();
  // When not computed: the parameters (1..n) whose own second derivative
  // h[k][k] is not finite.
  std::vector<int> nonfinite_parameters;
  // The offending eigenvalues: those <= kSingularRatio * max |lambda|
  // (negative, zero, or too small to tell from zero at the precision of the
  // finite differences), increasing.
  std::vector<double> offending;
  // The parameters (1..n, increasing, each once) that carry the offending
  // eigenvectors: in each such eigenvector, every component whose |v_k| is
  // at least half its largest |component|. These are the parameters, or the
  // combination of parameters, that the data do not determine.
  std::vector<int> offending_parameters;
};

// How many of the smallest eigenvalues a spectrum keeps.
inline constexpr int kSmallestEigenvalues = 3;
// An eigenvalue below this fraction of the largest |eigenvalue| is treated as
// zero: the second differences are accurate to about 1e-5 relative at best
// (the step search aims at a change of 1e-5 of -2 log L, scaled by
// step_search_factor), so a ratio of 1e-8 is already noise.
inline constexpr double kSingularRatio = 1e-8;

// The eigen decomposition of the symmetric h[1..n][1..n] (self-adjoint
// solver; the lower triangle is read).
HessianSpectrum hessian_spectrum(const nr::Matrix& h, int n);

// What the Hessian says about the estimate.
struct HessianVerdict {
  bool computed = false;           // hesscov ran (mle != 0)
  bool positive_definite = false;  // the Hessian has a Cholesky factor
  // The parameters i (increasing) whose variance matcov[i][i] is not a
  // positive number: their standard errors are not numbers.
  std::vector<int> nonpositive_variances;
  HessianSpectrum spectrum;  // its eigenvalues, computed with it
  // func at the estimate p and at p +- step[k] e_k for k = 1..npar (index 0
  // unused), from the step searches: the central first differences of the
  // gradient at the estimate reuse them. Empty when not computed.
  std::vector<double> point, step, f_plus, f_minus;
  double f_at = 0;
  double step_factor = 1;  // the factor of the step search's target changes
};

// True when the standard errors from the Hessian's inverse can be trusted:
// the Hessian was computed, is positive definite, has no eigenvalue too
// small to tell from zero, and every variance is positive.
inline bool standard_errors_valid(const HessianVerdict& h) {
  return h.computed && h.positive_definite && h.nonpositive_variances.empty() &&
         h.spectrum.offending.empty();
}

// True unless a Hessian was computed and its standard errors are not valid:
// the covariance of mle = 0 is the one read, taken as it is.
inline bool covariance_valid(const HessianVerdict& h) {
  return !h.computed || standard_errors_valid(h);
}

// Computes the Hessian of func/2 at p[1..npar] (diagonal first, which sets
// delta[1..npar] to the chosen steps, each search starting from the step
// delta[k] had on entry when it is positive: see StepSearch; then the
// off-diagonal elements; func at p is evaluated once), prints
// it, and writes its inverse into matcov[1..npar][1..npar]. Progress and the
// Hessian go to the console and the log of `out`. Warns there when the
// Hessian is not positive definite (the variances are then not all
// positive, and those that are not are listed) and goes on. Returns the
// verdict with the spectrum of the Hessian (not printed here; see
// hessian_verdict in model/estimation.h).
//
// The covariance is the inverse of the Hessian restricted to the parameters
// kept once those with non-finite elements are dropped (most non-finite
// elements first, until the rest is finite); the rows and columns of the
// dropped ones are NaN, and so is every entry when the restricted Hessian
// has a zero row (ludcmp fails).
// The run goes on in every case: the verdict says what is valid.
//
// `before_end`, when not empty, receives the verdict after the warnings.
HessianVerdict hesscov(nr::Matrix& matcov, const nr::Vector& p, int npar, nr::Vector& delta,
                       double ftolhess, const Objective& func, Sink& out,
                       const std::function<void(const HessianVerdict&)>& before_end = {});

// As hesscov, with the Hessian from the analytic gradient `fg` (the
// gradient of func at the same points): the step searches of the diagonal
// as in hesscov (the same steps delta[1..npar], the same points in the
// verdict), then row i by central differences of the gradient with the step
// delta[i], halved as func is -2 log L, and the matrix symmetrised as (a +
// a^T) / 2: 2 npar gradients instead of the npar (npar - 1) / 2 quadruples
// of func of the mixed differences. Progress: "%d" per search, then ".%d"
// per row. The inversion, the printed Hessian, the warnings, the verdict
// and `before_end` are those of hesscov.
HessianVerdict hesscov_gradient(nr::Matrix& matcov, const nr::Vector& p, int npar,
                                nr::Vector& delta, double ftolhess, const Objective& func,
                                const ObjectiveWithGradient& fg, Sink& out,
                                const std::function<void(const HessianVerdict&)>& before_end = {});

// Returns the second difference (halved) of func in parameter `theta` and
// sets delta[theta] to the step retained by the search that starts at d0.
// A search that retains no step (it ended in the first decade) falls back to
// the first trial step d0, with a warning on the console and in the log.
double hessii(const nr::Vector& p, int npar, double d0, int theta, nr::Vector& delta,
              const Objective& func, HessWork& work, Sink& out);

// Returns the mixed second difference (halved) of func in parameters
// theta1 != theta2 with half-steps delta[theta]/2.
double hessij(const nr::Vector& p, int npar, const nr::Vector& delta, int theta1, int theta2,
              const Objective& func, HessWork& work);

// As hessij, with fx = func(p) already known.
double hessij(const nr::Vector& p, int npar, const nr::Vector& delta, int theta1, int theta2,
              double fx, const Objective& func, HessWork& work);

// Crout's LU decomposition of a[1..n][1..n] in place with implicit partial
// pivoting: the row permutation in indx[1..n], its parity (+1/-1) in *d.
// A zero pivot is replaced by 1e-20. Returns false, with `a` unchanged, when
// a row holds no nonzero finite element (the matrix is singular).
[[nodiscard]] bool ludcmp(nr::Matrix& a, int n, nr::IVector& indx, double* d);

// Solves a x = b with the decomposition from ludcmp; b[1..n] becomes x.
void lubksb(const nr::Matrix& a, int n, const nr::IVector& indx, nr::Vector& b);

}  // namespace movra

#endif  // MOVRA_MODEL_HESSIAN_H_
