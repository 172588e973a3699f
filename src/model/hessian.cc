#include "model/hessian.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace movra {
namespace {

// Thresholds of the step search on the change of the objective on one side:
// below kLow the step is too small (next decade), above kHigh too large
// (the search ends), above kGood it is retained.
constexpr double kHigh = 1e-4;
constexpr double kGood = kHigh / 10.0;       // 1e-5
constexpr double kLow = kHigh / 10.0 / 2.0;  // 5e-6
constexpr int kDecades = 20;                 // decades l = 0..20
constexpr int kTrials = 9;                   // trials k = 1..9 per decade
constexpr double kPivotTiny = 1.0e-20;       // replaces a zero pivot

void copy_into(nr::Vector& q, const nr::Vector& p, int npar) {
  for (int k = 1; k <= npar; ++k) q[k] = p[k];
}

// True when the symmetric h[1..n][1..n] has a Cholesky factor, i.e. is
// positive definite (a non-finite element makes it fail too). Works on `a`.
bool positive_definite(const nr::Matrix& h, int n, nr::Matrix& a) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = h[i][j];
  for (int j = 1; j <= n; ++j) {
    double s = a[j][j];
    for (int k = 1; k < j; ++k) s -= a[j][k] * a[j][k];
    if (!(s > 0.0) || !std::isfinite(s)) return false;
    const double ljj = std::sqrt(s);
    a[j][j] = ljj;
    for (int i = j + 1; i <= n; ++i) {
      double t = a[i][j];
      for (int k = 1; k < j; ++k) t -= a[i][k] * a[j][k];
      a[i][j] = t / ljj;
    }
  }
  return true;
}

}  // namespace

HessianSpectrum hessian_spectrum(const nr::Matrix& h, int n) {
  HessianSpectrum sp;
  if (n < 1) return sp;
  Eigen::MatrixXd m(n, n);
  bool finite = true;
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(h[i][i])) sp.nonfinite_parameters.push_back(i);
    for (int j = 1; j <= n; ++j) {
      finite = finite && std::isfinite(h[i][j]);
      m(i - 1, j - 1) = h[i][j];
    }
  }
  if (!finite) return sp;
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(m);
  if (es.info() != Eigen::Success) return sp;
  const Eigen::VectorXd& lambda = es.eigenvalues();  // increasing
  const Eigen::MatrixXd& v = es.eigenvectors();      // column e: eigenvector of lambda[e]
  sp.computed = true;
  sp.largest = lambda[n - 1];
  double amax = 0.0, amin = std::numeric_limits<double>::infinity();
  for (int e = 0; e < n; ++e) {
    amax = std::max(amax, std::fabs(lambda[e]));
    amin = std::min(amin, std::fabs(lambda[e]));
  }
  sp.condition_number = amin > 0.0 ? amax / amin : std::numeric_limits<double>::infinity();
  for (int e = 0; e < n && e < kSmallestEigenvalues; ++e) sp.smallest.push_back(lambda[e]);
  std::vector<bool> carries(static_cast<std::size_t>(n) + 1, false);
  for (int e = 0; e < n; ++e) {
    if (!(lambda[e] <= kSingularRatio * amax)) break;  // increasing: the rest are sound
    sp.offending.push_back(lambda[e]);
    const double vmax = v.col(e).cwiseAbs().maxCoeff();
    for (int k = 0; k < n; ++k)
      if (std::fabs(v(k, e)) >= 0.5 * vmax) carries[static_cast<std::size_t>(k) + 1] = true;
  }
  for (int k = 1; k <= n; ++k)
    if (carries[static_cast<std::size_t>(k)]) sp.offending_parameters.push_back(k);
  return sp;
}

HessWork make_hess_work(int npar) {
  HessWork w;
  w.q = nr::vector(1, npar);
  return w;
}

double step_search_factor(double fx) {
  if (!std::isfinite(fx)) return 1.0;
  return std::max(1.0, std::fabs(fx) / kStepSearchScale);
}

