#include "indicators/observed_prevalence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/expect_close.h"
#include "fixtures.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// Means of dates in years (about 2000): 1e-12 years where the terms are
// few, 1e-9 over whole years.
constexpr Tolerance kMeanDate{.abs = 1e-12};
constexpr Tolerance kMeanYear{.abs = 1e-9};

using testing_fixtures::make_survey;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;
using testing_fixtures::wave;

// The prevalence period and waves of these tests.
Settings period(double beg, double end, int firstpass, int lastpass) {
  Settings s;
  s.nlstate = 2;
  s.prevdatebeg = beg;
  s.prevdateend = end;
  s.firstpass = firstpass;
  s.lastpass = lastpass;
  return s;
}

FreqSummaryArgs classes(int a0, int a1) {
  FreqSummaryArgs a;
  a.a0 = a0;
  a.a1 = a1;
  a.firstpass = 1;
  a.lastpass = 2;
  return a;
}

TEST(Probs, EntriesStartAsNoDataAndOutOfRangeLookupsAreNoData) {
  nr::Arr3 probs = alloc_probs(3, 4, 20, 140);
  EXPECT_LE(probs.lo1(), 0);
  EXPECT_EQ(probs.hi1(), 140);
  EXPECT_EQ(probs.hi2(), 3);
  EXPECT_EQ(probs.hi3(), 4);
  EXPECT_TRUE(std::isnan(probs[70][2][3]));
  EXPECT_TRUE(std::isnan(probs_at(probs, 141, 1, 1)));
  EXPECT_TRUE(std::isnan(probs_at(probs, 70, 4, 1)));
  EXPECT_EQ(alloc_probs(2, 1).hi1(), kMaxAge);
}

TEST(Prevalence, CountsTheInterviewsOfTheWindowByAgeAndCombination) {
  // Four individuals, two waves; V1 = 0 for 1, 2 and V1 = 1 for 3, 4.
  Survey s = make_survey(4, 2);
  const CovTables cov = one_binary_covariate();
  s.covar[1][3] = s.covar[1][4] = 1;
  s.weight[2] = 3;
  wave(s, 1, 1, 1, 60.2, 1, 2000);
  wave(s, 2, 1, 2, 60.7, 12, 2000);  // date 2001.0: the inclusive upper bound
  wave(s, 1, 2, 2, 61.2, 1, 2001);   // after the window
  wave(s, 2, 2, 3, 61.5, 1, 2000);   // dead: not a live count
  wave(s, 3, 1, 2, 62.0, 6, 2000);
  wave(s, 4, 1, 2, 62.9, 6, 2000);
  wave(s, 3, 2, 1, 63.0, 6, 2000);
  wave(s, 4, 2, -1, 1, 6, 2000);  // missing age code: class a1+2, no probs row
  s.agemin_obs = 60.2;
  s.agemax_obs = 63.0;
  const ObservedPrevalence prev = prevalence(s, cov, period(2000.0, 2001.0, 1, 2));
  EXPECT_TRUE(prev.dropped.empty());
  EXPECT_EQ(prev.age_lo, 60.2);
  const nr::Arr3& probs = prev.probs;
  EXPECT_DOUBLE_EQ(probs[60][1][1], 0.25);  // weights 1 (state 1) and 3 (state 2)
  EXPECT_DOUBLE_EQ(probs[60][2][1], 0.75);
  EXPECT_TRUE(std::isnan(probs[61][1][1]));  // only a death and an out-of-window wave
  EXPECT_DOUBLE_EQ(probs[62][2][2], 1.0);
  EXPECT_DOUBLE_EQ(probs[62][1][2], 0.0);
  EXPECT_DOUBLE_EQ(probs[63][1][2], 1.0);
  EXPECT_TRUE(std::isnan(probs[62][1][1]));
  EXPECT_TRUE(std::isnan(probs[65][1][2]));  // the code 1 has a class but no row
  // The interviews in a live state, not weighted (the n of a binomial SE):
  // the weight 3 counts once, the death and the wave after the window not
  // at all, the missing-age code not at a real age.
  const nr::Matrix& n = prev.interviews;
  ASSERT_EQ(n.rlo(), 60);
  ASSERT_EQ(n.rhi(), 63);
  EXPECT_EQ(n[60][1], 2);
  EXPECT_EQ(n[61][1], 0);
  EXPECT_EQ(n[62][2], 2);
  EXPECT_EQ(n[63][2], 1);
  EXPECT_EQ(n[62][1], 0);
}

