#include "numeric/bfgs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../support/expect_close.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// Where the stopping tests leave BFGS: the point within 1e-6 of the
// minimum, its gradient within 1e-7 of 0; the value at the minimum within
// 1e-12 (1e-14 where the minimum is 0 and the function a sum of squares).
constexpr Tolerance kPointAtStop{.abs = 1e-6};
constexpr Tolerance kGradientAtStop{.abs = 1e-7};
constexpr Tolerance kValueAtStop{.abs = 1e-12};
constexpr Tolerance kValueRoundoff{.abs = 1e-14};

// Rosenbrock's valley in n dimensions: sum 100 (x_{i+1} - x_i^2)^2 + (1 -
// x_i)^2, minimum 0 at (1, ..., 1).
double rosenbrock(const double* x, double* g, int n) {
  double f = 0.0;
  for (int i = 0; i < n; ++i) g[i] = 0.0;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
    f += 100.0 * a * a + b * b;
    g[i] += -400.0 * a * x[i] - 2.0 * b;
    g[i + 1] += 200.0 * a;
  }
  return f;
}

// An ill-conditioned quadratic 1000 + sum_i c^(i-1) (x_i - i)^2 / 2 plus a
// coupling of neighbours; its minimum solves a tridiagonal system, known
// here by checking the gradient.
double quadratic(const double* x, double* g, int n, double c) {
  double f = 1000.0;
  double w = 1.0;
  for (int i = 0; i < n; ++i, w *= c) {
    const double e = x[i] - (i + 1);
    f += 0.5 * w * e * e;
    g[i] = w * e;
  }
  for (int i = 0; i + 1 < n; ++i) {
    const double e = x[i] - (i + 1), e2 = x[i + 1] - (i + 2);
    f += 0.3 * e * e2;
    g[i] += 0.3 * e2;
    g[i + 1] += 0.3 * e;
  }
  return f;
}

struct Case {
  const char* name;
  int n;
  std::vector<double> start;
  bool rosen;
  double cond;  // quadratic: ratio of successive curvatures
};

TEST(Bfgs, ReachesTheMinimumOfRosenbrockAndOfIllConditionedQuadratics) {
  const Case kCases[] = {
      {"rosenbrock 2, classic start", 2, {-1.2, 1.0}, true, 0},
      {"rosenbrock 6", 6, {-1.0, 1.5, -0.5, 2.0, 0.3, -1.0}, true, 0},
      {"quadratic 5, condition 1e4", 5, {0, 0, 0, 0, 0}, false, 10.0},
      {"quadratic 8, far start", 8, {50, -50, 50, -50, 50, -50, 50, -50}, false, 3.0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    nr::Vector x = nr::vector(1, c.n);
    for (int i = 1; i <= c.n; ++i) x[i] = c.start[static_cast<std::size_t>(i - 1)];
    int calls = 0;
    const ObjectiveWithGradient fg = [&](const double* x1, double* g1) {
      ++calls;
      return c.rosen ? rosenbrock(x1, g1, c.n) : quadratic(x1, g1, c.n, c.cond);
    };
    BfgsOptions opt;
    opt.ftol = 1e-12;
    opt.gtol = 1e-20;
    std::vector<int> iters;
    const BfgsResult r = bfgs_minimise(
        x, c.n, fg, opt, [&](int it, double, const nr::Vector&, int) { iters.push_back(it); });
    EXPECT_TRUE(r.stop == BfgsStop::kConverged || r.stop == BfgsStop::kZeroGradient ||
                r.stop == BfgsStop::kNoDecrease)
        << bfgs_stop_text(r.stop);
    EXPECT_EQ(r.evaluations, calls);
    // The hook sees each iteration once, in order, and the returned point.
    ASSERT_EQ(static_cast<int>(iters.size()), r.iterations + 1);
    for (std::size_t k = 0; k < iters.size(); ++k) EXPECT_EQ(iters[k], static_cast<int>(k) + 1);
    std::vector<double> g(static_cast<std::size_t>(c.n));
    const double f = fg(&x[1], g.data());
    EXPECT_EQ(f, r.f);
    if (c.rosen) {
      EXPECT_CLOSE(f, 0.0, kValueRoundoff);
      for (int i = 1; i <= c.n; ++i) EXPECT_CLOSE(x[i], 1.0, kPointAtStop) << "x" << i;
    } else {
      for (const double gi : g) EXPECT_CLOSE(gi, 0.0, kGradientAtStop);
    }
    EXPECT_LT(r.iterations, 200);
  }
}

TEST(Bfgs, StopsOnTheRelativeChangeTiedToFtol) {
  // The looser ftol stops earlier, with a relative change below it (the
  // valley raised to a minimum of 1, where a relative change means something).
  const int n = 4;
  const ObjectiveWithGradient fg = [](const double* x1, double* g1) {
    return 1.0 + rosenbrock(x1, g1, 4);
  };
  int previous = 1 << 30;
  for (const double ftol : {1e-12, 1e-6, 1e-2}) {
    SCOPED_TRACE(ftol);
    nr::Vector x = nr::vector(1, n);
    x.fill(-1.0);
    BfgsOptions opt;
    opt.ftol = ftol;
    opt.gtol = 1.0;  // the change alone decides
    const BfgsResult r = bfgs_minimise(x, n, fg, opt);
    EXPECT_EQ(r.stop, BfgsStop::kConverged);
    EXPECT_LE(r.relative_change, ftol);
    EXPECT_LE(r.iterations, previous);
    previous = r.iterations;
  }
}

TEST(Bfgs, ShortensStepsIntoNonFiniteValuesAndReportsABadStart) {
  // f = x - log(x) is not a number for x < 0; the first step from x = 0.1
  // along -g = 9 lands at x = 1.1 by the unit bound, later steps may
  // overshoot into x < 0 and must be shortened. Minimum 1 at x = 1.
  const ObjectiveWithGradient fg = [](const double* x1, double* g1) {
    g1[0] = 1.0 - 1.0 / x1[0];
    return x1[0] - std::log(x1[0]);
  };
  nr::Vector x = nr::vector(1, 1);
  x[1] = 0.01;
  BfgsOptions opt;
  opt.ftol = 1e-14;
  opt.gtol = 1e-20;
  const BfgsResult r = bfgs_minimise(x, 1, fg, opt);
  EXPECT_NE(r.stop, BfgsStop::kNotFinite);
  EXPECT_CLOSE(x[1], 1.0, kPointAtStop);
  EXPECT_CLOSE(r.f, 1.0, kValueAtStop);

  x[1] = -1.0;
  const BfgsResult bad = bfgs_minimise(x, 1, fg, opt);
  EXPECT_EQ(bad.stop, BfgsStop::kNotFinite);
  EXPECT_EQ(bad.iterations, 0);
  EXPECT_EQ(x[1], -1.0);
}

TEST(Bfgs, RespectsTheIterationLimit) {
  const ObjectiveWithGradient fg = [](const double* x1, double* g1) {
    return rosenbrock(x1, g1, 2);
  };
  nr::Vector x = nr::vector(1, 2);
  x[1] = -1.2;
  x[2] = 1.0;
  BfgsOptions opt;
  opt.max_iterations = 3;
  const BfgsResult r = bfgs_minimise(x, 2, fg, opt);
  EXPECT_EQ(r.stop, BfgsStop::kIterationLimit);
  EXPECT_EQ(r.iterations, 3);
  double g[2];
  EXPECT_LT(rosenbrock(&x[1], g, 2), rosenbrock(std::vector<double>{-1.2, 1.0}.data(), g, 2));
}

}  // namespace
}  // namespace movra