namespace {

// The decade l of the grid d0*k*10^l that holds `step` (0 when it lies
// below d0), or -1 when it gives no decade.
int decade_of(double step, double d0) {
  if (!(step > 0.0) || !std::isfinite(step) || !(d0 > 0.0)) return -1;
  const double l = std::floor(std::log10(step / d0));
  if (!(l >= 0.0)) return 0;
  return l > kDecades ? kDecades : static_cast<int>(l);
}

}  // namespace

StepResult search_step(const nr::Vector& p, int npar, double d0, int theta,
                       const StepSearch& search, nr::Vector& delta, const Objective& func,
                       HessWork& work, Sink& out) {
  const double fx = search.fx;
  const double low = kLow * search.factor, good = kGood * search.factor,
               high = kHigh * search.factor;
  nr::Vector& q = work.q;
  copy_into(q, p, npar);
  // The two sides of one trial step h.
  struct Trial {
    double h = 0;
    double f1 = 0, f2 = 0;  // func at p + h and at p - h
    double k1 = 0, k2 = 0;  // their changes from fx
  };
  Trial probe;  // the first trial of the decade below the hint, when probed
  bool probed = false;
  const auto evaluate = [&](double h) {
    if (probed && h == probe.h) return probe;
    Trial t;
    t.h = h;
    q[theta] = p[theta] + h;
    t.f1 = func(q.data());
    t.k1 = t.f1 - fx;
    q[theta] = p[theta] - h;
    t.f2 = func(q.data());
    t.k2 = t.f2 - fx;
    q[theta] = p[theta];
    return t;
  };
  const auto too_small = [low](const Trial& t) { return t.k1 < low || t.k2 < low; };
  int first = 0;  // the first decade searched
  const int below_hint = decade_of(search.hint, d0) - 1;
  if (below_hint >= 1) {
    probe = evaluate(d0 * std::pow(10.0, below_hint));
    probed = true;
    // The search from decade 0 would reach this trial with every earlier
    // one too small, and move on to the next decade from it.
    if (too_small(probe)) first = below_hint;
  }
  StepResult r;
  double h = 0.0;  // the last trial step
  double s = 0.0;  // the step retained
  Trial last, kept, at_d0;
  bool done = false;
  for (int l = first; l <= kDecades && !done; ++l) {
    s = h;  // a decade starts from the last trial of the one before
    kept = last;
    const double scale = std::pow(10.0, l);
    for (int k = 1; k <= kTrials; ++k) {
      h = d0 * (scale * k);
      last = evaluate(h);
      if (l == 0 && k == 1) at_d0 = last;
      // Central second difference of func, halved: func is -2 log L.
      r.res = (last.k1 + last.k2) / h / h * 0.5;
      if (too_small(last)) break;              // too small a step: next decade
      if (last.k1 > high || last.k2 > high) {  // too large: stop searching
        done = true;
        break;
      }
      if (last.k1 > good || last.k2 > good) {
        s = h;
        kept = last;
      }
    }
  }
  if (s == 0.0) {
    // The search ended in its first decade without retaining a step: a zero
    // step would make every mixed difference of this parameter divide by 0.
    // The first trial d0 * 1 is d0 itself, evaluated by that decade.
    s = d0;
    kept = at_d0;
    out.alert_and_log(
        "\nWarning: the step search of the hessian retained no step for parameter %d;"
        " the first trial step %.5e is used.\n",
        theta, s);
    out.flush();
  }
  delta[theta] = s;
  r.step = s;
  r.f_plus = kept.f1;
  r.f_minus = kept.f2;
  return r;
}

double hessii(const nr::Vector& p, int npar, double d0, int theta, nr::Vector& delta,
              const Objective& func, HessWork& work, Sink& out) {
  StepSearch search;
  search.fx = func(p.data());
  return search_step(p, npar, d0, theta, search, delta, func, work, out).res;
}

double hessij(const nr::Vector& p, int npar, const nr::Vector& delta, int theta1, int theta2,
              const Objective& func, HessWork& work) {
  return hessij(p, npar, delta, theta1, theta2, func(p.data()), func, work);
}