TEST(Prevalence, AWaveOutsideTheTableIsListedAndDropped) {
  Survey s = make_survey(2, 1);
  const CovTables cov = no_covariates();
  wave(s, 1, 1, 1, 70.5);
  wave(s, 2, 1, 2, 95.5);  // beyond a1 + 3 = 73
  s.agemin_obs = 70;
  s.agemax_obs = 70.9;
  const ObservedPrevalence prev = prevalence(s, cov, period(1900, 2100, 1, 1));
  ASSERT_EQ(prev.dropped.size(), 1u);
  EXPECT_EQ(prev.dropped[0].i, 2);
  EXPECT_EQ(prev.dropped[0].age, 95.5);
  EXPECT_EQ(prev.dropped[0].m, 1);
  EXPECT_DOUBLE_EQ(prev.probs[70][1][1], 1.0);
  EXPECT_TRUE(std::isnan(prev.probs[95][2][1]));
}

TEST(Prevalence, WithoutAnAgeRangeEveryEntryIsNoData) {
  Survey s = make_survey(1, 1);
  wave(s, 1, 1, 1, 70.5);
  s.agemin_obs = 71;
  s.agemax_obs = 70;
  const ObservedPrevalence prev = prevalence(s, no_covariates(), period(1900, 2100, 1, 1));
  EXPECT_TRUE(std::isnan(prev.probs[70][1][1]));
  EXPECT_TRUE(prev.dropped.empty());
}

TEST(RecodeMissingAges, CodesZeroAndOneBecomeTheClassesAfterTheOldestAge) {
  struct RecodeCase {
    double age;
    int a1;
    double recoded;
  };
  const RecodeCase kCases[] = {
      {0, 71, 72},
      {1, 71, 73},
      {70.5, 71, 70.5},
      {2, 71, 2},
      // With a1 = 0 the code 0 becomes 1, which is then the code 1.
      {0, 0, 2},
      {1, 0, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.age << " with a1 " << c.a1);
    Survey s = make_survey(1, 1);
    wave(s, 1, 1, 1, c.age);
    recode_missing_ages(s, no_covariates(), c.a1, 1, 1);
    EXPECT_EQ(s.agev[1][1], c.recoded);
  }
}

TEST(RecodeMissingAges, OnlyTheWavesOfThePassesAndThePeopleOfACombinationChange) {
  // V1 takes the codes 0 and 1; individual 2 has the uncoded value 5.
  Survey s = make_survey(2, 3);
  const CovTables cov = one_binary_covariate();
  s.covar[1][2] = 5;
  recode_missing_ages(s, cov, 80, 2, 3);  // every age is the code 0
  EXPECT_EQ(s.agev[1][1], 0);             // wave 1 is before firstpass
  EXPECT_EQ(s.agev[2][1], 81);
  EXPECT_EQ(s.agev[3][1], 81);
  EXPECT_EQ(s.agev[2][2], 0);  // in no combination
}

