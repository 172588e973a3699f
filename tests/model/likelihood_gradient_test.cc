// The analytic gradient of func against central differences of func, on
// surveys with and without the step table (ages on and off the monthly
// grid), models with covariates, a product and age interactions, steps of
// 1, 3 and 12 months, every mle; and the same bits for any thread count.
#include "model/likelihood_gradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../support/expect_close.h"
#include "base/textio.h"
#include "model/likelihood.h"
#include "survey_fixture.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// The value and the gradient of a likelihood known in closed form.
constexpr Tolerance kValueRoundoff{.abs = 1e-14};
constexpr Tolerance kExactGradient{.abs = 1e-12};

using fixture::put_on_grid;

// 250 simulated people, 4 waves 14 months apart, read with steps of
// `stepm` months; covariates V1 in {0, 1}, V2 in {0, 1, 2}, V3 = V1*V2;
// unequal weights.
Survey survey(int stepm, bool on_grid) {
  const CovTables none = fixture::make_model(0, 0);
  ModelDims truth;
  const double p[8] = {-4.5, 0.02, -9.0, 0.06, -2.0, -0.02, -8.0, 0.06};
  fixture::SimSetup setup;
  setup.n = 250;
  setup.nwaves = 4;
  setup.gap_months = 14;
  setup.stepm = stepm;
  setup.seed = 11;
  Survey d = fixture::simulate_survey(setup, p, truth, none);
  d.covar = nr::matrix(0, 3, 1, d.imx);
  for (int i = 1; i <= d.imx; ++i) {
    d.covar[0][i] = 0;
    d.covar[1][i] = i % 2;
    d.covar[2][i] = (i / 2) % 3;
    d.covar[3][i] = d.covar[1][i] * d.covar[2][i];
    d.weight[i] = 0.5 + (i % 4) * 0.3;
  }
  if (on_grid) put_on_grid(d, 5, 1920, 17);
  return d;
}

// A plausible point that is not the optimum: intercepts, age slopes, and
// covariate effects of both signs.
nr::Vector point(const ModelDims& dims) {
  nr::Vector p = nr::vector(1, dims.npar());
  const double intercept[4] = {-4.0, -8.5, -2.5, -7.5};
  const double age[4] = {0.015, 0.05, -0.01, 0.05};
  for (int k = 1; k <= dims.npar(); ++k) {
    const int t = (k - 1) / dims.ncovmodel, c = (k - 1) % dims.ncovmodel + 1;
    p[k] = c == 1   ? intercept[t]
           : c == 2 ? age[t]
                    : (c % 2 ? 0.25 : -0.004) * (t % 2 ? -1 : 1) * (1 + 0.1 * c);
  }
  return p;
}

// Central differences of func, step h_k = 1e-5 max(1, |p_k|) (1e-4 on the
// intercepts' scale would already show the third derivative).
std::vector<double> central_differences(Likelihood& lik, const nr::Vector& p0, Workspace& w) {
  nr::Vector p = nr::vector(1, lik.dims.npar());
  for (int k = 1; k <= lik.dims.npar(); ++k) p[k] = p0[k];
  std::vector<double> g(static_cast<std::size_t>(lik.dims.npar()));
  for (int k = 1; k <= lik.dims.npar(); ++k) {
    const double x = p[k];
    const double h = 1e-5 * std::max(1.0, std::fabs(x));
    p[k] = x + h;
    const double fp = func(lik, &p[1], w);
    p[k] = x - h;
    const double fm = func(lik, &p[1], w);
    p[k] = x;
    g[static_cast<std::size_t>(k - 1)] = (fp - fm) / (2 * h);
  }
  return g;
}

struct ModelCase {
  const char* name;
  int ncov, nage;
};
const ModelCase kModels[] = {
    {"no covariate", 0, 0},
    {"V1 + V1*age", 1, 1},
    {"V1 + V2 + V1*V2, each also times age", 3, 3},
};

TEST(LikelihoodGradient, AgreesWithCentralDifferences) {
  // Relative to the largest component: the differences carry a rounding
  // error of about 1e-16 |F| / h and a truncation error h^2 F''' / 6.
  constexpr double kTol = 2e-6;
  struct MethodCase {
    const char* name;
    bool on_grid;
    StepMethod method;
  };
  const MethodCase kMethods[] = {{"table", true, StepMethod::kTable},
                                 {"month grid", true, StepMethod::kMonthGrid},
                                 {"direct", false, StepMethod::kTable}};
  for (const MethodCase& mc : kMethods) {
    const bool on_grid = mc.on_grid;
    for (const int stepm : {1, 3, 12}) {
      for (const ModelCase& m : kModels) {
        const Survey d = survey(stepm, on_grid);
        const CovTables cov = fixture::make_model(m.ncov, m.nage);
        ModelDims dims;
        dims.stepm = stepm;
        dims.ncovmodel = cov.terms.ncovmodel;
        const nr::Vector p = point(dims);
        for (int mle = 1; mle <= 4; ++mle) {
          SCOPED_TRACE(spf("%s, stepm %d, %s, mle %d", mc.name, stepm, m.name, mle));
          Likelihood lik = make_likelihood(d, cov, dims, mle, 1, mc.method);
          ASSERT_EQ(lik.table.active, on_grid);
          Workspace w = make_workspace(dims);
          GradientWork gw = make_gradient_work(lik);
          std::vector<double> g(static_cast<std::size_t>(dims.npar()), NAN);
          const double value = func_gradient(lik, &p[1], g.data(), w, gw);
          const double expected = func(lik, &p[1], w);
          EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " " << expected;
          const std::vector<double> fd = central_differences(lik, p, w);
          double scale = 0.0;
          for (const double x : fd) scale = std::max(scale, std::fabs(x));
          ASSERT_GT(scale, 0.0);
          for (std::size_t k = 0; k < g.size(); ++k)
            EXPECT_NEAR(g[k], fd[k], kTol * scale) << "parameter " << k + 1;
        }
      }
    }
  }
}

