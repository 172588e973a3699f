/*
 * Exercises the prevalence projection on a small old-age model with two live states and a third
 * state, entered with no observed weight. Most tests build a model, settings and a table of
 * observed prevalences, pass them through one helper to prevforecast, and read the result as
 * blocks per covariate combination, then years, then rows per starting age. Rows are checked
 * against hand-set values or against probabilities recomputed with hpxij. Blocks, years and rows
 * count from 0, while combinations, states and ages in the tables count from 1.
 */
#include "forecast/prevalence_forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../indicators/fixtures.h"
#include "../support/expect_close.h"
#include "../support/old_age_model.h"
#include "indicators/observed_prevalence.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A mean of a few rounded terms computed in another order.
constexpr Tolerance kRoundoff{.abs = 1e-15};

using testing_fixtures::parameters_of;
using testsupport::make_old_age_model;
using testsupport::OldAgeModel;
using Outcome = PrevalenceForecast::Outcome;

// Prevalences of state 1 that differ by age and combination, state 2 the
// complement.
nr::Arr3 observed(int ncomb) {
  nr::Arr3 t = alloc_probs(2, ncomb);
  for (int a = 1; a <= 130; ++a)
    for (int c = 1; c <= ncomb; ++c) {
      // Stays strictly between 0 and 1 for the one to four combinations used here: 0.846 at age 1,
      // combination 1, and 0.18 at age 130, combination 4.
      t[a][1][c] = 0.9 - 0.004 * a - 0.05 * c;
      t[a][2][c] = 1 - t[a][1][c];
    }
  return t;
}

// With the default agemin_obs of 70, fage = 72 gives four starting ages in descending order, 72,
// 71, 70 and 69: the lowest is one below agemin_obs. Row indexes in the tests rely on this order.
Settings forecast_settings(int stepm, double start, double final) {
  Settings s;
  s.stepm = s.estepm = stepm;
  s.fage = 72;
  // The third field is the year and decides the range: equal years still project one year,
  // although the other fields put the start (1, 7) after the end (1, 1).
  s.start_proj = {1, 7, start};
  s.final_proj = {1, 1, final};
  s.prevdatebeg = 1998.5;
  s.prevdateend = 2001.25;
  return s;
}

PrevalenceForecast forecast(OldAgeModel& m, const Settings& s, const nr::Arr3& probs,
                            double agemin_obs = 70, double dateintmean = 2000.0) {
  const Parameters params = parameters_of(m.p, m.delta, m.V);
  const FittedModel model{m.dims, m.cov, params};
  return prevforecast(s, probs, agemin_obs, dateintmean, model, m.work);
}

// The value P_ij (i live) or, for i = 0, p.j of a row with nlstate = 2.
double value(const ForecastRow& row, int i, int j) {
  // Values are grouped by arrival state j, three to a group: P1j, P2j, then p.j. So p.2 is at (2 -
  // 1) * 3 + 2 = 5. No bounds are checked, so the row must hold nine values.
  return row.values[static_cast<std::size_t>((j - 1) * 3 + (i == 0 ? 2 : i - 1))];
}

// The expected row of starting age a0, h steps of r model steps on, for
// combination k: probabilities from hpxij, weights probs[a0][i][k].
void expect_row(OldAgeModel& m, const ForecastRow& row, double a0, int h, int r, int k,
                const nr::Arr3& weights) {
  nr::Arr3 P = nr::ma3x(1, 3, 1, 3, 0, h);
  hpxij(P, h, a0, r, &m.p[1], m.dims, m.cov, k, m.work);
  // Guards the indexing in value(). A failure here leaves only this helper; the calling test goes
  // on.
  ASSERT_EQ(row.values.size(), 9u);
  for (int j = 1; j <= 3; ++j) {
    double sum = 0;
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(value(row, i, j), P[i][j][h]) << i << j;
      // The weight is taken at the starting age a0, not at the age reached, which is what row.age
      // holds.
      sum += P[i][j][h] * weights[static_cast<int>(a0)][i][k];
    }
    // Compared without tolerance, so adding the terms in another order in the forecast could fail
    // here by a rounding.
    EXPECT_EQ(value(row, 0, j), sum) << j;
  }
}

