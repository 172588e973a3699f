// The largest standardised difference of the observed from the stable
// prevalence: the cell it names, its z by construction, and the rule that
// skips ages with few interviews or a prevalence of 0 or 1.
#include "indicators/prevalence_fit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../support/expect_close.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A standardised difference made exact by construction.
constexpr Tolerance kExact{.abs = 1e-9};

constexpr double kTol = 1e-12;

// Two live states, two combinations, ages 60..62: observed 0.5 of state 1
// (so 0.5 of state 2) from 100 interviews everywhere (SE 0.05) and a model
// prevalence of 0.45 of state 1 (z = +1 for state 1, -1 for state 2), but
// for the cells that the cases change.
struct Tables {
  ObservedPrevalence period;
  StablePrevalenceVarianceTable vpl;
  Tables() {
    period.probs = alloc_probs(2, 2, 60, 62);
    period.interviews = nr::matrix(60, 62, 1, 2);
    vpl.nlstate = 2;
    vpl.blocks.resize(2);
    for (int k = 1; k <= 2; ++k)
      for (int a = 60; a <= 62; ++a) {
        period.probs[a][1][k] = 0.5;
        period.probs[a][2][k] = 0.5;
        period.interviews[a][k] = 100;
        StablePrevalenceVarianceRow r;
        r.age = a;
        r.pl = nr::vector(1, 2);
        r.var = nr::vector(1, 2);
        r.pl[1] = 0.45;
        r.pl[2] = 0.55;
        r.var[1] = r.var[2] = 1e-4;
        vpl.blocks[static_cast<size_t>(k - 1)].push_back(std::move(r));
      }
  }
  void set(int k, int a, double observed1, double model1, double n) {
    period.probs[a][1][k] = observed1;
    period.probs[a][2][k] = 1 - observed1;
    period.interviews[a][k] = n;
    auto& r = vpl.blocks[static_cast<size_t>(k - 1)][static_cast<size_t>(a - 60)];
    r.pl[1] = model1;
    r.pl[2] = 1 - model1;
  }
};

TEST(PrevalenceFit, NamesTheCellOfLargestDifferenceWithItsSign) {
  Tables t;
  // Combination 2 at 61: observed 0.2 of state 1 from 400 interviews (SE
  // 0.02) against 0.26: z = -3; state 2 (0.8 against 0.79) z = +0.5.
  t.set(2, 61, 0.2, 0.26, 400);
  t.vpl.blocks[1][1].pl[2] = 0.79;
  const PrevalenceDifference d = largest_prevalence_difference(t.period, t.vpl);
  ASSERT_TRUE(d.found);
  EXPECT_EQ(d.state, 1);
  EXPECT_EQ(d.age, 61);
  EXPECT_EQ(d.combination, 2);
  EXPECT_NEAR(d.z, -3.0, kTol);
  EXPECT_DOUBLE_EQ(d.observed, 0.2);
  EXPECT_DOUBLE_EQ(d.model, 0.26);
  EXPECT_EQ(d.interviews, 400);
  EXPECT_EQ(d.compared, 12);
  EXPECT_EQ(d.skipped, 0);
}

TEST(PrevalenceFit, SkipsFewInterviewsAPrevalenceOfZeroOrOneAndMissingCells) {
  struct Case {
    const char* what;
    double observed1, n;
  };
  // Each change at combination 1, age 60 would give the largest |z| if it
  // were compared; skipped, the largest stays the |z| = 1 of the others.
  const Case kCases[] = {
      {"19 interviews", 0.05, kMinPrevalenceN - 1},
      {"observed prevalence 0", 0.0, 1000},
      {"observed prevalence 1", 1.0, 1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Tables t;
    t.set(1, 60, c.observed1, 0.45, c.n);
    const PrevalenceDifference d = largest_prevalence_difference(t.period, t.vpl);
    ASSERT_TRUE(d.found);
    EXPECT_CLOSE(std::fabs(d.z), 1.0, kExact);
    EXPECT_EQ(d.compared, 10);
    EXPECT_EQ(d.skipped, 2);
  }
  {
    // Exactly the threshold is compared: z = 1.5 at n = 20 beats the others' 1.
    Tables t;
    t.set(1, 60, 0.5, 0.5 - 1.5 * std::sqrt(0.25 / kMinPrevalenceN), kMinPrevalenceN);
    const PrevalenceDifference d = largest_prevalence_difference(t.period, t.vpl);
    EXPECT_EQ(d.age, 60);
    EXPECT_EQ(d.combination, 1);
    EXPECT_CLOSE(d.z, 1.5, kExact);
  }
  {
    // No observed prevalence, or a model prevalence that is not finite: not a cell at all.
    Tables t;
    for (int a = 60; a <= 62; ++a)
      for (int k = 1; k <= 2; ++k) t.period.probs[a][1][k] = NAN;
    t.vpl.blocks[0][0].pl[2] = NAN;
    const PrevalenceDifference d = largest_prevalence_difference(t.period, t.vpl);
    EXPECT_EQ(d.compared, 5);  // state 2 only, less the missing model value
    EXPECT_EQ(d.skipped, 0);
  }
  {
    // Nothing to compare: no cell found, z missing.
    Tables t;
    for (int a = 60; a <= 62; ++a)
      for (int k = 1; k <= 2; ++k) t.period.interviews[a][k] = 5;
    const PrevalenceDifference d = largest_prevalence_difference(t.period, t.vpl);
    EXPECT_FALSE(d.found);
    EXPECT_TRUE(std::isnan(d.z));
    EXPECT_EQ(d.skipped, 12);
    EXPECT_FALSE(largest_prevalence_difference(ObservedPrevalence{}, t.vpl).found);
  }
}

}  // namespace
}  // namespace movra