double hessij(const nr::Vector& p, int npar, const nr::Vector& delta, int theta1, int theta2,
              double fx, const Objective& func, HessWork& work) {
  nr::Vector& q = work.q;
  copy_into(q, p, npar);
  const double h1 = delta[theta1] / 2.0;
  const double h2 = delta[theta2] / 2.0;
  q[theta1] = p[theta1] + h1;
  q[theta2] = p[theta2] + h2;
  const double k1 = func(q.data()) - fx;
  q[theta1] = p[theta1] + h1;
  q[theta2] = p[theta2] - h2;
  const double k2 = func(q.data()) - fx;
  q[theta1] = p[theta1] - h1;
  q[theta2] = p[theta2] + h2;
  const double k3 = func(q.data()) - fx;
  q[theta1] = p[theta1] - h1;
  q[theta2] = p[theta2] - h2;
  const double k4 = func(q.data()) - fx;
  return (k1 - k2 - k3 + k4) / (4.0 * h1 * h2) * 0.5;
}

bool ludcmp(nr::Matrix& a, int n, nr::IVector& indx, double* d) {
  nr::Vector vv = nr::vector(1, n);  // implicit scaling of each row
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j) {
      const double temp = std::fabs(a[i][j]);
      if (temp > big) big = temp;
    }
    if (big == 0.0) return false;  // a zero (or not finite) row: singular
    vv[i] = 1.0 / big;
  }
  *d = 1.0;
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 1; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    double big = 0.0;
    int imax = j;  // stays j when no candidate compares (non-finite column)
    for (int i = j; i <= n; ++i) {
      double sum = a[i][j];
      for (int k = 1; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const double dum = vv[i] * std::fabs(sum);
      if (dum >= big) {  // ties go to the later row
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 1; k <= n; ++k) {
        const double dum = a[imax][k];
        a[imax][k] = a[j][k];
        a[j][k] = dum;
      }
      *d = -(*d);
      vv[imax] = vv[j];
    }
    indx[j] = imax;
    if (a[j][j] == 0.0) a[j][j] = kPivotTiny;
    if (j != n) {
      const double dum = 1.0 / a[j][j];
      for (int i = j + 1; i <= n; ++i) a[i][j] *= dum;
    }
  }
  return true;
}

