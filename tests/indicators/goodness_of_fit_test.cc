#include "indicators/goodness_of_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../model/survey_fixture.h"
#include "../support/expect_close.h"
#include "../support/mem_sink.h"
#include "model/estimation.h"
#include "model/likelihood.h"
#include "numeric/powell.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A sum of a few rounded terms computed in another order.
constexpr Tolerance kRoundoff{.abs = 1e-15};

// Monthly truth of two live states and death with a term V1 (coefficients
// a, b, c of 1->2, 1->3, 2->1, 2->3): V1 = 1 raises the odds of falling ill
// (1->2) twentyfold and lowers those of recovering (2->1) as much.
const double kTruthV1[12] = {-6.0, 0.02, 2.5, -10.5, 0.06, 0.0, -3.0, -0.02, -2.5, -9.0, 0.06, 0.0};

// The truth as a vector p[1..12], and the model without V1 at the same
// intercepts and age effects.
nr::Vector truth_with_v1() {
  nr::Vector p = nr::vector(1, 12);
  for (int k = 1; k <= 12; ++k) p[k] = kTruthV1[k - 1];
  return p;
}

ModelDims monthly(int ncovmodel) {
  ModelDims d;
  d.stepm = 1;
  d.ncovmodel = ncovmodel;
  return d;
}

// A small survey: yearly interviews of a few hundred people.
Survey simulated(std::uint64_t seed) {
  fixture::SimSetup setup;
  setup.n = 300;
  setup.nwaves = 4;
  setup.gap_months = 12;
  setup.stepm = 1;
  setup.age_lo = 50;
  setup.age_hi = 85;
  setup.ncovcol = 1;
  setup.seed = seed;
  const nr::Vector truth = truth_with_v1();
  return fixture::simulate_survey(setup, &truth[1], monthly(3), fixture::make_model(1, 0));
}

// The estimates of model `cov` (dims) on `survey`, from a start near zero.
nr::Vector fitted(const Survey& survey, const CovTables& cov, const ModelDims& dims) {
  Likelihood lik = make_likelihood(survey, cov, dims, 1, 1);
  Workspace w = make_workspace(dims);
  const Objective f = [&](const double* p1) { return func(lik, p1, w); };
  const int npar = dims.npar();
  nr::Vector p = nr::vector(1, npar);
  // From the truth's intercepts and age effects.
  for (int k = 1; k <= npar; ++k) {
    const int c = (k - 1) % dims.ncovmodel, t = (k - 1) / dims.ncovmodel;
    p[k] = c < 2 ? kTruthV1[t * 3 + c] : 0.0;
  }
  nr::Matrix xi = nr::matrix(1, npar, 1, npar);
  for (int i = 1; i <= npar; ++i)
    for (int j = 1; j <= npar; ++j) xi[i][j] = i == j ? 1.0 : 0.0;
  PowellIo io;
  testsupport::MemSink sink;
  int iter = 0;
  double fret = 0;
  powell(p, xi, npar, 1e-4, &iter, &fret, f, io, progress_of(sink.sink()));
  return p;
}

TEST(GoodnessOfFit, ExpectedNumbersOfEachBandAndOriginSumToItsIntervals) {
  // Yearly steps: a death k months into an interval gives dh = 1, bh = k -
  // 12, so the interpolation between the last two steps is exercised.
  fixture::SimSetup setup;
  setup.n = 300;
  setup.nwaves = 3;
  setup.stepm = 12;
  setup.ncovcol = 1;
  setup.seed = 7;
  const nr::Vector truth = truth_with_v1();
  const CovTables cov = fixture::make_model(1, 0);
  const Survey survey = fixture::simulate_survey(setup, &truth[1], monthly(3), cov);
  ModelDims yearly = monthly(3);
  yearly.stepm = 12;
  nr::Vector p = nr::vector(1, 12);
  for (int k = 1; k <= 12; ++k) p[k] = kTruthV1[k - 1] + ((k - 1) % 3 == 0 ? 2.0 : 0.0);
  const GoodnessOfFit g = goodness_of_fit(survey, cov, yearly, p);

  ASSERT_GE(g.bands.size(), 3u);
  long intervals = 0, deaths = 0;
  for (const GofBand& b : g.bands) {
    SCOPED_TRACE(b.age_lo);
    EXPECT_EQ(b.age_lo % 10, 0);
    long band_intervals = 0;
    for (int i = 1; i <= 2; ++i) {
      long o = 0;
      double e = 0;
      for (int j = 1; j <= 3; ++j) {
        const GofCell& c = b.cells[static_cast<std::size_t>((i - 1) * 3 + (j - 1))];
        EXPECT_EQ(c.from, i);
        EXPECT_EQ(c.to, j);
        EXPECT_GE(c.expected, 0.0);
        o += c.observed;
        e += c.expected;
        if (j == 3) deaths += c.observed;
      }
      EXPECT_NEAR(e, static_cast<double>(o), 1e-9 * (1.0 + static_cast<double>(o)))
          << "origin " << i;
      band_intervals += o;
    }
    EXPECT_EQ(band_intervals, b.intervals);
    intervals += b.intervals;
  }
  EXPECT_GT(deaths, 0);
  long expected_intervals = 0;
  for (int i = 1; i <= survey.imx; ++i) expected_intervals += survey.wav[i] - 1;
  EXPECT_EQ(intervals, expected_intervals);

  // The statistic is the sum of the used cells, and the largest of them
  // come first.
  double sum = 0;
  for (const GofBand& b : g.bands)
    for (const GofCell& c : b.cells) {
      EXPECT_EQ(c.used, c.expected >= kMinExpected);
      if (c.used) sum += c.contribution;
    }
  EXPECT_NEAR(g.statistic, sum, 1e-9 * sum);
  ASSERT_FALSE(g.largest.empty());
  for (std::size_t k = 1; k < g.largest.size(); ++k)
    EXPECT_GE(g.largest[k - 1].contribution, g.largest[k].contribution);
}

