#include "numeric/bfgs.h"

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>
#include <limits>

namespace movra {
namespace {

double dot(const nr::Vector& a, const nr::Vector& b, int n) {
  double s = 0.0;
  for (int i = 1; i <= n; ++i) s += a[i] * b[i];
  return s;
}

double relative_change(double a, double b) {
  const double den = std::fabs(a) + std::fabs(b);
  return den == 0.0 ? 0.0 : 2.0 * std::fabs(a - b) / den;
}

// A value that is not finite counts as +infinity.
double finite_or_inf(double f) {
  return std::isfinite(f) ? f : std::numeric_limits<double>::infinity();
}

// The state of the minimisation: the current point, its value and
// gradient, the search direction and the trial point of the line search.
struct State {
  int n = 0;
  nr::Vector x, g, d;  // current point, gradient, direction
  nr::Vector xt, gt;   // trial point and its gradient
  nr::Vector glo;      // gradient at the best step of the search so far
  double f = 0.0;
  int evaluations = 0;
};

// One point on the line: step a, value, directional derivative.
struct LinePoint {
  double a = 0.0, f = 0.0, df = 0.0;
};

LinePoint evaluate(State& st, const ObjectiveWithGradient& fg, double a) {
  for (int i = 1; i <= st.n; ++i) st.xt[i] = st.x[i] + a * st.d[i];
  ++st.evaluations;
  LinePoint p;
  p.a = a;
  p.f = finite_or_inf(fg(&st.xt[1], &st.gt[1]));
  p.df = std::isfinite(p.f) ? dot(st.gt, st.d, st.n) : std::numeric_limits<double>::quiet_NaN();
  return p;
}

// The minimiser of the cubic through lo and hi with their slopes, kept
// inside the middle 80 % of the interval; the midpoint when the cubic is
// of no use (a value not finite, no real minimiser).
double interpolate(const LinePoint& lo, const LinePoint& hi) {
  const double mid = 0.5 * (lo.a + hi.a);
  if (!std::isfinite(hi.f) || !std::isfinite(hi.df)) return lo.a + 0.25 * (hi.a - lo.a);
  const double d1 = lo.df + hi.df - 3.0 * (lo.f - hi.f) / (lo.a - hi.a);
  const double disc = d1 * d1 - lo.df * hi.df;
  if (!(disc >= 0.0)) return mid;
  const double d2 = std::copysign(std::sqrt(disc), hi.a - lo.a);
  const double a = hi.a - (hi.a - lo.a) * (hi.df + d2 - d1) / (hi.df - lo.df + 2.0 * d2);
  if (!std::isfinite(a)) return mid;
  const double left = std::min(lo.a, hi.a), right = std::max(lo.a, hi.a);
  const double margin = 0.1 * (right - left);
  return std::clamp(a, left + margin, right - margin);
}

// Searches along st.d from st.x for a step satisfying the strong Wolfe
// conditions, starting with step a0. On success moves st.x, st.f, st.g
// there and returns true; returns false when no step with a sufficient
// decrease was found within the evaluation budget.
bool line_search(State& st, const ObjectiveWithGradient& fg, const BfgsOptions& opt, double a0) {
  const double f0 = st.f;
  const double df0 = dot(st.g, st.d, st.n);
  int budget = opt.max_line_evaluations;
  auto sufficient = [&](const LinePoint& p) { return p.f <= f0 + opt.c1 * p.a * df0; };
  auto curvature = [&](const LinePoint& p) { return std::fabs(p.df) <= -opt.c2 * df0; };
  // Best point with a sufficient decrease so far (a = 0: none).
  LinePoint best{0.0, f0, df0};
  auto keep = [&](const LinePoint& p) {
    if (p.a > 0.0 && sufficient(p) && p.f < best.f) {
      best = p;
      for (int i = 1; i <= st.n; ++i) st.glo[i] = st.gt[i];
    }
  };
  auto accept = [&](const LinePoint& p, const nr::Vector& g) {
    for (int i = 1; i <= st.n; ++i) {
      st.x[i] += p.a * st.d[i];
      st.g[i] = g[i];
    }
    st.f = p.f;
    return true;
  };
  // The zoom between lo (sufficient decrease, lowest so far) and hi.
  auto zoom = [&](LinePoint lo, LinePoint hi) {
    while (budget-- > 0) {
      const LinePoint p = evaluate(st, fg, interpolate(lo, hi));
      keep(p);
      if (!sufficient(p) || p.f >= lo.f) {
        hi = p;
      } else {
        if (curvature(p)) return accept(p, st.gt);
        if (p.df * (hi.a - lo.a) >= 0.0) hi = lo;
        lo = p;
      }
      if (std::fabs(hi.a - lo.a) <= 1e-16 * std::max(hi.a, lo.a)) break;
    }
    return best.a > 0.0 ? accept(best, st.glo) : false;
  };
  LinePoint prev{0.0, f0, df0};
  double a = a0;
  for (int i = 0; budget-- > 0; ++i) {
    const LinePoint p = evaluate(st, fg, a);
    keep(p);
    if (!sufficient(p) || (i > 0 && p.f >= prev.f)) return zoom(prev, p);
    if (curvature(p)) return accept(p, st.gt);
    if (p.df >= 0.0) return zoom(p, prev);
    prev = p;
    a *= 2.0;
  }
  return best.a > 0.0 ? accept(best, st.glo) : false;
}

// Replaces the symmetric matrix a[1..n][1..n] (its lower triangle read) by
// its inverse when it is positive definite, by the Cholesky factor a = L L'
// and the solve of L L' X = I, and returns true; leaves it unchanged and
// returns false otherwise (a pivot not positive, or a value not finite).
bool invert_positive_definite(nr::Matrix& a, int n) {
  Eigen::MatrixXd m(n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) m(i - 1, j - 1) = a[i][j];
  // LLT takes a NaN pivot for a positive one: the values are checked first.
  if (!m.allFinite()) return false;
  const Eigen::LLT<Eigen::MatrixXd> llt(m);
  if (llt.info() != Eigen::Success) return false;
  const Eigen::MatrixXd inv = llt.solve(Eigen::MatrixXd::Identity(n, n));
  if (!inv.allFinite()) return false;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = inv(i - 1, j - 1);
  return true;
}

}  // namespace

const char* bfgs_stop_text(BfgsStop s) {
  switch (s) {
    case BfgsStop::kConverged:
      return "relative change below ftol";
    case BfgsStop::kZeroGradient:
      return "zero gradient";
    case BfgsStop::kNoDecrease:
      return "no further decrease along the search direction";
    case BfgsStop::kIterationLimit:
      return "iteration limit";
    case BfgsStop::kNotFinite:
      return "value not finite at the start";
  }
  return "";
}

BfgsResult bfgs_minimise(nr::Vector& x, int n, const ObjectiveWithGradient& fg,
                         const BfgsOptions& opt, const BfgsHook& hook) {
  State st;
  st.n = n;
  st.x = nr::vector(1, n);
  st.g = nr::vector(1, n);
  st.d = nr::vector(1, n);
  st.xt = nr::vector(1, n);
  st.gt = nr::vector(1, n);
  st.glo = nr::vector(1, n);
  nr::Vector s = nr::vector(1, n), y = nr::vector(1, n), hy = nr::vector(1, n);
  nr::Matrix h = nr::matrix(1, n, 1, n);  // the inverse-Hessian approximation
  auto identity = [&h, n](double scale) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) h[i][j] = i == j ? scale : 0.0;
  };
  auto direction = [&] {  // d = -H g; returns g.H.g
    double ghg = 0.0;
    for (int i = 1; i <= n; ++i) {
      double acc = 0.0;
      for (int j = 1; j <= n; ++j) acc += h[i][j] * st.g[j];
      st.d[i] = -acc;
      ghg += acc * st.g[i];
    }
    return ghg;
  };
  for (int i = 1; i <= n; ++i) st.x[i] = x[i];

  BfgsResult r;
  int reported = 0;  // the last iteration handed to the hook
  auto report = [&](const nr::Vector& at) {
    if (hook && reported < r.iterations + 1) hook(r.iterations + 1, st.f, at, n);
    reported = r.iterations + 1;
  };
  st.f = finite_or_inf(fg(&st.x[1], &st.g[1]));
  st.evaluations = 1;
  auto finish = [&](BfgsStop stop) {
    for (int i = 1; i <= n; ++i) x[i] = st.x[i];
    r.stop = stop;
    r.f = st.f;
    r.evaluations = st.evaluations;
    report(x);
    return r;
  };
  if (!std::isfinite(st.f)) return finish(BfgsStop::kNotFinite);
  identity(1.0);
  bool scaled = false;
  // H from the differenced Hessian (symmetrised) at the start.
  auto start_from_differences = [&] {
    for (int k = 1; k <= n; ++k) {
      const double step = opt.difference_step * std::max(1.0, std::fabs(st.x[k]));
      for (int i = 1; i <= n; ++i) st.xt[i] = st.x[i];
      st.xt[k] += step;
      ++st.evaluations;
      const double f = fg(&st.xt[1], &st.gt[1]);
      if (!std::isfinite(f)) return;
      for (int i = 1; i <= n; ++i) st.glo[i] = (st.gt[i] - st.g[i]) / step;
      for (int i = 1; i <= n; ++i) h[i][k] = st.glo[i];  // column k
    }
    for (int i = 1; i <= n; ++i)
      for (int j = i + 1; j <= n; ++j) h[i][j] = h[j][i] = 0.5 * (h[i][j] + h[j][i]);
    if (!invert_positive_definite(h, n)) {
      for (int i = 1; i <= n; ++i) {
        const double d = std::fabs(h[i][i]);
        for (int j = 1; j <= n; ++j) h[i][j] = 0.0;
        h[i][i] = d > 0.0 && std::isfinite(d) ? 1.0 / d : 1.0;
      }
    }
    scaled = true;
  };
  if (opt.start_from_differences) start_from_differences();
  if (!scaled) identity(1.0);
  r.decrement = 0.5 * direction();
  while (true) {
    double gmax = 0.0;
    for (int i = 1; i <= n; ++i) gmax = std::max(gmax, std::fabs(st.g[i]));
    if (gmax == 0.0) return finish(BfgsStop::kZeroGradient);
    if (r.iterations >= opt.max_iterations) return finish(BfgsStop::kIterationLimit);
    report(st.x);
    double dmax = 0.0;
    for (int i = 1; i <= n; ++i) dmax = std::max(dmax, std::fabs(st.d[i]));
    const double a0 = scaled ? 1.0 : std::min(1.0, 1.0 / dmax);
    for (int i = 1; i <= n; ++i) {
      s[i] = st.x[i];
      y[i] = st.g[i];
    }
    const double fold = st.f;
    if (!line_search(st, fg, opt, a0)) {
      if (!scaled) return finish(BfgsStop::kNoDecrease);
      // H may have gone bad: one more try along the steepest descent.
      identity(1.0);
      scaled = false;
      r.decrement = 0.5 * direction();
      continue;
    }
    ++r.iterations;
    for (int i = 1; i <= n; ++i) {
      s[i] = st.x[i] - s[i];
      y[i] = st.g[i] - y[i];
    }
    const double ys = dot(y, s, n);
    if (ys > 0.0) {
      if (!scaled) {
        identity(ys / dot(y, y, n));
        scaled = true;
      }
      // H <- (I - rho s y') H (I - rho y s') + rho s s', rho = 1 / y's.
      const double rho = 1.0 / ys;
      for (int i = 1; i <= n; ++i) {
        double acc = 0.0;
        for (int j = 1; j <= n; ++j) acc += h[i][j] * y[j];
        hy[i] = acc;
      }
      const double yhy = dot(y, hy, n);
      const double c = rho * (1.0 + rho * yhy);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
          h[i][j] += c * s[i] * s[j] - rho * (hy[i] * s[j] + s[i] * hy[j]);
    }
    r.relative_change = relative_change(fold, st.f);
    r.decrement = 0.5 * direction();
    if (r.relative_change <= opt.ftol && r.decrement <= opt.gtol * (std::fabs(st.f) + 1.0))
      return finish(BfgsStop::kConverged);
  }
}

}  // namespace movra
