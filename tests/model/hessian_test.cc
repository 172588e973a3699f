#include "model/hessian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "../support/mem_sink.h"
#include "base/clock.h"
#include "model/estimation.h"
#include "model/likelihood.h"
#include "model/likelihood_gradient.h"
#include "survey_fixture.h"

namespace movra {
namespace {

using testsupport::MemSink;

constexpr double kRel = 1e-9;  // relative tolerance of exact-in-theory values

using testsupport::Tolerance;
// Values exact in theory, to the rounding of a few operations (relative).
constexpr Tolerance kExact{.rel = kRel};
constexpr Tolerance kExactSmall{.rel = 2 * kRel};
// Elements of an inverse from second differences of a quadratic.
constexpr Tolerance kFiniteDifference{.abs = 1e-6};
constexpr Tolerance kSmallDeterminant{.abs = 1e-9};
constexpr Tolerance kScaledInverse{.rel = 1e-5};
// An element that is 0 by construction, and a small linear solve.
constexpr Tolerance kZero{.abs = 1e-12};
constexpr Tolerance kRoundoff{.abs = 1e-14};
// The spectrum of a Hessian of finite differences.
constexpr Tolerance kEigenvalue{.abs = 1e-12, .rel = 1e-6};
constexpr Tolerance kCondition{.rel = 1e-6};
// The steps of two scales of one function: their ratio within 20 %.
constexpr Tolerance kStepRatio{.rel = 0.2};

nr::Vector vec(std::initializer_list<double> v) {
  nr::Vector out = nr::vector(1, static_cast<int>(v.size()));
  int i = 1;
  for (double x : v) out[i++] = x;
  return out;
}

// -2 log L = 4 x1^2 + x2^2: the Hessian of -log L is diag(4, 1).
double diag41(const double* x) { return 4.0 * x[0] * x[0] + x[1] * x[1]; }

TEST(Hesscov, InvertsADiagonalHessianAndPrintsItsProgress) {
  MemSink sink;
  const nr::Vector p = vec({0.0, 0.0});
  nr::Vector delta = vec({9.0, 9.0});
  nr::Matrix cov = nr::matrix(1, 2, 1, 2);
  const Objective func = diag41;
  const HessianVerdict verdict = hesscov(cov, p, 2, delta, 2e-5, func, sink.sink());
  const std::string out = sink.console();
  EXPECT_TRUE(verdict.computed);
  EXPECT_TRUE(verdict.positive_definite);
  EXPECT_TRUE(verdict.nonpositive_variances.empty());
  EXPECT_CLOSE(cov[1][1], 0.25, kExact);
  EXPECT_CLOSE(cov[2][2], 1.0, kExact);
  EXPECT_EQ(cov[1][2], 0.0);
  EXPECT_EQ(cov[2][1], 0.0);
  // Steps from d0 = 2e-5, by hand: for x1 the trials 2e-3 and 4e-3 move the
  // objective by 1.6e-5 and 6.4e-5 (retained), 6e-3 by 1.44e-4 (the end);
  // for x2 no trial of the decade of 2e-3 moves it by 5e-6, and 2e-2 moves
  // it by 4e-4: the step is the last trial of the decade before, 2e-3.
  EXPECT_CLOSE(delta[1], 4e-3, kExact);
  EXPECT_CLOSE(delta[2], 2e-3, kExact);
  const std::string expected =
      "\nCalculation of the hessian matrix. Wait...\n"
      "12.12\n"
      "\nInverting the hessian to get the covariance matrix. Wait...\n"
      "\n#Hessian matrix#\n"
      "4.000e+00 0.000e+00 \n"
      "0.000e+00 1.000e+00 \n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(sink.log(), expected);
}

TEST(Hesscov, InvertsACorrelatedHessian) {
  // -2 log L = 2 (2 a^2 + 2 a b + 3 b^2 + c^2) around (1, -1, 0.5): the
  // Hessian of -log L is [[4, 2, 0], [2, 6, 0], [0, 0, 2]], with inverse
  // [[0.3, -0.1, 0], [-0.1, 0.2, 0], [0, 0, 0.5]].
  const Objective func = [](const double* x) {
    const double a = x[0] - 1.0, b = x[1] + 1.0, c = x[2] - 0.5;
    return 2.0 * (2.0 * a * a + 2.0 * a * b + 3.0 * b * b + c * c);
  };
  const nr::Vector p = vec({1.0, -1.0, 0.5});
  nr::Vector delta = vec({0.0, 0.0, 0.0});
  nr::Matrix cov = nr::matrix(1, 3, 1, 3);
  MemSink sink;
  const HessianVerdict verdict = hesscov(cov, p, 3, delta, 1e-6, func, sink.sink());
  const std::string out = sink.console();
  EXPECT_TRUE(verdict.positive_definite);
  const double inv[3][3] = {{0.3, -0.1, 0.0}, {-0.1, 0.2, 0.0}, {0.0, 0.0, 0.5}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_CLOSE(cov[i][j], inv[i - 1][j - 1], kFiniteDifference) << i << j;
  EXPECT_NE(out.find("\n123.12.13.23\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos);
}

TEST(Hesscov, SizesItsWorkFromTheNumberOfParameters) {
  // More parameters than the historical fixed room of 65: -2 log L = 2 sum
  // i x_i^2 has the Hessian diag(2, 4, ..., 2 n) and the inverse diag(1/(2i)).
  constexpr int n = 70;
  const Objective func = [](const double* x) {
    double s = 0.0;
    for (int i = 1; i <= n; ++i) s += 2.0 * i * x[i - 1] * x[i - 1];
    return s;
  };
  nr::Vector p = nr::vector(1, n);
  p.fill(0.0);
  nr::Vector delta = nr::vector(1, n);
  nr::Matrix cov = nr::matrix(1, n, 1, n);
  MemSink sink;
  static_cast<void>(hesscov(cov, p, n, delta, 1e-6, func, sink.sink()));
  for (int i = 1; i <= n; ++i) {
    EXPECT_CLOSE(cov[i][i], 1.0 / (2.0 * i), kExactSmall) << i;
    for (int j = 1; j < i; ++j) ASSERT_CLOSE(cov[i][j], 0.0, kZero) << i << " " << j;
  }
}

struct HessiiCase {
  const char* name;
  double (*f)(const double*);
  double d0;
  double step;  // the step retained, delta[1]
  double res;   // the value returned (of the last trial)
  bool warns;
};

double flat(const double*) { return 7.0; }
double steep(const double* x) { return 2e6 * x[0] * x[0]; }

TEST(Hessii, RetainsTheStepOfTheSearch) {
  const HessiiCase kCases[] = {
      {"moderate curvature", diag41, 2e-5, 4e-3, 4.0, false},
      // Every decade ends at its first trial: the last decade's trial 2e-5 *
      // 1e20 is evaluated, the retained step is the trial of decade 19.
      {"flat", flat, 2e-5, 2e-5 * 1e19, 0.0, false},
      // The first trial already moves the objective by 2 > 1e-4: no step is
      // retained, and the first trial step replaces the zero step.
      {"steep: zero step replaced by the first trial", steep, 1e-3, 1e-3, 2e6, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MemSink sink;
    const nr::Vector p = vec({0.0, 0.0});
    nr::Vector delta = vec({-1.0, -1.0});
    HessWork work = make_hess_work(2);
    const Objective func = c.f;
    const double res = hessii(p, 2, c.d0, 1, delta, func, work, sink.sink());
    const std::string out = sink.console();
    EXPECT_CLOSE(delta[1], c.step, kExact);
    EXPECT_EQ(delta[2], -1.0);
    EXPECT_CLOSE(res, c.res, kExact);
    const std::string warning =
        c.warns ? "\nWarning: the step search of the hessian retained no step for parameter 1;"
                  " the first trial step 1.00000e-03 is used.\n"
                : "";
    EXPECT_EQ(out, warning);
    EXPECT_EQ(sink.log(), warning);
  }
}

TEST(Hesscov, ZeroStepFallbackKeepsTheMixedDifferencesFinite) {
  const Objective func = [](const double* x) {
    return 2e6 * x[0] * x[0] + x[1] * x[1] + 2.0 * x[0] * x[1];
  };
  const nr::Vector p = vec({0.0, 0.0});
  nr::Vector delta = vec({0.0, 0.0});
  nr::Matrix cov = nr::matrix(1, 2, 1, 2);
  MemSink sink;
  static_cast<void>(hesscov(cov, p, 2, delta, 1e-3, func, sink.sink()));
  const std::string out = sink.console();
  EXPECT_EQ(delta[1], 1e-3);
  EXPECT_NE(out.find("retained no step for parameter 1;"), std::string::npos);
  // Hessian [[2e6, 1], [1, 1]].
  const double det = 2e6 * 1.0 - 1.0;
  EXPECT_CLOSE(cov[1][1], 1.0 / det, kSmallDeterminant);
  EXPECT_CLOSE(cov[1][2], -1.0 / det, kSmallDeterminant);
  EXPECT_CLOSE(cov[2][2], 2e6 / det, kFiniteDifference);
  EXPECT_TRUE(std::isfinite(cov[1][2]));
}

// A saddle: Hessian [[1, 2], [2, 1]] (eigenvalues 3 and -1), whose inverse
// [[-1/3, 2/3], [2/3, -1/3]] has negative variances.
double saddle(const double* x) { return x[0] * x[0] + x[1] * x[1] + 4.0 * x[0] * x[1]; }
// Hessian diag(1, -1): only the second variance is negative.
double ridge(const double* x) { return x[0] * x[0] - x[1] * x[1]; }

TEST(Hesscov, WarnsWhenTheHessianIsNotPositiveDefinite) {
  struct Case {
    const char* name;
    double (*f)(const double*);
    double var1, cov12;  // the covariance matrix's first row
    std::vector<int> nonpositive;
    const char* list;
  };
  const Case kCases[] = {
      {"saddle", saddle, -1.0 / 3.0, 2.0 / 3.0, {1, 2}, " 1 2\n"},
      {"ridge", ridge, 1.0, 0.0, {2}, " 2\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MemSink sink;
    const nr::Vector p = vec({0.0, 0.0});
    nr::Vector delta = vec({0.0, 0.0});
    nr::Matrix cov = nr::matrix(1, 2, 1, 2);
    const Objective func = c.f;
    const HessianVerdict verdict = hesscov(cov, p, 2, delta, 2e-5, func, sink.sink());
    const std::string out = sink.console();
    EXPECT_TRUE(verdict.computed);
    EXPECT_FALSE(verdict.positive_definite);
    EXPECT_EQ(verdict.nonpositive_variances, c.nonpositive);
    EXPECT_CLOSE(cov[1][1], c.var1, kFiniteDifference);
    EXPECT_CLOSE(cov[1][2], c.cov12, kFiniteDifference);
    const std::string warning =
        std::string(
            "\nWarning: the hessian matrix is not positive definite; the covariance matrix is "
            "not valid and the standard errors derived from it may not be numbers.\n"
            "Variances that are not positive, parameter(s):") +
        c.list;
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    EXPECT_NE(sink.log().find(warning), std::string::npos);
  }
}

TEST(Ludcmp, SolvesASystemThatNeedsPivoting) {
  // A x = b with a zero leading element; x = (1, -2, 3).
  const double A[3][3] = {{0.0, 2.0, 1.0}, {1.0, 1.0, 1.0}, {4.0, -1.0, 2.0}};
  const double x[3] = {1.0, -2.0, 3.0};
  nr::Matrix a = nr::matrix(1, 3, 1, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) a[i][j] = A[i - 1][j - 1];
  nr::IVector indx = nr::ivector(1, 3);
  double d = 0.0;
  ASSERT_TRUE(ludcmp(a, 3, indx, &d));
  EXPECT_TRUE(d == 1.0 || d == -1.0);
  nr::Vector b = nr::vector(1, 3);
  for (int i = 1; i <= 3; ++i) {
    b[i] = 0.0;
    for (int j = 1; j <= 3; ++j) b[i] += A[i - 1][j - 1] * x[j - 1];
  }
  lubksb(a, 3, indx, b);
  for (int i = 1; i <= 3; ++i) EXPECT_CLOSE(b[i], x[i - 1], kRoundoff) << i;

  // Unit right-hand sides (leading zeros skipped) give the inverse's columns.
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    nr::Vector e = nr::vector(1, 3);
    e.fill(0.0);
    e[j] = 1.0;
    lubksb(a, 3, indx, e);
    for (int i = 1; i <= 3; ++i) {
      double s = 0.0;
      for (int k = 1; k <= 3; ++k) s += A[i - 1][k - 1] * e[k];
      EXPECT_CLOSE(s, i == j ? 1.0 : 0.0, kRoundoff) << i;
    }
  }
}

TEST(Ludcmp, ParityFollowsTheRowExchanges) {
  // The anti-diagonal needs one row exchange: parity -1.
  nr::Matrix a = nr::matrix(1, 2, 1, 2);
  a[1][1] = 0.0;
  a[1][2] = 1.0;
  a[2][1] = 1.0;
  a[2][2] = 0.0;
  nr::IVector indx = nr::ivector(1, 2);
  double d = 0.0;
  ASSERT_TRUE(ludcmp(a, 2, indx, &d));
  EXPECT_EQ(d, -1.0);
  EXPECT_EQ(indx[1], 2);
  EXPECT_EQ(indx[2], 2);
}

TEST(Ludcmp, ReportsARowWithoutANonzeroFiniteElement) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kRows[][2] = {{0.0, 0.0}, {kNaN, kNaN}, {0.0, kNaN}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row[1]);
    nr::Matrix a = nr::matrix(1, 2, 1, 2);
    a[1][1] = 1.0;
    a[1][2] = 2.0;
    a[2][1] = row[0];
    a[2][2] = row[1];
    nr::IVector indx = nr::ivector(1, 2);
    double d = 0.0;
    EXPECT_FALSE(ludcmp(a, 2, indx, &d));
    EXPECT_EQ(a[1][2], 2.0);  // left as it was
  }
}

// f/2 has Hessian [[1, 1/2], [1/2, 1]] in x1, x2 (inverse 4/3 [[1, -1/2],
// [-1/2, 1]]); the third parameter is added by each case.
double pair(const double* x) { return x[0] * x[0] + x[1] * x[1] + x[0] * x[1]; }
// The objective is not a number away from x3 = 0: the row of x3 is NaN.
double undefined_third(const double* x) {
  return pair(x) + (x[2] == 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN());
}
// The objective does not depend on x3: the row of x3 is zero, so the whole
// Hessian is singular.
double flat_third(const double* x) { return pair(x); }

TEST(Hesscov, KeepsGoingWhenTheHessianCannotBeInverted) {
  struct Case {
    const char* name;
    double (*f)(const double*);
    bool pair_finite;  // the covariance of x1, x2 is the inverse of their block
    std::vector<int> nonpositive;
    const char* list;
  };
  const Case kCases[] = {
      {"a NaN row: only its parameter has no variance", undefined_third, true, {3}, " 3\n"},
      {"a zero row: no variance is a number", flat_third, false, {1, 2, 3}, " 1 2 3\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MemSink sink;
    const nr::Vector p = vec({0.0, 0.0, 0.0});
    nr::Vector delta = vec({0.0, 0.0, 0.0});
    nr::Matrix cov = nr::matrix(1, 3, 1, 3);
    cov.fill(0.0);
    const Objective func = c.f;
    const HessianVerdict verdict = hesscov(cov, p, 3, delta, 2e-5, func, sink.sink());
    EXPECT_TRUE(verdict.computed);
    EXPECT_FALSE(verdict.positive_definite);
    EXPECT_FALSE(standard_errors_valid(verdict));
    EXPECT_EQ(verdict.nonpositive_variances, c.nonpositive);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(std::isnan(cov[3][i])) << i;
      EXPECT_TRUE(std::isnan(cov[i][3])) << i;
    }
    if (c.pair_finite) {
      EXPECT_CLOSE(cov[1][1], 4.0 / 3.0, kFiniteDifference);
      EXPECT_CLOSE(cov[1][2], -2.0 / 3.0, kFiniteDifference);
      EXPECT_CLOSE(cov[2][2], 4.0 / 3.0, kFiniteDifference);
    } else {
      EXPECT_TRUE(std::isnan(cov[1][1]) && std::isnan(cov[1][2]) && std::isnan(cov[2][2]));
    }
    const std::string list = std::string("Variances that are not positive, parameter(s):") + c.list;
    EXPECT_NE(sink.console().find(list), std::string::npos) << sink.console();
    EXPECT_NE(sink.log().find(list), std::string::npos);
  }
}

nr::Matrix square(std::initializer_list<std::initializer_list<double>> rows) {
  const int n = static_cast<int>(rows.size());
  nr::Matrix m = nr::matrix(1, n, 1, n);
  int i = 1;
  for (const auto& r : rows) {
    int j = 1;
    for (double x : r) m[i][j++] = x;
    ++i;
  }
  return m;
}

// The spectrum of small Hessians whose eigenvalues are known by hand: the
// smallest (at most three, increasing), the condition number, and the
// parameters carrying the eigenvectors of eigenvalues that are negative or
// zero relative to the largest.
TEST(HessianSpectrum, GivesTheEigenvaluesAndTheParametersOfTheOffendingOnes) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    nr::Matrix h;
    std::vector<double> smallest;
    double condition;
    std::vector<int> offending;
  };
  const Case cases[] = {
      // (1, -1) / sqrt 2 and (1, 1) / sqrt 2.
      {"positive definite", square({{2, 1}, {1, 2}}), {1, 3}, 3, {}},
      {"indefinite", square({{1, 2}, {2, 1}}), {-1, 3}, 3, {1, 2}},
      // Parameters 2 and 3 enter only through their sum: (0, 1, -1) / sqrt 2
      // has eigenvalue 0, 1 is sound.
      {"redundant pair", square({{4, 0, 0}, {0, 1, 1}, {0, 1, 1}}), {0, 2, 4}, inf, {2, 3}},
      // Below 1e-8 of the largest counts as zero; the eigenvector (0.8, 0.6, 0)
      // of the smallest names both of its large components.
      {"nearly singular",
       square({{0.36 + 0.64e-10, -0.48 + 0.48e-10, 0},
               {-0.48 + 0.48e-10, 0.64 + 0.36e-10, 0},
               {0, 0, 2}}),
       {1e-10, 1, 2},
       2e10,
       {1, 2}},
      {"four parameters",
       square({{5, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, -2}}),
       {-2, 3, 4},
       2.5,
       {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.h.rhi();
    const HessianSpectrum sp = hessian_spectrum(c.h, n);
    ASSERT_TRUE(sp.computed);
    ASSERT_EQ(sp.smallest.size(), c.smallest.size());
    for (std::size_t e = 0; e < c.smallest.size(); ++e)
      EXPECT_CLOSE(sp.smallest[e], c.smallest[e], kEigenvalue);
    if (std::isinf(c.condition))
      EXPECT_GT(sp.condition_number, 1e14);
    else
      EXPECT_CLOSE(sp.condition_number, c.condition, kCondition);
    EXPECT_EQ(sp.offending_parameters, c.offending);
  }
  // A Hessian with an element that is not a number has no spectrum; the
  // parameters with a non-finite second derivative are named.
  nr::Matrix bad = square({{1, NAN, 0}, {NAN, NAN, 0}, {0, 0, 1}});
  const HessianSpectrum sp = hessian_spectrum(bad, 3);
  EXPECT_FALSE(sp.computed);
  EXPECT_EQ(sp.nonfinite_parameters, std::vector<int>{2});
}

// A redundant parameter through hesscov: -2 log L = (x1 + x2)^2 + x3^2
// depends on x1 and x2 only through their sum, and the verdict names them.
// It reaches the hook, before the final decomposition (which ends the
// process when the inverse has a zero row), as it is returned.
TEST(Hesscov, NamesARedundantPairAndHandsTheVerdictToTheHook) {
  const Objective func = [](const double* x) {
    return (x[0] + x[1]) * (x[0] + x[1]) + x[2] * x[2];
  };
  MemSink sink;
  const nr::Vector p = vec({0.0, 0.0, 0.0});
  nr::Vector delta = vec({1.0, 1.0, 1.0});
  nr::Matrix cov = nr::matrix(1, 3, 1, 3);
  std::vector<int> hooked;
  const HessianVerdict h =
      hesscov(cov, p, 3, delta, 1e-6, func, sink.sink(),
              [&](const HessianVerdict& v) { hooked = v.spectrum.offending_parameters; });
  EXPECT_FALSE(h.positive_definite);
  ASSERT_TRUE(h.spectrum.computed);
  EXPECT_CLOSE(h.spectrum.smallest[0], 0.0, kFiniteDifference);
  EXPECT_EQ(h.spectrum.offending_parameters, (std::vector<int>{1, 2}));
  EXPECT_EQ(hooked, h.spectrum.offending_parameters);
  EXPECT_FALSE(standard_errors_valid(h));
}

namespace movra {
namespace {

// An objective that counts its evaluations, and those at one point.
struct Counted {
  std::function<double(const double*)> f;
  std::vector<double> at;  // the point whose evaluations are counted apart
  int evals = 0, evals_at = 0;
  Objective objective() {
    return [this](const double* x) {
      ++evals;
      if (std::equal(at.begin(), at.end(), x)) ++evals_at;
      return f(x);
    };
  }
};

// Off its minimum, with a gradient: -2 log L = 3 (x - 0.2)^2 + (x - 0.2)^4.
double shifted(const double* x) {
  const double a = x[0] - 0.2;
  return 3.0 * a * a + a * a * a * a;
}

// A search that starts from an earlier step retraces the search from the
// first decade exactly (same step, same value, same evaluations at the
// retained step) and saves the decades below; a hint that is too large, or
// none, gives the search from the first decade.
TEST(SearchStep, StartingFromAnEarlierStepRetracesTheFullSearch) {
  // The evaluations against the search from the first decade.
  enum Cost { kFewer, kSame, kTwoMore };
  struct Case {
    const char* name;
    double (*f)(const double*);
    double d0, hint;
    Cost cost;
  };
  const Case kCases[] = {
      {"hint at the step", diag41, 1e-8, 4e-3, kFewer},
      {"hint a decade below", diag41, 1e-8, 3e-4, kFewer},
      {"hint far below", diag41, 1e-8, 2e-6, kFewer},
      {"hint too low to save", diag41, 1e-8, 2e-7, kSame},
      // The probe 1e-2 is the trial that ends the full search: reused.
      {"hint above the step", diag41, 1e-8, 0.5, kSame},
      // The probe 1e2 is never reached by the full search: wasted.
      {"hint far above the step", diag41, 1e-8, 1e3, kTwoMore},
      {"hint in the first decade", diag41, 1e-8, 5e-8, kSame},
      {"gradient at p", shifted, 1e-8, 1e-4, kFewer},
      {"flat", flat, 1e-8, 1e-4, kFewer},
      {"steep", steep, 1e-8, 1e-4, kSame},
      // The first decade retains no step: d0 replaces it, with its warning.
      {"steep, no step retained", steep, 1e-3, 0.1, kTwoMore},
      {"no hint", diag41, 1e-8, 0.0, kSame},
      {"hint not a number", diag41, 1e-8, std::nan(""), kSame},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const nr::Vector p = vec({0.0, 0.0});
    StepSearch search;
    search.fx = c.f(&p[1]);
    HessWork work = make_hess_work(2);
    Counted full{c.f, {}}, from{c.f, {}};
    MemSink sink0, sink1;
    nr::Vector delta0 = vec({0.0, 0.0}), delta1 = vec({0.0, 0.0});
    const StepResult r0 =
        search_step(p, 2, c.d0, 1, search, delta0, full.objective(), work, sink0.sink());
    search.hint = c.hint;
    const StepResult r1 =
        search_step(p, 2, c.d0, 1, search, delta1, from.objective(), work, sink1.sink());
    EXPECT_EQ(r1.step, r0.step);
    EXPECT_EQ(delta1[1], r0.step);
    EXPECT_EQ(r1.res, r0.res);
    EXPECT_EQ(r1.f_plus, r0.f_plus);
    EXPECT_EQ(r1.f_minus, r0.f_minus);
    EXPECT_EQ(sink1.console(), sink0.console());
    // The retained step's two evaluations, by hand.
    const nr::Vector up = vec({r0.step, 0.0}), down = vec({-r0.step, 0.0});
    EXPECT_EQ(r0.f_plus, c.f(&up[1]));
    EXPECT_EQ(r0.f_minus, c.f(&down[1]));
    switch (c.cost) {
      case kFewer:
        EXPECT_LT(from.evals, full.evals);
        break;
      case kSame:
        EXPECT_EQ(from.evals, full.evals);
        break;
      case kTwoMore:
        EXPECT_EQ(from.evals, full.evals + 2);
        break;
    }
  }
}

// hesscov evaluates func at p once; the gradient at the estimate then takes
// its differences from the step searches' evaluations, with the same values
// as when it evaluates them itself, and evaluates nothing.
TEST(Hesscov, EvaluatesTheEstimateOnceAndHandsTheGradientItsPoints) {
  const auto f = [](const double* x) {
    const double a = x[0] - 1.0, b = x[1] + 1.0, c = x[2] - 0.5;
    return 2.0 * (2.0 * a * a + 2.0 * a * b + 3.0 * b * b + c * c) + 0.3 * a + 0.01 * b * b * b;
  };
  Fit fit;
  fit.params.npar = 3;
  fit.params.p = vec({1.0, -1.0, 0.5});
  fit.params.delta = vec({1e-4, 0.0, 2e-2});
  fit.params.covmat = nr::matrix(1, 3, 1, 3);
  Counted counted{f, {1.0, -1.0, 0.5}};
  const Objective func = counted.objective();
  MemSink sink;
  Parameters& par = fit.params;
  fit.hessian = hesscov(par.covmat, par.p, 3, par.delta, 1e-8, func, sink.sink());
  EXPECT_EQ(counted.evals_at, 1);
  EXPECT_EQ(fit.hessian.f_at, f(&par.p[1]));
  const int after_hessian = counted.evals;
  const GradientVerdict reused = gradient_at_estimate(fit, func);
  EXPECT_EQ(counted.evals, after_hessian);
  const HessianVerdict kept = fit.hessian;
  fit.hessian = HessianVerdict();
  const GradientVerdict evaluated = gradient_at_estimate(fit, func);
  fit.hessian = kept;
  EXPECT_EQ(counted.evals, after_hessian + 6);
  EXPECT_EQ(reused.largest, evaluated.largest);
  EXPECT_EQ(reused.value, evaluated.value);
  EXPECT_EQ(reused.times_se, evaluated.times_se);
  // Moved from the point of the Hessian, the gradient evaluates again.
  fit.params.p[2] += 0.1;
  static_cast<void>(gradient_at_estimate(fit, func));
  EXPECT_EQ(counted.evals, after_hessian + 12);
}

// The target changes of the step search follow |-2 log L| beyond
// kStepSearchScale: c (1 + q(x)) with q = 2 x1^2 + x1 x2 + x2^2 (the Hessian
// of half of it is c [[2, 0.5], [0.5, 1]]) gets the same steps for every
// large c, and the legacy steps while c stays below the scale.
TEST(Hesscov, StepsFollowTheScaleOfTheObjective) {
  struct Case {
    double c;
    double factor;
  };
  const Case kCases[] = {
      {1e3, 1.0}, {1e4, 1.0}, {1e6, 1e6 / kStepSearchScale}, {1e8, 1e8 / kStepSearchScale}};
  std::vector<double> steps_large;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.c);
    const double scale = c.c;
    const Objective func = [scale](const double* x) {
      return scale * (1.0 + 2.0 * x[0] * x[0] + x[0] * x[1] + x[1] * x[1]);
    };
    const nr::Vector p = vec({0.0, 0.0});
    nr::Vector delta = vec({0.0, 0.0});
    nr::Matrix cov = nr::matrix(1, 2, 1, 2);
    MemSink sink;
    const HessianVerdict h = hesscov(cov, p, 2, delta, 1e-8, func, sink.sink());
    EXPECT_DOUBLE_EQ(h.step_factor, c.factor);
    // The inverse of c [[2, 0.5], [0.5, 1]].
    const double det = scale * scale * 1.75;
    // Within 1e-5: the objective is rounded to about 1e-16 c and the mixed
    // differences move it by about 1e-10 c; with fixed target changes they
    // would move it by about 1e-6 whatever c, drowned in rounding at 1e8.
    EXPECT_CLOSE(cov[1][1], scale / det, kScaledInverse);
    // The same bound as the diagonal's: 1e-5 of scale / det.
    EXPECT_CLOSE(cov[1][2], -0.5 * scale / det, Tolerance{.rel = 2e-5});
    if (c.factor == 1.0) {
      // The legacy search: as hessii.
      for (int k = 1; k <= 2; ++k) {
        nr::Vector legacy = vec({0.0, 0.0});
        HessWork work = make_hess_work(2);
        static_cast<void>(hessii(p, 2, 1e-8, k, legacy, func, work, sink.sink()));
        EXPECT_EQ(delta[k], legacy[k]) << k;
      }
    } else if (steps_large.empty()) {
      steps_large = {delta[1], delta[2]};
    } else {
      EXPECT_DOUBLE_EQ(delta[1], steps_large[0]);
      EXPECT_DOUBLE_EQ(delta[2], steps_large[1]);
    }
  }
}

// The Hessian of one truth at two survey sizes: the information grows with
// the people, so the variances shrink in proportion. Monthly transitions
// with an age effect, 3 interviews a year apart, a model of 3-month steps
// fitted from the truth (the
// step search is meant for the optimum: elsewhere the gradient makes one
// side of every small step fall).
TEST(Hesscov, VariancesShrinkInProportionToTheSurveySize) {
  const double kTruth[8] = {-6.0, 0.02, -10.5, 0.06, -3.0, -0.02, -9.0, 0.06};
  const ModelDims dims = fixture::two_live_states(1);
  const CovTables cov = fixture::make_model(0, 0);
  const auto variances = [&](int people) {
    fixture::SimSetup setup;
    setup.n = people;
    setup.nwaves = 3;
    setup.gap_months = 12;
    setup.stepm = 3;
    setup.seed = 4242;
    const Survey d = fixture::simulate_survey(setup, kTruth, dims, cov);
    const ModelDims quarterly = fixture::two_live_states(3);
    Likelihood lik = make_likelihood(d, cov, quarterly, 1, 2);
    Workspace w = make_workspace(quarterly);
    const Objective f = [&](const double* p1) { return func(lik, p1, w); };
    Fit fit;
    fit.params.npar = 8;
    fit.params.p = nr::vector(1, 8);
    for (int k = 1; k <= 8; ++k) fit.params.p[k] = kTruth[k - 1];
    fit.params.delta = nr::vector(1, 8);
    fit.params.delta.fill(1e-4);
    fit.params.covmat = nr::matrix(1, 8, 1, 8);
    MemSink sink;
    TimeVal start = now(), curr = start;
    const IterationHooks quiet{[] {}, [](int, double, long, const nr::Vector&, int) {},
                               [] { return Status::ok(); }};
    EXPECT_TRUE(mlikeli(fit, 1e-6, f, start, curr, quiet, sink.sink()).is_ok());
    Parameters& par = fit.params;
    const HessianVerdict h = hesscov(par.covmat, par.p, 8, par.delta, 1e-8, f, sink.sink());
    EXPECT_TRUE(h.positive_definite) << people;
    std::vector<double> var;
    for (int k = 1; k <= 8; ++k) var.push_back(par.covmat[k][k]);
    return var;
  };
  const int kSmall = 1000, kLarge = 10000;
  const std::vector<double> small = variances(kSmall), large = variances(kLarge);
  const double ratio = static_cast<double>(kLarge) / kSmall;
  for (std::size_t k = 0; k < small.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_CLOSE(small[k] / large[k], ratio, kStepRatio);
  }
}

}  // namespace
}  // namespace movra

// The Hessian from the analytic gradient against the finite-difference
// Hessian of func, at the estimate of simulated surveys: models of 1-, 3-
// and 12-month steps, with and without a covariate and its interaction with
// age, monthly (step table) and off-grid ages (direct intervals), and two
// values of mle. Each variance within 1 % and the same verdict; the steps
// (the scales the variance tables reuse) are the same bits, as both run
// the same searches.
TEST(HesscovGradient, AgreesWithTheFiniteDifferenceHessian) {
  struct Case {
    const char* name;
    int stepm, ncov, nage, mle;
    bool on_grid;
  };
  const Case kCases[] = {
      {"monthly, no covariate", 1, 0, 0, 1, true},
      {"quarterly, V1", 3, 1, 0, 1, true},
      {"yearly, V1 + V1*age, mle 3", 12, 1, 1, 3, true},
      {"monthly, V1, off the grid", 1, 1, 0, 1, false},
  };
  const double kTruth[8] = {-6.0, 0.02, -10.5, 0.06, -3.0, -0.02, -9.0, 0.06};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fixture::SimSetup setup;
    setup.n = 1500;
    setup.nwaves = 4;
    setup.gap_months = 18;
    setup.stepm = c.stepm;
    setup.ncovcol = 1;
    setup.seed = 77;
    const ModelDims monthly = fixture::two_live_states(1);
    const CovTables none = fixture::make_model(0, 0);
    Survey d = fixture::simulate_survey(setup, kTruth, monthly, none);
    if (c.on_grid) fixture::put_on_grid(d, 5, 1920, 17);
    const CovTables cov = fixture::make_model(c.ncov, c.nage);
    ModelDims dims = fixture::two_live_states(c.stepm);
    dims.ncovmodel = cov.terms.ncovmodel;
    const int npar = dims.npar();
    Likelihood lik = make_likelihood(d, cov, dims, c.mle, 1);
    ASSERT_EQ(lik.table.active, c.on_grid);
    Workspace w = make_workspace(dims);
    GradientWork gw = make_gradient_work(lik);
    const Objective f = [&](const double* p1) { return func(lik, p1, w); };
    const ObjectiveWithGradient fg = [&](const double* p1, double* g1) {
      return func_gradient(lik, p1, g1, w, gw);
    };
    Fit fit;
    fit.params.npar = npar;
    fit.params.p = nr::vector(1, npar);
    fit.params.p.fill(0.0);
    for (int t = 0; t < 4; ++t) {
      fit.params.p[t * dims.ncovmodel + 1] = kTruth[2 * t];
      fit.params.p[t * dims.ncovmodel + 2] = kTruth[2 * t + 1];
    }
    MemSink sink;
    TimeVal start = now(), curr = start;
    const IterationHooks quiet{[] {}, [](int, double, long, const nr::Vector&, int) {},
                               [] { return Status::ok(); }};
    ASSERT_TRUE(mlikeli_bfgs(fit, 1e-9, fg, f, start, curr, quiet, sink.sink()).is_ok());
    const nr::Vector& p = fit.params.p;
    nr::Vector delta_fd = nr::vector(1, npar), delta_g = nr::vector(1, npar);
    delta_fd.fill(1e-4);
    delta_g.fill(1e-4);
    nr::Matrix cov_fd = nr::matrix(1, npar, 1, npar), cov_g = nr::matrix(1, npar, 1, npar);
    const HessianVerdict fd = hesscov(cov_fd, p, npar, delta_fd, 1e-8, f, sink.sink());
    const HessianVerdict gr = hesscov_gradient(cov_g, p, npar, delta_g, 1e-8, f, fg, sink.sink());
    EXPECT_TRUE(fd.positive_definite);
    EXPECT_EQ(gr.positive_definite, fd.positive_definite);
    EXPECT_EQ(standard_errors_valid(gr), standard_errors_valid(fd));
    for (int k = 1; k <= npar; ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(fixture::same_bits(delta_g[k], delta_fd[k]));
      EXPECT_NEAR(cov_g[k][k], cov_fd[k][k], 0.01 * cov_fd[k][k]);
    }
  }
}

// A covariate equal to 1 for everyone duplicates the intercepts: the
// Hessian from the gradient is exact to about 1e-10 relative, so it finds
// the zero eigenvalues and names each intercept with its twin (the second
// differences of func, accurate to about 1e-5, may not tell them from
// small positive ones).
TEST(HesscovGradient, NamesTheParametersOfARedundantModel) {
  const double kTruth[8] = {-6.0, 0.02, -10.5, 0.06, -3.0, -0.02, -9.0, 0.06};
  fixture::SimSetup setup;
  setup.n = 800;
  setup.nwaves = 3;
  setup.ncovcol = 1;
  setup.seed = 5;
  const ModelDims monthly = fixture::two_live_states(1);
  Survey d = fixture::simulate_survey(setup, kTruth, monthly, fixture::make_model(0, 0));
  for (int i = 1; i <= d.imx; ++i) d.covar[1][i] = 1.0;
  const CovTables cov = fixture::make_model(1, 0);
  ModelDims dims = fixture::two_live_states(1);
  dims.ncovmodel = cov.terms.ncovmodel;
  const int npar = dims.npar();
  Likelihood lik = make_likelihood(d, cov, dims, 1, 1);
  Workspace w = make_workspace(dims);
  GradientWork gw = make_gradient_work(lik);
  const Objective f = [&](const double* p1) { return func(lik, p1, w); };
  const ObjectiveWithGradient fg = [&](const double* p1, double* g1) {
    return func_gradient(lik, p1, g1, w, gw);
  };
  nr::Vector p = nr::vector(1, npar);
  p.fill(0.0);
  for (int t = 0; t < 4; ++t) {
    p[t * 3 + 1] = kTruth[2 * t];
    p[t * 3 + 2] = kTruth[2 * t + 1];
  }
  MemSink sink;
  nr::Vector delta_g = nr::vector(1, npar);
  delta_g.fill(1e-4);
  nr::Matrix cov_g = nr::matrix(1, npar, 1, npar);
  const HessianVerdict gr = hesscov_gradient(cov_g, p, npar, delta_g, 1e-8, f, fg, sink.sink());
  EXPECT_FALSE(standard_errors_valid(gr));
  EXPECT_EQ(gr.spectrum.offending_parameters, (std::vector<int>{1, 3, 4, 6, 7, 9, 10, 12}));
}

}  // namespace
}  // namespace movra