void lubksb(const nr::Matrix& a, int n, const nr::IVector& indx, nr::Vector& b) {
  int ii = 0;  // first nonzero entry of b: the sums start there
  for (int i = 1; i <= n; ++i) {
    const int ip = indx[i];
    double sum = b[ip];
    b[ip] = b[i];
    if (ii) {
      for (int j = ii; j < i; ++j) sum -= a[i][j] * b[j];
    } else if (sum != 0.0) {
      ii = i;
    }
    b[i] = sum;
  }
  for (int i = n; i >= 1; --i) {
    double sum = b[i];
    for (int j = i + 1; j <= n; ++j) sum -= a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}

namespace {

// The step searches of hesscov and hesscov_gradient: func at p once, then
// every diagonal element with its step (delta[1..npar] becomes the steps,
// each search starting from the step delta[k] had on entry), the points of
// the steps kept in the verdict; progress "%d" per parameter.
HessianVerdict diagonal_searches(nr::Matrix& hess, const nr::Vector& p, int npar, nr::Vector& delta,
                                 double ftolhess, const Objective& func, HessWork& work,
                                 Sink& out) {
  out.progress_and_log("\nCalculation of the hessian matrix. Wait...\n");
  HessianVerdict verdict;
  const std::size_t n1 = static_cast<std::size_t>(npar) + 1;
  verdict.point.assign(n1, 0.0);
  verdict.step.assign(n1, 0.0);
  verdict.f_plus.assign(n1, 0.0);
  verdict.f_minus.assign(n1, 0.0);
  for (int i = 1; i <= npar; ++i) verdict.point[static_cast<std::size_t>(i)] = p[i];
  StepSearch search;
  search.fx = func(p.data());  // once: every difference is taken from it
  search.factor = step_search_factor(search.fx);
  verdict.f_at = search.fx;
  verdict.step_factor = search.factor;
  for (int i = 1; i <= npar; ++i) {
    out.progress_and_log("%d", i);
    out.flush();
    search.hint = delta[i];
    const StepResult r = search_step(p, npar, ftolhess, i, search, delta, func, work, out);
    hess[i][i] = r.res;
    const std::size_t u = static_cast<std::size_t>(i);
    verdict.step[u] = r.step;
    verdict.f_plus[u] = r.f_plus;
    verdict.f_minus[u] = r.f_minus;
  }
  return verdict;
}

// The covariance from the Hessian `hess`, the printed Hessian, the
// verdict's spectrum and variances, the warnings and the hook: what
// hesscov and hesscov_gradient share once the Hessian is known.
HessianVerdict invert_hessian(const nr::Matrix& hess, nr::Matrix& matcov, int npar,
                              HessianVerdict verdict, Sink& out,
                              const std::function<void(const HessianVerdict&)>& before_end);

}  // namespace

HessianVerdict hesscov(nr::Matrix& matcov, const nr::Vector& p, int npar, nr::Vector& delta,
                       double ftolhess, const Objective& func, Sink& out,
                       const std::function<void(const HessianVerdict&)>& before_end) {
  nr::Matrix hess = nr::matrix(1, npar, 1, npar);
  HessWork work = make_hess_work(npar);
  // Every diagonal element, and so every step, before the mixed ones.
  HessianVerdict verdict = diagonal_searches(hess, p, npar, delta, ftolhess, func, work, out);
  const double fx = verdict.f_at;
  for (int i = 1; i <= npar; ++i) {
    for (int j = i + 1; j <= npar; ++j) {
      out.progress_and_log(".%d%d", i, j);
      out.flush();
      hess[i][j] = hessij(p, npar, delta, i, j, fx, func, work);
      hess[j][i] = hess[i][j];
    }
  }
  out.progress_and_log("\n");
  return invert_hessian(hess, matcov, npar, std::move(verdict), out, before_end);
}

HessianVerdict hesscov_gradient(nr::Matrix& matcov, const nr::Vector& p, int npar,
                                nr::Vector& delta, double ftolhess, const Objective& func,
                                const ObjectiveWithGradient& fg, Sink& out,
                                const std::function<void(const HessianVerdict&)>& before_end) {
  nr::Matrix hess = nr::matrix(1, npar, 1, npar);
  HessWork work = make_hess_work(npar);
  HessianVerdict verdict = diagonal_searches(hess, p, npar, delta, ftolhess, func, work, out);
  // Row i by central differences of the gradient with the step h_i =
  // delta[i] of the search (func is -2 log L, hence the halving):
  //   a[i][j] = (g_j(p + h_i e_i) - g_j(p - h_i e_i)) / (2 h_i) / 2,
  // then hess = (a + a^T) / 2. The truncation error is of order h_i^2 times
  // the third derivative, the rounding error about eps |g| / h_i. The
  // search's second differences on the diagonal are replaced, so that the
  // whole matrix is one approximation.
  nr::Matrix a = nr::matrix(1, npar, 1, npar);
  nr::Vector& q = work.q;
  std::vector<double> gp(static_cast<std::size_t>(npar) + 1), gm(gp.size());
  for (int k = 1; k <= npar; ++k) q[k] = p[k];
  for (int i = 1; i <= npar; ++i) {
    out.progress_and_log(".%d", i);
    out.flush();
    const double h = delta[i];
    q[i] = p[i] + h;
    fg(q.data(), &gp[1]);
    q[i] = p[i] - h;
    fg(q.data(), &gm[1]);
    q[i] = p[i];
    for (int j = 1; j <= npar; ++j) {
      const std::size_t u = static_cast<std::size_t>(j);
      a[i][j] = (gp[u] - gm[u]) / (2.0 * h) * 0.5;
    }
  }
  for (int i = 1; i <= npar; ++i) {
    hess[i][i] = a[i][i];
    for (int j = i + 1; j <= npar; ++j) hess[i][j] = hess[j][i] = 0.5 * (a[i][j] + a[j][i]);
  }
  out.progress_and_log("\n");
  return invert_hessian(hess, matcov, npar, std::move(verdict), out, before_end);
}

namespace {

HessianVerdict invert_hessian(const nr::Matrix& hess, nr::Matrix& matcov, int npar,
                              HessianVerdict verdict, Sink& out,
                              const std::function<void(const HessianVerdict&)>& before_end) {
  nr::Matrix a = nr::matrix(1, npar, 1, npar);
  nr::IVector indx = nr::ivector(1, npar);
  nr::Vector x = nr::vector(1, npar);
  out.progress_and_log("\nInverting the hessian to get the covariance matrix. Wait...\n");

  // A parameter whose second differences are not finite (the likelihood
  // does not vary with it, or becomes not finite around it) has no variance:
  // its row and column of the covariance are not numbers, and the others are
  // the inverse of the Hessian without it, so that one undetermined
  // parameter does not take every variance with it. Its mixed differences
  // are not finite either, so the parameters are dropped one at a time, the
  // one with the most non-finite elements among those kept first (the
  // lowest on a tie), until the rest is finite. When what is kept is
  // singular too, no entry is a number.
  std::vector<int> kept;  // the parameters kept, increasing
  for (int i = 1; i <= npar; ++i) kept.push_back(i);
  for (;;) {
    std::size_t worst = 0;
    int most = 0;
    for (std::size_t r = 0; r < kept.size(); ++r) {
      int bad = 0;
      for (const int j : kept) bad += std::isfinite(hess[kept[r]][j]) ? 0 : 1;
      if (bad > most) {
        most = bad;
        worst = r;
      }
    }
    if (most == 0) break;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(worst));
  }
  const int m = static_cast<int>(kept.size());
  const auto at = [&kept](int r) { return kept[static_cast<std::size_t>(r - 1)]; };
  for (int i = 1; i <= npar; ++i)
    for (int j = 1; j <= npar; ++j) matcov[i][j] = std::numeric_limits<double>::quiet_NaN();
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j) a[i][j] = hess[at(i)][at(j)];
  double d = 0.0;
  if (m > 0 && ludcmp(a, m, indx, &d)) {
    for (int j = 1; j <= m; ++j) {
      for (int i = 1; i <= m; ++i) x[i] = 0.0;
      x[j] = 1.0;
      lubksb(a, m, indx, x);
      for (int i = 1; i <= m; ++i) matcov[at(i)][at(j)] = x[i];
    }
  }

  out.progress_and_log("\n#Hessian matrix#\n");
  for (int i = 1; i <= npar; ++i) {
    for (int j = 1; j <= npar; ++j) out.progress_and_log("%.3e ", hess[i][j]);
    out.progress_and_log("\n");
  }

  verdict.computed = true;
  verdict.positive_definite = positive_definite(hess, npar, a);
  verdict.spectrum = hessian_spectrum(hess, npar);
  for (int i = 1; i <= npar; ++i)
    if (!(matcov[i][i] > 0.0) || !std::isfinite(matcov[i][i]))
      verdict.nonpositive_variances.push_back(i);
  // A Hessian that is not positive definite is no information matrix: its
  // inverse has negative or undefined variances, and every standard error
  // derived from it is not a number. Say so plainly and go on.
  if (!verdict.positive_definite) {
    out.alert_and_log(
        "\nWarning: the hessian matrix is not positive definite; the covariance matrix"
        " is not valid and the standard errors derived from it may not be numbers.\n");
    if (!verdict.nonpositive_variances.empty()) {
      out.alert_and_log("Variances that are not positive, parameter(s):");
      for (const int i : verdict.nonpositive_variances) out.alert_and_log(" %d", i);
      out.alert_and_log("\n");
    }
    out.flush();
  }

  if (before_end) before_end(verdict);
  return verdict;
}

}  // namespace

}  // namespace movra
