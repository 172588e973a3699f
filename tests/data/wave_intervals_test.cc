#include "data/wave_intervals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/textio.h"
#include "data_test_util.h"

namespace movra {
namespace {

using testing_data::make_survey;
using testing_data::MemSink;

// Age in years of someone born in January 1940 interviewed `months` months
// after January 2000 (interview and birth at the middle of their month).
double age_at(int months) {
  const int m = 1 + months % 12, y = 2000 + months / 12;
  return (m / 12.0 + 1.0 / 24 + y) - (1.0 / 12 + 1.0 / 24 + 1940);
}
// Age at a death `months` months after January 2000.
double death_at(int months) {
  const int m = 1 + months % 12, y = 2000 + months / 12;
  return (m / 12.0 + y) - (1.0 / 12 + 1940);
}

struct Out {
  std::string out, log;
};

Out run_concatwav(const Settings& set, Survey* d) {
  MemSink mem;
  EXPECT_TRUE(concatwav(set, d, mem.sink()).is_ok());
  Out o;
  o.out = mem.console();
  o.log = mem.log();
  return o;
}

Settings three_waves(int stepm, int mle) {
  Settings set;
  set.maxwav = 3;
  set.firstpass = 1;
  set.lastpass = 3;
  set.nlstate = 2;
  set.ndeath = 1;
  set.stepm = stepm;
  set.mle = mle;
  return set;
}

TEST(SplitDelay, WholeStepsAndTheRemainderFollowTheFormula) {
  // q = delay / stepm and r = delay - q * stepm, truncating. mle <= 1 rounds
  // up: (q, 0) when r = 0, else (q + 1, r - stepm). mle > 1 rounds to the
  // nearest step, ties down: (q + 1, r - stepm) when r > stepm - r, else
  // (q, r); a dh of 0 becomes (1, r - stepm).
  struct Case {
    int stepm, delay, mle;
    int dh, bh;
  };
  const Case kCases[] = {
      // Rounded up.
      {12, 24, 1, 2, 0},   // whole steps
      {12, 18, 1, 2, -6},  // half a step more: the last step overshoots
      {3, 13, 1, 5, -2},   // one month more rounds up, remainder negative
      {3, 14, 1, 5, -1},
      {1, 17, 1, 17, 0},  // monthly steps
      {6, 1, 1, 1, -5},   // shorter than a step: one step
      {12, 0, 0, 0, 0},   // mle 0 rounds up too
      {3, -2, 1, 1, -5},  // a negative delay truncates toward zero
      {3, -4, 1, 0, -4},
      // Rounded to the nearest step.
      {3, 13, 2, 4, 1},
      {3, 14, 2, 5, -1},
      {6, 15, 2, 2, 3},  // a tie goes down
      {6, 16, 2, 3, -2},
      {6, 1, 2, 1, -5},  // no step becomes one step
      {12, 24, 3, 2, 0},
      {3, -2, 2, 1, -5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(spf("stepm %d, delay %d, mle %d", c.stepm, c.delay, c.mle));
    const DelaySteps got = split_delay(c.delay, c.stepm, c.mle);
    EXPECT_EQ(got.dh, c.dh);
    EXPECT_EQ(got.bh, c.bh);
    // The steps and the remainder always make up the delay.
    EXPECT_EQ(got.dh * c.stepm + got.bh, c.delay);
  }
}

TEST(SummariseDelays, GivesTheExtremesAndTheMean) {
  struct Case {
    const char* name;
    std::vector<int> delays;
    int jmin, jmax;
    double jmean;
  };
  const Case kCases[] = {
      {"no delay", {}, 0, 0, 0},
      {"equal delays", {6, 6, 6}, 6, 6, 6},
      {"a negative delay", {1, -2}, -2, 1, -0.5},
      // The extremes start from -1 and 100000, as the running search did.
      {"every delay below -1", {-3, -5}, -5, -1, -4},
      {"a delay above 100000 months", {200000}, 100000, 200000, 200000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const DelaySummary sum = summarise_delays(c.delays);
    EXPECT_EQ(sum.jmin, c.jmin);
    EXPECT_EQ(sum.jmax, c.jmax);
    EXPECT_EQ(sum.jmean, c.jmean);
    EXPECT_EQ(sum.ndelays, static_cast<int>(c.delays.size()));
  }
}

TEST(Concatwav, UsableWavesDelaysStepsAndRemainders) {
  struct Case {
    const char* name;
    int stepm, mle;
    int s[3];
    int months[3];     // interview dates, months after January 2000
    int death_months;  // date of death, or -1 for none
    std::vector<int> mw, dh, bh;
  };
  const Case kCases[] = {
      {"a missing wave is skipped", 12, 1, {1, 0, 2}, {0, 12, 24}, -1, {1, 3}, {2}, {0}},
      {"a death ends the record", 12, 1, {1, 3, 1}, {0, 12, 24}, 6, {1, 2}, {1}, {-6}},
      {"stepm 3, delay 12, mle 1", 3, 1, {1, 2, 0}, {0, 12, 0}, -1, {1, 2}, {4}, {0}},
      {"stepm 3, delay 12, mle 2", 3, 2, {1, 2, 0}, {0, 12, 0}, -1, {1, 2}, {4}, {0}},
      {"stepm 3, delay 13, mle 1", 3, 1, {1, 2, 0}, {0, 13, 0}, -1, {1, 2}, {5}, {-2}},
      {"stepm 3, delay 13, mle 2", 3, 2, {1, 2, 0}, {0, 13, 0}, -1, {1, 2}, {4}, {1}},
      {"stepm 3, delay 14, mle 1", 3, 1, {1, 2, 0}, {0, 14, 0}, -1, {1, 2}, {5}, {-1}},
      {"stepm 3, delay 14, mle 2", 3, 2, {1, 2, 0}, {0, 14, 0}, -1, {1, 2}, {5}, {-1}},
      {"stepm 6, delay 1, mle 2", 6, 2, {1, 2, 0}, {0, 1, 0}, -1, {1, 2}, {1}, {-5}},
      {"stepm 1, mle 1: steps are months",
       1,
       1,
       {1, 2, 1},
       {0, 17, 30},
       -1,
       {1, 2, 3},
       {17, 13},
       {0, 0}},
      {"a death in the month of the interview",
       3,
       1,
       {1, 1, 3},
       {0, 12, 0},
       12,
       {1, 2, 3},
       {4, 1},
       {0, -2}},
      {"no usable wave", 3, 1, {0, -1, 0}, {0, 0, 0}, -1, {}, {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Survey d = make_survey(1, 3);
    for (int w = 1; w <= 3; ++w) {
      d.s[w][1] = c.s[w - 1];
      d.agev[w][1] = age_at(c.months[w - 1]);
    }
    if (c.death_months >= 0) d.agedc[1] = death_at(c.death_months);
    run_concatwav(three_waves(c.stepm, c.mle), &d);
    ASSERT_EQ(d.wav[1], static_cast<int>(c.mw.size()));
    for (int mi = 1; mi <= d.wav[1]; ++mi) EXPECT_EQ(d.mw[mi][1], c.mw[mi - 1]) << mi;
    for (int mi = 1; mi < d.wav[1]; ++mi) {
      EXPECT_EQ(d.dh[mi][1], c.dh[mi - 1]) << mi;
      EXPECT_EQ(d.bh[mi][1], c.bh[mi - 1]) << mi;
    }
    EXPECT_EQ(d.nberr, 0);
    EXPECT_EQ(d.nbwarn, c.mw.empty() ? 1 : 0);
  }
}

TEST(Concatwav, SummarisesTheDelays) {
  Survey d = make_survey(3, 3);
  const int months[3][3] = {{0, 6, 12}, {0, 6, 0}, {0, 0, 0}};
  const int status[3][3] = {{1, 2, 1}, {2, 2, 0}, {0, 0, 0}};
  for (int i = 1; i <= 3; ++i)
    for (int w = 1; w <= 3; ++w) {
      d.s[w][i] = status[i - 1][w - 1];
      d.agev[w][i] = age_at(months[i - 1][w - 1]);
    }
  const Out o = run_concatwav(three_waves(3, 1), &d);
  const std::string expect =
      "Warning! None valid information for:103 line=3 (skipped) and may be others, see log file\n"
      "Delay (in months) between two waves Min=6 Max=6 Mean=6.000000\n\n ";
  EXPECT_EQ(o.out, expect);
  EXPECT_EQ(o.log,
            "Warning! None valid information for:103 line=3 (skipped)\n"
            "Delay (in months) between two waves Min=6 Max=6 Mean=6.000000\n\n ");
  EXPECT_EQ(d.jmin, 6);
  EXPECT_EQ(d.jmax, 6);
  EXPECT_EQ(d.ndelays, 3);
}

TEST(Concatwav, CountsTheDeathsInTheMonthOfTheInterviewInOneWarning) {
  // Individuals 1 and 2 die in the month of their last interview (0 months,
  // counted as one), individual 3 six months after it.
  Survey d = make_survey(3, 3);
  const int months[3][3] = {{0, 12, 0}, {0, 0, 0}, {0, 0, 0}};
  const int status[3][3] = {{1, 1, 3}, {1, 3, 0}, {2, 3, 0}};
  const int death[3] = {12, 0, 6};
  for (int i = 1; i <= 3; ++i) {
    for (int w = 1; w <= 3; ++w) {
      d.s[w][i] = status[i - 1][w - 1];
      d.agev[w][i] = age_at(months[i - 1][w - 1]);
    }
    d.agedc[i] = death_at(death[i - 1]);
  }
  const Out o = run_concatwav(three_waves(3, 1), &d);
  const std::string warning =
      "Warning: 2 interval(s) from an interview to a death are 0 months long once the dates are "
      "rounded to the month; each is counted as 1 month, one step of the model.\n";
  for (const std::string* text : {&o.out, &o.log}) {
    const std::size_t at = text->find(warning);
    ASSERT_NE(at, std::string::npos) << *text;
    EXPECT_EQ(text->find(warning, at + 1), std::string::npos) << *text;
  }
  EXPECT_EQ(d.dh[2][1], 1);  // 1 month in steps of 3: one step
  EXPECT_EQ(d.dh[1][2], 1);
  EXPECT_EQ(d.dh[1][3], 2);
  EXPECT_EQ(d.jmin, 1);
  EXPECT_EQ(d.jmax, 12);
}

TEST(Concatwav, WarnsOnceOnTheConsoleAndOnceAnIndividualInTheLog) {
  Survey d = make_survey(3, 3);  // nobody has a usable wave
  const Out o = run_concatwav(three_waves(3, 1), &d);
  EXPECT_EQ(
      o.out,
      "Warning! None valid information for:101 line=1 (skipped) and may be others, see log file\n"
      "Warning! No interval between two usable waves was found: the delays below are set to 0\n"
      "Delay (in months) between two waves Min=0 Max=0 Mean=0.000000\n\n ");
  EXPECT_EQ(
      o.log,
      "Warning! None valid information for:101 line=1 (skipped)\n"
      "Warning! None valid information for:102 line=2 (skipped)\n"
      "Warning! None valid information for:103 line=3 (skipped)\n"
      "Warning! No interval between two usable waves was found: the delays below are set to 0\n"
      "Delay (in months) between two waves Min=0 Max=0 Mean=0.000000\n\n ");
  EXPECT_EQ(d.nbwarn, 3);
  EXPECT_EQ(d.ndelays, 0);
}

TEST(Concatwav, NegativeDelaysAreReportedAndCounted) {
  // Individual 1: death dated before the interview; individual 2: second
  // interview dated before the first.
  Survey d = make_survey(2, 3);
  d.s[1][1] = 1;
  d.s[2][1] = 3;
  d.agev[1][1] = age_at(12);
  d.agedc[1] = death_at(9);
  d.s[1][2] = 1;
  d.s[2][2] = 2;
  d.agev[1][2] = age_at(12);
  d.agev[2][2] = age_at(10);
  const Out o = run_concatwav(three_waves(3, 1), &d);
  const std::string death1 =
      "Error! Negative delay (-3 to death) between waves 1 and 2 of individual 101 at line 1 who "
      "is "
      "aged 61.0 with statuses from 1 to 3\n ";
  const std::string death2 =
      "   We assumed that the date of interview was correct (and not the date of death) and "
      "postponed the death 3 month(s) (one stepm) after the interview.\n  You MUST fix the "
      "contradiction between dates.\n";
  const std::string live =
      "Error! Negative delay (-2) between waves 1 and 2 of individual 102 at line 2 who is aged "
      "61.0 "
      "with statuses from 1 to 2\n ";
  const std::string summary =
      "Delay (in months) between two waves Min=-2 Max=1 Mean=-0.500000\n\n ";
  EXPECT_EQ(o.out, death1 + death2 + live + summary);
  EXPECT_EQ(o.log, death1 + death2 + live + summary);
  EXPECT_EQ(d.nberr, 2);
  EXPECT_EQ(d.dh[1][1], 1);  // postponed to one month: one step rounded up
  EXPECT_EQ(d.bh[1][1], -2);
  // The negative delay is kept: q = 0, r = -2, rounded up to one step
  // overshooting by 5 months.
  EXPECT_EQ(d.dh[1][2], 1);
  EXPECT_EQ(d.bh[1][2], -5);
}

TEST(Concatwav, ADeathWithoutItsYearIsTreatedAsMissing) {
  // Two individuals: the first has a normal interval, the second ends in a
  // death whose age (year 9999) is 260 or more; it must not inherit the
  // first's steps.
  Survey d = make_survey(2, 3);
  d.s[1][1] = 1;
  d.s[2][1] = 2;
  d.agev[1][1] = age_at(0);
  d.agev[2][1] = age_at(13);
  d.s[1][2] = 1;
  d.s[2][2] = 1;
  d.s[3][2] = 3;
  d.agev[1][2] = age_at(0);
  d.agev[2][2] = age_at(6);
  d.agedc[2] = (6.0 / 12 + 9999) - (1.0 / 12 + 1940);
  const Out o = run_concatwav(three_waves(3, 1), &d);
  const std::string warn =
      "Warning! Age at death 8059.4 of individual 102 at line 2 is 260 or more (unknown year of "
      "death): the death at wave 3 is treated as missing\n";
  EXPECT_EQ(o.out.substr(0, warn.size()), warn);
  EXPECT_EQ(o.log.substr(0, warn.size()), warn);
  EXPECT_EQ(d.nbwarn, 1);
  ASSERT_EQ(d.wav[2], 2);
  EXPECT_EQ(d.dh[1][2], 2);
  EXPECT_EQ(d.bh[1][2], 0);
  EXPECT_EQ(d.ndelays, 2);
  EXPECT_EQ(d.jmax, 13);
  // The intervals write no status: the recoding is a step of its own.
  EXPECT_EQ(d.s[3][2], 3);
  recode_deaths_without_year(three_waves(3, 1), &d);
  EXPECT_EQ(d.s[3][2], -1);
  EXPECT_EQ(d.s[2][1], 2);
  EXPECT_EQ(d.s[2][2], 1);
}

TEST(RecodeDeathsWithoutYear, RecodesOnlyTheFirstDeathOfTheWavesUsed) {
  // A death at wave 2 and another status above the live states at wave 3;
  // only waves 2..3 are used.
  Settings set = three_waves(3, 1);
  set.firstpass = 2;
  Survey d = make_survey(3, 3);
  for (int i = 1; i <= 3; ++i) {
    d.s[1][i] = 3;
    d.s[2][i] = 3;
    d.s[3][i] = 3;
  }
  d.agedc[1] = kUnknownDeathAge;  // from this age on the year is unknown
  d.agedc[2] = kUnknownDeathAge - 0.1;
  d.agedc[3] = 8000;
  recode_deaths_without_year(set, &d);
  const int expect[3][3] = {{3, -1, 3}, {3, 3, 3}, {3, -1, 3}};
  for (int i = 1; i <= 3; ++i)
    for (int w = 1; w <= 3; ++w) EXPECT_EQ(d.s[w][i], expect[i - 1][w - 1]) << i << " " << w;
}

}  // namespace
}  // namespace movra