TEST(LikelihoodGradient, IsTheSameForAnyThreadCountAndRepeatedCalls) {
  const Survey d = survey(1, true);
  const CovTables cov = fixture::make_model(3, 3);
  ModelDims dims;
  dims.ncovmodel = cov.terms.ncovmodel;
  const nr::Vector p = point(dims);
  const auto n = static_cast<std::size_t>(dims.npar());
  for (const StepMethod method : {StepMethod::kTable, StepMethod::kMonthGrid}) {
    SCOPED_TRACE(method == StepMethod::kTable ? "table" : "month grid");
    std::vector<double> g1(n), g4(n);
    Likelihood one = make_likelihood(d, cov, dims, 1, 1, method);
    Likelihood four = make_likelihood(d, cov, dims, 1, 4, method);
    Workspace w = make_workspace(dims);
    GradientWork gw1 = make_gradient_work(one), gw4 = make_gradient_work(four);
    const double f1 = func_gradient(one, &p[1], g1.data(), w, gw1);
    // A call at another point in between: nothing of it may remain.
    nr::Vector q = nr::vector(1, dims.npar());
    for (int k = 1; k <= dims.npar(); ++k) q[k] = p[k];
    q[1] += 0.5;
    func_gradient(four, &q[1], g4.data(), w, gw4);
    const double f4 = func_gradient(four, &p[1], g4.data(), w, gw4);
    EXPECT_EQ(std::memcmp(&f1, &f4, sizeof f1), 0);
    EXPECT_EQ(std::memcmp(g1.data(), g4.data(), n * sizeof(double)), 0);
  }
}

// The weights of a bootstrap replicate (each weight times the times its
// person was drawn, 0 for one not drawn) given beside the survey give the
// value and the gradient of the survey whose weights are those: the same
// bits, with the step table and without.
TEST(LikelihoodGradient, ReplicateWeightsActAsTheSurveysOwn) {
  for (const bool on_grid : {true, false}) {
    SCOPED_TRACE(on_grid ? "table" : "direct");
    const Survey d = survey(3, on_grid);
    Survey reweighted = survey(3, on_grid);
    std::vector<double> weights(static_cast<std::size_t>(d.imx) + 1, 0.0);
    for (int i = 1; i <= d.imx; ++i) {
      const int k = (i * 7) % 4;  // drawn 0 to 3 times
      weights[static_cast<std::size_t>(i)] = d.weight[i] * k;
      reweighted.weight[i] = d.weight[i] * k;
    }
    const CovTables cov = fixture::make_model(1, 1);
    ModelDims dims;
    dims.stepm = 3;
    dims.ncovmodel = cov.terms.ncovmodel;
    const nr::Vector p = point(dims);
    const auto n = static_cast<std::size_t>(dims.npar());
    Likelihood given = make_likelihood(d, cov, dims, 1, 1);
    set_likelihood_weights(given, weights.data());
    Likelihood own = make_likelihood(reweighted, cov, dims, 1, 1);
    Workspace w = make_workspace(dims);
    GradientWork gw1 = make_gradient_work(given), gw2 = make_gradient_work(own);
    std::vector<double> g1(n), g2(n);
    const double f1 = func_gradient(given, &p[1], g1.data(), w, gw1);
    const double f2 = func_gradient(own, &p[1], g2.data(), w, gw2);
    EXPECT_EQ(std::memcmp(&f1, &f2, sizeof f1), 0) << f1 << " " << f2;
    EXPECT_EQ(std::memcmp(g1.data(), g2.data(), n * sizeof(double)), 0);
    // And they are not the survey's own weights.
    Likelihood plain = make_likelihood(d, cov, dims, 1, 1);
    EXPECT_NE(func(plain, &p[1], w), f1);
  }
}

// A hand-built case whose gradient is known: one person, one interval of a
// single step from state 1 to death, no covariate, at p = 0. Every row of
// the step matrix is uniform (1/3), P = 1/3, Q = 0, F = -2 log(1/3) and
// dF/deta_13 = -2 (1 - 1/3), dF/deta_12 = -2 (0 - 1/3); the age
// coefficients carry the age 70 as factor; the rows of state 2 do not enter.
TEST(LikelihoodGradient, MatchesTheClosedFormOfOneStep) {
  const Survey d =
      fixture::make_survey({fixture::Person({{70.0, 1}, {70.0 + 1 / 12.0, 3}}, {1}, {0})}, 0);
  const CovTables cov = fixture::make_model(0, 0);
  const ModelDims dims = fixture::two_live_states(1);
  Likelihood lik = make_likelihood(d, cov, dims, 1, 1);
  Workspace w = make_workspace(dims);
  GradientWork gw = make_gradient_work(lik);
  const std::vector<double> p(8, 0.0);
  std::vector<double> g(8, NAN);
  EXPECT_CLOSE(func_gradient(lik, p.data(), g.data(), w, gw), -2 * std::log(1 / 3.0),
               kValueRoundoff);
  const double e12 = 2.0 / 3.0, e13 = -4.0 / 3.0;
  testsupport::ExpectArraysClose(g, {e12, e12 * 70, e13, e13 * 70, 0, 0, 0, 0}, kExactGradient,
                                 "gradient");
}

}  // namespace
}  // namespace movra
