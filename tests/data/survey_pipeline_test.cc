// A simulated survey of a few thousand individuals taken through the whole
// preparation: reading, ages and checks, wave intervals, covariate coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "data/ages.h"
#include "data/combinations.h"
#include "data/covariate_coding.h"
#include "data/data_file.h"
#include "data/wave_intervals.h"
#include "data_test_util.h"

namespace movra {
namespace {

using testing_data::MemSink;
using testing_data::ScratchDir;

// What the simulation knows about the survey it wrote.
struct Truth {
  // The extremes start outside the simulated range, so the first delay or age replaces both.
  // `nobody` counts the individuals without a single usable wave.
  int jmin = 1 << 30, jmax = -1, count = 0, nobody = 0;
  double sum = 0, agemin = 1e20, agemax = -1e20;
  void delay(int d) {
    jmin = std::min(jmin, d);
    jmax = std::max(jmax, d);
    sum += d;
    ++count;
  }
};

// Writes n individuals with two 0/1 covariates and `maxwav` waves two years
// apart; some die between two waves (status 3, then 0).
std::string simulate(int n, int maxwav, Truth* t) {
  // The fixed seed keeps the survey the same from run to run; `pick` includes both of its ends.
  std::mt19937 rng(12345);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); };
  std::string text;
  std::vector<int> mi(maxwav + 1), st(maxwav + 1);
  auto year = [](int w) { return 1990 + 2 * w; };
  for (int i = 1; i <= n; ++i) {
    const int mb = pick(1, 12), yb = pick(1910, 1940);
    // The months of all waves are drawn first, because a death is placed between two interview
    // dates.
    for (int w = 1; w <= maxwav; ++w) mi[w] = pick(1, 12);
    // Months are counted from zero so that % 12 and / 12 undo the sum: June 1992 is 12 * 1992 + 5
    // = 23909, which gives back month 5 + 1 and year 1992.
    auto absm = [&](int w) { return 12 * year(w) + mi[w] - 1; };
    // About 7/9 * 1/4 of the individuals die, never at wave 1, since the death date needs the wave
    // before it.
    const int death_wave = pick(0, 2 * maxwav) >= 2 && pick(0, 3) == 0 ? pick(2, maxwav) : 0;
    int md = 99, yd = 9999, last = 0, usable = 0;
    for (int w = 1; w <= maxwav; ++w) {
      if (death_wave != 0 && w == death_wave) {
        st[w] = 3;
        // The death may fall in the month of the previous interview. That delay of 0 is recorded
        // as 1, as concatwav counts it.
        const int dm = absm(w - 1) + pick(0, absm(w) - absm(w - 1));
        md = dm % 12 + 1;
        yd = dm / 12;
        if (last > 0) t->delay(std::max(1, dm - absm(last)));
        ++usable;
      } else if (death_wave != 0 && w > death_wave) {
        st[w] = 0;
      } else {
        // One wave in five is missed. It leaves `last` alone, so the next delay spans the gap.
        st[w] = pick(0, 4) == 0 ? 0 : pick(1, 2);
        if (st[w] == 0) continue;
        if (last > 0) t->delay(absm(w) - absm(last));
        last = w;
        ++usable;
        const double age = (mi[w] / 12.0 + 1.0 / 24 + year(w)) - (mb / 12.0 + 1.0 / 24 + yb);
        t->agemin = std::min(t->agemin, age);
        t->agemax = std::max(t->agemax, age);
      }
    }
    if (usable == 0) ++t->nobody;
    text += spf("%d %d %d 1 %02d/%d %02d/%d", 100000 + i, pick(0, 1), pick(0, 1), mb, yb, md, yd);
    for (int w = 1; w <= maxwav; ++w) text += spf(" %02d/%d %d", mi[w], year(w), st[w]);
    text += "\n";
  }
  return text;
}

TEST(SurveyPreparation, ASimulatedSurveyIsReadCheckedAndSummarised) {
  const int n = 3000, maxwav = 4;
  Truth t;
  ScratchDir dir;
  Settings set;
  set.datafile = dir.write("survey.txt", simulate(n, maxwav, &t));
  // The limit lies above the number of lines, so the reading has to end with the file.
  set.lastobs = n + 10;
  set.ncovcol = 2;
  set.maxwav = maxwav;
  set.firstpass = 1;
  set.lastpass = maxwav;
  set.nlstate = 2;
  set.ndeath = 1;
  set.stepm = 1;
  set.mle = 1;
  set.model = "V1+V2";
  CovTables cov;
  cov.terms.cptcovn = 2;
  cov.terms.ncovmodel = 4;
  cov.terms.Tvar = nr::ivector(1, 15);
  cov.terms.Tvar[1] = 1;
  cov.terms.Tvar[2] = 2;

  Survey d;
  MemSink mem;
  ASSERT_TRUE(read_data_file(set, &d, mem.sink()).is_ok());
  recode_unknown_dates(set, &d, mem.sink());
  ASSERT_TRUE(compute_ages_and_check(set, &d, mem.sink()).is_ok());
  ASSERT_TRUE(concatwav(set, &d, mem.sink()).is_ok());
  // Runs after concatwav, which leaves the statuses alone. The simulated deaths all have a year,
  // so their status 3 stays and can be counted below.
  recode_deaths_without_year(set, &d);
  ASSERT_TRUE(code_covariates(set, d, cov.terms, &cov.coding, mem.sink()).is_ok());
  const std::string out = mem.console();
  const std::string text = mem.log();

  // The simulation gives many intervals, deaths and some empty records.
  ASSERT_GT(t.count, n);
  ASSERT_GT(t.nobody, 0);
  int deaths = 0;
  for (int i = 1; i <= n; ++i)
    for (int w = 1; w <= maxwav; ++w) deaths += d.s[w][i] == 3 ? 1 : 0;
  // A floor of 150 deaths, well under the 580 or so expected, so that the death branch is really
  // exercised.
  ASSERT_GT(deaths, n / 20);
  const std::string total = spf("Total number of individuals= %d, Agemin = %.2f, Agemax= %.2f\n\n",
                                n, t.agemin, t.agemax);
  const std::string delays = spf("Delay (in months) between two waves Min=%d Max=%d Mean=%f\n\n ",
                                 t.jmin, t.jmax, t.sum / t.count);
  EXPECT_NE(out.find(total), std::string::npos) << out;
  EXPECT_NE(out.find(delays), std::string::npos) << out;
  EXPECT_NE(text.find(total), std::string::npos);
  EXPECT_NE(text.find(delays), std::string::npos);
  EXPECT_EQ(d.nberr, 0);
  // Only the empty records add to nbwarn; deaths in the month of an interview are reported without
  // being counted there.
  EXPECT_EQ(d.nbwarn, t.nobody);
  EXPECT_EQ(d.ndelays, t.count);

  // Two covariates of two values make 2 * 2 = 4 combinations, and they must split the sample: each
  // individual belongs to exactly one.
  ASSERT_EQ(ncombinations(cov), 4);
  for (int i = 1; i <= n; ++i) {
    int in = 0;
    for (int h = 1; h <= 4; ++h) in += in_combination(cov, d, i, h) ? 1 : 0;
    ASSERT_EQ(in, 1) << "individual " << i;
  }
}

}  // namespace
}  // namespace movra