TEST(Freqsummary, CountsEachPairAtItsClassAndAtTheTotals) {
  // Ages 70..71: individual 1 in state 1 at 70.3, state 2 at 71.4,
  // individual 2 from state 1 to a missing status (age code 1), individual
  // 3 seen only at the last wave at 71.9 (age code 0 at wave 1).
  Survey s = make_survey(3, 2);
  const CovTables cov = no_covariates();
  wave(s, 1, 1, 1, 70.3, 1, 2000);
  wave(s, 1, 2, 2, 71.4, 1, 2001);
  wave(s, 2, 1, 1, 70.8, 7, 2000);
  wave(s, 2, 2, -1, 1, 7, 2001);
  wave(s, 3, 1, 0, 0, 7, 2000);
  wave(s, 3, 2, 2, 71.9, 7, 2001);
  recode_missing_ages(s, cov, 71, 1, 2);
  const FrequencySummary fs = freqsummary(classes(70, 71), s, cov);
  ASSERT_TRUE(fs.has_classes);
  ASSERT_EQ(fs.ncomb(), 1);
  EXPECT_EQ(fs.xtot(), 74);
  EXPECT_EQ(fs.F(1, 1, 2, 70), 1);
  EXPECT_EQ(fs.F(1, 1, -1, 70), 1);
  EXPECT_EQ(fs.F(1, 0, 2, 72), 1);  // the recoded age 0 has its class
  EXPECT_EQ(fs.F(1, 1, 2, 74), 1);
  EXPECT_EQ(fs.F(1, 0, 2, 74), 1);
  EXPECT_EQ(fs.F(1, 2, 2, 71), 0);  // the last wave starts no pair
  EXPECT_EQ(fs.Q(1, 1, 70), 2);
  EXPECT_EQ(fs.Q(1, 2, 71), 2);  // the last wave counts in Q
  EXPECT_EQ(fs.Q(1, 2, 74), 0);  // never at the totals
  // Dates of the waves with 1 < age < 74: all six.
  const double d1 = 1 / 12.0 + 2000, d2 = 1 / 12.0 + 2001, d7a = 7 / 12.0 + 2000,
               d7b = 7 / 12.0 + 2001;
  EXPECT_EQ(fs.mean_date, MeanDateSource::kLastCombination);
  EXPECT_CLOSE(fs.dateintmean, (d1 + d2 + d7a + d7b + d7a + d7b) / 6, kMeanDate);
}

TEST(Freqsummary, StatusesWithoutACellAreNotCountedAndAnEmptyLastCombinationFallsBack) {
  Survey s = make_survey(2, 2);
  const CovTables cov = one_binary_covariate();
  // Both individuals have V1 = 0: combination 2 (V1 = 1) counts no interview.
  wave(s, 1, 1, 1, 50.5, 6, 1990);
  wave(s, 1, 2, 7, 51.5, 6, 1991);  // a status with no cell: pair not counted
  wave(s, 2, 1, 2, 50.1, 6, 1992);
  wave(s, 2, 2, 2, 51.1, 6, 1993);
  const FrequencySummary fs = freqsummary(classes(50, 51), s, cov);
  ASSERT_EQ(fs.ncomb(), 2);
  double all = 0;
  for (int a = -1; a <= 3; ++a)
    for (int b = -1; b <= 3; ++b) all += fs.F(1, a, b, fs.xtot());
  EXPECT_EQ(all, 1);  // only 2 -> 2
  EXPECT_EQ(fs.F(1, 2, 2, 50), 1);
  EXPECT_EQ(fs.Q(2, 1, 50) + fs.Q(2, 2, 50), 0);
  EXPECT_EQ(fs.mean_date, MeanDateSource::kAllCombinations);
  EXPECT_CLOSE(fs.dateintmean, 6 / 12.0 + (1990 + 1991 + 1992 + 1993) / 4.0, kMeanYear);
}

TEST(Freqsummary, MissedInterviewsDoNotEnterTheMeanInterviewDate) {
  Survey s = make_survey(2, 2);
  const CovTables cov = no_covariates();
  wave(s, 1, 1, 1, 70.5, 6, 2000);
  wave(s, 1, 2, -1, 1, 99, 9999);  // missed: date unknown, age code 1
  wave(s, 2, 1, 2, 71.5, 6, 2002);
  wave(s, 2, 2, 2, 73.5, 6, 2004);
  recode_missing_ages(s, cov, 73, 1, 2);
  const FrequencySummary fs = freqsummary(classes(70, 73), s, cov);
  EXPECT_CLOSE(fs.dateintmean, 6 / 12.0 + (2000 + 2002 + 2004) / 3.0, kMeanYear);
}

TEST(Freqsummary, NoInterviewGivesAnUnknownMeanDateAndNoClassesGiveNothing) {
  Survey s = make_survey(1, 1);  // its only wave is before the classes
  const FrequencySummary none = freqsummary(classes(70, 71), s, no_covariates());
  EXPECT_EQ(none.mean_date, MeanDateSource::kNone);
  EXPECT_TRUE(std::isnan(none.dateintmean));
  const FrequencySummary empty = freqsummary(classes(71, 70), s, no_covariates());
  EXPECT_FALSE(empty.has_classes);
  EXPECT_EQ(empty.ncomb(), 0);
}

}  // namespace
}  // namespace movra