// The expected number of the state reached is the likelihood's own
// interval probability: P and Q of the contribution, interpolated at the
// exact delay (here 2 yearly steps less 5 months, with V1 = 1).
TEST(GoodnessOfFit, ExpectedNumberIsTheLikelihoodsIntervalProbability) {
  const std::vector<fixture::Person> people = {
      fixture::Person({{63.5, 1}, {64.5 + 7 / 12.0, 2}}, {2}, {-5}, 1.0, {1})};
  const Survey survey = fixture::make_survey(people, 1);
  const CovTables cov = fixture::make_model(1, 0);
  ModelDims yearly = monthly(3);
  yearly.stepm = 12;
  nr::Vector p = truth_with_v1();
  for (int k = 1; k <= 12; k += 3) p[k] += 3.0;  // yearly odds
  Likelihood lik = make_likelihood(survey, cov, yearly, 1, 1, StepMethod::kLiteral);
  Workspace w = make_workspace(yearly);
  static_cast<void>(func(lik, &p[1], w));
  const double beta = -5.0 / 12;
  const double want = (1 + beta) * lik.pout[1] - beta * lik.qout[1];
  const GoodnessOfFit g = goodness_of_fit(survey, cov, yearly, p);
  ASSERT_EQ(g.bands.size(), 1u);
  EXPECT_EQ(g.bands[0].age_lo, 60);
  const GofCell& c = g.bands[0].cells[1];  // 1 -> 2
  EXPECT_EQ(c.observed, 1);
  EXPECT_CLOSE(c.expected, want, kRoundoff);
  EXPECT_GT(std::fabs(lik.pout[1] - lik.qout[1]), 0.01);  // the interpolation matters
}

// A chi-square of 25 degrees of freedom lies within 0.4 .. 1.6 times them
// with probability about 0.99; the fitted parameters lower it further.
constexpr double kGoodLow = 0.2, kGoodHigh = 1.5, kWrongLow = 4.0;

TEST(GoodnessOfFit, TheOwnModelFitsAndAModelWithoutAStrongCovariateDoesNot) {
  const CovTables with_v1 = fixture::make_model(1, 0);
  const CovTables without = fixture::make_model(0, 0);
  for (const std::uint64_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    const Survey survey = simulated(seed);
    ModelDims d4 = monthly(3), d2 = monthly(2);
    d4.stepm = d2.stepm = 12;
    const GoodnessOfFit good = goodness_of_fit(survey, with_v1, d4, fitted(survey, with_v1, d4), 1);
    const GoodnessOfFit wrong =
        goodness_of_fit(survey, without, d2, fitted(survey, without, d2), 1);
    // The own model: the statistic lies where a chi-square of df (less
    // the fitted parameters) lies; the model without V1: many times df in
    // the V1 split.
    EXPECT_GT(good.statistic, kGoodLow * good.df);
    EXPECT_LT(good.statistic, kGoodHigh * good.df);
    EXPECT_GT(wrong.statistic, kWrongLow * wrong.df);
    ASSERT_FALSE(wrong.largest.empty());
    EXPECT_GE(wrong.largest[0].contribution, wrong.statistic / kWrongLow / 2);
  }
}

}  // namespace
}  // namespace movra
