#include "model/estimates_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "survey_fixture.h"

namespace movra {
namespace {

using testsupport::Tolerance;

constexpr Tolerance kExact{.rel = 1e-15};

// Two live states and one death, model V1: 12 parameters, the estimate of
// parameter k is k / 10 and its variance 0.04 k (the SE grows with k).
Fit twelve_parameters() {
  Fit fit;
  fit.params.npar = 12;
  fit.params.p = nr::vector(1, 12);
  fit.params.covmat = nr::matrix(1, 12, 1, 12);
  fit.params.covmat.fill(0.0);
  for (int k = 1; k <= 12; ++k) {
    fit.params.p[k] = k / 10.0;
    fit.params.covmat[k][k] = 0.04 * k;
  }
  return fit;
}

ModelDims dims_v1() {
  ModelDims d = fixture::two_live_states(12);
  d.ncovmodel = 3;
  return d;
}

// The rows in the layout order, with their names and the figures of the
// normal interval and the Wald test.
TEST(EstimatesTable, OneRowPerParameterWithItsIntervalTestAndOddsRatio) {
  const Fit fit = twelve_parameters();
  const CovTables cov = fixture::make_model(1, 0);
  const EstimatesTable t = estimates_table(fit, dims_v1(), cov.terms);
  ASSERT_EQ(t.rows.size(), 12u);
  EXPECT_TRUE(t.covariance_valid);
  std::vector<std::string> labels, terms;
  for (const EstimateRow& r : t.rows) {
    labels.push_back(r.label);
    terms.push_back(r.term);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"a12", "b12", "c12", "a13", "b13", "c13", "a21",
                                              "b21", "c21", "a23", "b23", "c23"}));
  EXPECT_EQ(terms[2], "V1");
  EXPECT_EQ(terms[4], "age");
  const EstimateRow& c21 = t.rows[8];
  EXPECT_EQ(c21.k, 9);
  EXPECT_EQ(c21.i, 2);
  EXPECT_EQ(c21.j, 1);
  EXPECT_EQ(c21.c, 3);
  const double se = std::sqrt(0.36);
  EXPECT_CLOSE(c21.se, se, kExact);
  EXPECT_TRUE(c21.se_valid);
  EXPECT_CLOSE(c21.ci.lower, 0.9 - kZ975 * se, kExact);
  EXPECT_CLOSE(c21.ci.upper, 0.9 + kZ975 * se, kExact);
  EXPECT_CLOSE(c21.z, 1.5, kExact);
  EXPECT_CLOSE(c21.p_value, 0.13361440253771617, Tolerance{.rel = 1e-12});  // 2 (1 - Phi(1.5))
  EXPECT_CLOSE(c21.odds_ratio, std::exp(0.9), kExact);
  EXPECT_CLOSE(c21.odds_ratio_ci.lower, std::exp(c21.ci.lower), kExact);
  EXPECT_CLOSE(c21.odds_ratio_ci.upper, std::exp(c21.ci.upper), kExact);
}

// One rule for every standard error: a number from a positive variance of
// an estimated parameter, usable only when the covariance is valid.
TEST(EstimatesTable, OneRuleDecidesWhetherAStandardErrorCanBeUsed) {
  struct Case {
    const char* name;
    bool computed, positive_definite;
    bool se_valid_of_a13;  // a sound variance of a free parameter
  };
  const Case kCases[] = {
      {"no Hessian: the covariance as read", false, false, true},
      {"a sound Hessian", true, true, true},
      {"a Hessian not positive definite", true, false, false},
  };
  const CovTables cov = fixture::make_model(1, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fit fit = twelve_parameters();
    fit.params.covmat[2][2] = -0.1;  // b12: a variance that is not positive
    std::string err;
    ASSERT_TRUE(build_parameter_map({{{"c12", 0.3}}, {{"a21", "a23"}}}, dims_v1(), &fit.map, &err))
        << err;
    fit.hessian.computed = c.computed;
    fit.hessian.positive_definite = c.positive_definite;
    const EstimatesTable t = estimates_table(fit, dims_v1(), cov.terms);
    EXPECT_EQ(t.covariance_valid, c.se_valid_of_a13);
    const EstimateRow& b12 = t.rows[1];
    const EstimateRow& c12 = t.rows[2];
    const EstimateRow& a13 = t.rows[3];
    const EstimateRow& a21 = t.rows[6];
    EXPECT_TRUE(std::isnan(b12.se));
    EXPECT_FALSE(b12.se_valid);
    EXPECT_EQ(c12.role, ParameterRole::kFixed);
    EXPECT_TRUE(std::isnan(c12.se)) << "a fixed parameter has no standard error";
    EXPECT_FALSE(c12.se_valid);
    // The number is kept whatever the verdict: the console shows it flagged.
    EXPECT_CLOSE(a13.se, 0.4, kExact);
    EXPECT_EQ(a13.se_valid, c.se_valid_of_a13);
    EXPECT_EQ(a21.role, ParameterRole::kShared);
    EXPECT_EQ(a21.shared_with, "a23");
    EXPECT_EQ(a21.se_valid, c.se_valid_of_a13);
  }
}

// Parameters that p does not hold have no row (a fit that was not read).
TEST(EstimatesTable, HasNoRowBeyondTheEstimatesHeld) {
  Fit fit;
  const CovTables cov = fixture::make_model(1, 0);
  EXPECT_TRUE(estimates_table(fit, dims_v1(), cov.terms).rows.empty());
  fit.params.npar = 12;
  fit.params.p = nr::vector(1, 5);
  fit.params.p.fill(0.0);
  const EstimatesTable t = estimates_table(fit, dims_v1(), cov.terms);
  ASSERT_EQ(t.rows.size(), 5u);
  EXPECT_TRUE(std::isnan(t.rows[0].se)) << "no covariance matrix";
}

}  // namespace
}  // namespace movra