// At horizon zero nobody has moved: Pij is the identity, so p.j is the observed prevalence itself,
// and p.3 is 0 because only states 1 and 2 carry weights.
TEST(Prevforecast, FinalYearEqualToTheStartGivesTheIdentityWeightedByTheObservedPrevalence) {
  OldAgeModel m = make_old_age_model(12);
  Settings s = forecast_settings(12, 2003, 2003);
  s.fage = 70;
  const nr::Arr3 probs = observed(1);
  const PrevalenceForecast fc = forecast(m, s, probs, 70, 2000.0);
  ASSERT_EQ(fc.outcome, Outcome::kProjected);
  ASSERT_EQ(fc.blocks.size(), 1u);
  ASSERT_EQ(fc.blocks[0].size(), 1u);
  const ForecastYear& y = fc.blocks[0][0];
  EXPECT_EQ(y.year, 2003);
  ASSERT_EQ(y.rows.size(), 2u);  // a0 = 70, 69
  for (int n = 0; n < 2; ++n) {
    const int a0 = 70 - n;
    EXPECT_EQ(y.rows[n].age, a0);
    EXPECT_EQ(value(y.rows[n], 1, 1), 1.0);
    EXPECT_EQ(value(y.rows[n], 2, 1), 0.0);
    EXPECT_EQ(value(y.rows[n], 0, 1), probs[a0][1][1]);
    EXPECT_EQ(value(y.rows[n], 0, 2), probs[a0][2][1]);
    EXPECT_EQ(value(y.rows[n], 0, 3), 0.0);
  }
}

// An inverted range is not an error: the block of the combination is still there, only empty.
TEST(Prevforecast, FinalYearBeforeTheStartGivesBlocksWithoutYears) {
  OldAgeModel m = make_old_age_model(12);
  const PrevalenceForecast fc = forecast(m, forecast_settings(12, 2003, 2002), observed(1));
  ASSERT_EQ(fc.blocks.size(), 1u);
  EXPECT_TRUE(fc.blocks[0].empty());
}

TEST(Prevforecast, MonthlyStepsGiveStepSixtyForTheFifthYear) {
  OldAgeModel m = make_old_age_model(1);
  const nr::Arr3 probs = observed(1);
  const PrevalenceForecast fc = forecast(m, forecast_settings(1, 2000, 2005), probs);
  ASSERT_EQ(fc.blocks[0].size(), 6u);
  for (int y = 0; y <= 5; ++y) {
    EXPECT_EQ(fc.blocks[0][y].year, 2000 + y);
    EXPECT_EQ(fc.blocks[0][y].rows.size(), 4u) << y;  // a0 = 72..69
  }
  const std::vector<ForecastRow>& rows = fc.blocks[0][5].rows;
  EXPECT_EQ(rows[0].age, 77);  // a0 = 72 first: 60 monthly steps to age 77
  expect_row(m, rows[0], 72, 60, 1, 1, probs);
  EXPECT_EQ(rows[3].age, 74);  // a0 = 69
}

TEST(Prevforecast, TwoYearStepsProjectOnlyEvenYears) {
  OldAgeModel m = make_old_age_model(24);
  const PrevalenceForecast fc = forecast(m, forecast_settings(24, 2000, 2005), observed(1));
  ASSERT_EQ(fc.blocks[0].size(), 3u);
  // A step of 24 months reaches 2000, 2002 and 2004; the next would pass the final year 2005.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(fc.blocks[0][n].year, 2000 + 2 * n);
}

TEST(Prevforecast, OddStepsLoseNoRowToRounding) {
  // stepm = 27: years advance by 3 and step h = 4y/9 has horizon y; for
  // y = 63 (h = 28) the horizon (28 / 12) * 27 is 63.00000000000001 in
  // floating point, yet the row is there at every starting age.
  OldAgeModel m = make_old_age_model(27);
  Settings s = forecast_settings(27, 2000, 2063);
  s.fage = 20;
  const PrevalenceForecast fc = forecast(m, s, observed(1), 20);
  for (const ForecastYear& y : fc.blocks[0]) {
    // A row needs a whole number of steps: year 9 is h = 4, but year 3 would be h = 4/3, so its
    // entry exists without rows. Two rows are the starting ages 20 and 19.
    const bool whole = static_cast<int>(y.year - 2000) % 9 == 0;
    EXPECT_EQ(y.rows.size(), whole ? 2u : 0u) << y.year;
  }
  EXPECT_EQ(fc.blocks[0].back().year, 2063);
  EXPECT_EQ(fc.blocks[0].back().rows[0].age, 83);
}

TEST(Prevforecast, EachCombinationWeightsWithItsOwnPrevalences) {
  OldAgeModel m = make_old_age_model(12, 2);
  const nr::Arr3 probs = observed(4);
  const PrevalenceForecast fc = forecast(m, forecast_settings(12, 2000, 2002), probs);
  ASSERT_EQ(fc.blocks.size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    // The row of a0 = 72 two years on: probabilities of combination k,
    // weights of combination k.
    const ForecastYear& y2 = fc.blocks[k - 1][2];
    EXPECT_EQ(y2.year, 2002);
    EXPECT_EQ(y2.rows[0].age, 74);
    expect_row(m, y2.rows[0], 72, 2, 1, k, probs);
  }
}

TEST(Prevforecast, SmoothingWidthsSelectTheWeights) {
  OldAgeModel m = make_old_age_model(12);
  nr::Arr3 probs = observed(1);
  probs[71][1][1] = 0.2;  // a spike the 3-year mean flattens
  probs[71][2][1] = 0.8;
  // Start and final year are equal, so the probabilities are the identity and p.1 shows the weight
  // directly.
  Settings s = forecast_settings(12, 2000, 2000);
  s.mobil_average = 3;
  const PrevalenceForecast smooth = forecast(m, s, probs);
  EXPECT_FALSE(smooth.smoothing_failed);
  // (0.2 + 0.57 + 0.562) / 3 = 0.444, well away from the raw 0.2 at age 71.
  const double mean1 = (probs[71][1][1] + probs[70][1][1] + probs[72][1][1]) / 3;
  const ForecastRow& r71 = smooth.blocks[0][0].rows[1];  // a0 = 71
  EXPECT_EQ(r71.age, 71);
  EXPECT_CLOSE(value(r71, 0, 1), mean1, kRoundoff);
  s.mobil_average = 2;  // invalid: refused, raw prevalences
  const PrevalenceForecast raw = forecast(m, s, probs);
  EXPECT_TRUE(raw.smoothing_failed);
  EXPECT_EQ(raw.smoothing_width, 2);
  EXPECT_EQ(value(raw.blocks[0][0].rows[1], 0, 1), 0.2);
}

TEST(Prevforecast, AgesWithoutObservationsGiveAMissingProjection) {
  OldAgeModel m = make_old_age_model(12);
  nr::Arr3 probs = observed(1);
  // The missing value spreads through the weighted sum p.j of starting age 70 alone; the Pij do
  // not use the weights.
  probs[70][1][1] = probs[70][2][1] = std::nan("");
  const PrevalenceForecast fc = forecast(m, forecast_settings(12, 2000, 2001), probs);
  const std::vector<ForecastRow>& rows = fc.blocks[0][1].rows;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(std::isnan(value(rows[2], 0, 1)));   // a0 = 70
  EXPECT_FALSE(std::isnan(value(rows[2], 1, 1)));  // the probabilities are there
  EXPECT_FALSE(std::isnan(value(rows[1], 0, 1)));  // a0 = 71
}

TEST(Prevforecast, MeanInterviewDateIsSplitIntoDayMonthYear) {
  struct DateCase {
    double mean, day, month, year;
  };
  // The fraction of the year times 12 gives the month: 0.3 is 3.6, so month 3, and the remaining
  // 0.6 of a month gives day 18. 0.5 is month 6, and a zero month or day becomes 1, as for 2000.0.
  const DateCase kCases[] = {
      {2000.0, 1, 1, 2000},
      {2001.5, 1, 6, 2001},
      {1999.3, 18, 3, 1999},
  };
  OldAgeModel m = make_old_age_model(12);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mean);
    const PrevalenceForecast fc =
        forecast(m, forecast_settings(12, 2000, 1999), observed(1), 70, c.mean);
    EXPECT_EQ(fc.day, c.day);
    EXPECT_EQ(fc.month, c.month);
    EXPECT_EQ(fc.year, c.year);
    EXPECT_EQ(fc.dateintmean, c.mean);
  }
}

TEST(Prevforecast, RangesThatCannotBeTabulatedAndImpossibleStepsProjectNothing) {
  struct StopCase {
    const char* what;
    double agemin_obs, final_year;
    int estepm;
    Outcome outcome;
  };
  const StopCase kCases[] = {
      {"ages", -5000, 2001, 12, Outcome::kAgesOrYears},
      {"years", 70, 1e9, 12, Outcome::kAgesOrYears},
      {"steps", 70, 2001, 6, Outcome::kSteps},
  };
  OldAgeModel m = make_old_age_model(12);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Settings s = forecast_settings(12, 2000, c.final_year);
    // Replaces the estepm that forecast_settings made equal to stepm; 6 months is half a model
    // step of 12.
    s.estepm = c.estepm;
    const PrevalenceForecast fc = forecast(m, s, observed(1), c.agemin_obs);
    EXPECT_EQ(fc.outcome, c.outcome);
    // Unlike an inverted year range, a refused projection has no blocks at all, so the outcome
    // must be looked at before indexing them.
    EXPECT_TRUE(fc.blocks.empty());
  }
}

}  // namespace
}  // namespace movra
