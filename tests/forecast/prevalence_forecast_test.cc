#include "forecast/prevalence_forecast.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../support/old_age_model.h"
#include "indicators/observed_prevalence.h"
#include "indicators/prevalence_weights.h"
#include "numeric/textio.h"

namespace movra {
namespace {

using testsupport::lines_of;
using testsupport::make_old_age_model;
using testsupport::OldAgeModel;
using testsupport::read_file;
using testsupport::ScratchDir;

// Prevalences of state 1 that differ by age and combination, state 2 the
// complement.
nr::Arr3 observed(int ncomb) {
  nr::Arr3 t = alloc_probs(2, ncomb);
  for (int a = 1; a <= 130; ++a)
    for (int c = 1; c <= ncomb; ++c) {
      t[a][1][c] = 0.9 - 0.004 * a - 0.05 * c;
      t[a][2][c] = 1 - t[a][1][c];
    }
  return t;
}

Settings forecast_settings(int stepm, double start, double final) {
  Settings s;
  s.stepm = s.estepm = stepm;
  s.fage = 72;
  s.start_proj = {1, 7, start};
  s.final_proj = {1, 1, final};
  s.prevdatebeg = 1998.5;
  s.prevdateend = 2001.25;
  return s;
}

struct Result {
  std::string text;
  bool ok;
};

Result forecast(OldAgeModel& m, const Settings& s, const nr::Arr3& probs, double agemin_obs = 70,
                double dateintmean = 2000.0) {
  ScratchDir dir;
  File log = File::adopt(std::tmpfile(), kLogMissingToken);
  const bool ok =
      prevforecast("rx.txt", s, agemin_obs, dateintmean, probs, m.p, m.dims, m.cov, m.work, log);
  return {read_file("frx.txt"), ok};
}

// Rows of the block of year `year` (lines after its "# Forecasting" line).
std::vector<std::string> rows_of_year(const std::string& text, const std::string& date) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : lines_of(text)) {
    if (l.rfind("# Forecasting at date ", 0) == 0) {
      in = l == "# Forecasting at date " + date + " ";
      continue;
    }
    if (l.empty() || l[0] == '#') {
      if (!l.empty()) in = false;
      continue;
    }
    if (in) out.push_back(l);
  }
  return out;
}

TEST(Prevforecast, FinalYearEqualToTheStartGivesOneIdentityBlockPinnedByteForByte) {
  OldAgeModel m = make_old_age_model(12);
  Settings s = forecast_settings(12, 2003, 2003);
  s.fage = 70;
  const nr::Arr3 probs = observed(1);
  const Result r = forecast(m, s, probs, 70, 2000.0);
  ASSERT_TRUE(r.ok);
  const std::string p69 = spf("%.3f", probs[69][1][1]), q69 = spf("%.3f", probs[69][2][1]);
  const std::string p70 = spf("%.3f", probs[70][1][1]), q70 = spf("%.3f", probs[70][2][1]);
  EXPECT_EQ(r.text,
            "# Mean day of interviews 1/1/2000 (2000.00) between 1998.50 and 2001.25 \n"
            "#****** Routine prevforecast **\n"
            "\n#************\n"
            "# Covariate valuofcovar yearproj age p11 p21 p.1 p12 p22 p.2 p13 p23 p.3\n"
            "\n# Forecasting at date 1/7/2003 \n"
            "2003 70  1.000 0.000 " +
                p70 + " 0.000 1.000 " + q70 +
                " 0.000 0.000 0.000\n"
                "2003 69  1.000 0.000 " +
                p69 + " 0.000 1.000 " + q69 + " 0.000 0.000 0.000");
}

TEST(Prevforecast, FinalYearBeforeTheStartWritesHeadingsButNoDateBlock) {
  OldAgeModel m = make_old_age_model(12);
  const Result r = forecast(m, forecast_settings(12, 2003, 2002), observed(1));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text.find("# Forecasting"), std::string::npos);
  EXPECT_NE(r.text.find("# Covariate valuofcovar yearproj age p11 p21 p.1"), std::string::npos);
}

TEST(Prevforecast, MonthlyStepsPrintStepSixtyForTheFifthYear) {
  OldAgeModel m = make_old_age_model(1);
  const nr::Arr3 probs = observed(1);
  const Result r = forecast(m, forecast_settings(1, 2000, 2005), probs);
  ASSERT_TRUE(r.ok);
  for (int y = 0; y <= 5; ++y)
    EXPECT_EQ(rows_of_year(r.text, spf("1/7/%d", 2000 + y)).size(), 4u) << y;  // a0 = 72..69
  const std::vector<std::string> rows = rows_of_year(r.text, "1/7/2005");
  // a0 = 72 first: 60 monthly steps to age 77.
  nr::Arr3 P = nr::ma3x(1, 3, 1, 3, 0, 60);
  hpxij(P, 60, 72, 1, &m.p[1], m.dims, m.cov, 1, m.work);
  std::string want = "2005 77 ";
  for (int j = 1; j <= 3; ++j) {
    double sum = 0;
    for (int i = 1; i <= 2; ++i) {
      want += spf(" %.3f", P[i][j][60]);
      sum += P[i][j][60] * probs[72][i][1];
    }
    want += spf(" %.3f", sum);
  }
  EXPECT_EQ(rows[0], want);
  EXPECT_EQ(rows[3].substr(0, 8), "2005 74 ");  // a0 = 69
}

TEST(Prevforecast, TwoYearStepsWriteOnlyEvenYears) {
  OldAgeModel m = make_old_age_model(24);
  const Result r = forecast(m, forecast_settings(24, 2000, 2005), observed(1));
  ASSERT_TRUE(r.ok);
  for (int y = 0; y <= 5; ++y) {
    const bool even = y % 2 == 0;
    EXPECT_EQ(r.text.find(spf("# Forecasting at date 1/7/%d ", 2000 + y)) != std::string::npos,
              even)
        << y;
  }
}

TEST(Prevforecast, OddStepsLoseNoRowToRounding) {
  // stepm = 27: years advance by 3 and step h = 4y/9 has horizon y; for
  // y = 63 (h = 28) the horizon (28 / 12) * 27 is 63.00000000000001 in
  // floating point, yet the row is there at every starting age.
  OldAgeModel m = make_old_age_model(27);
  Settings s = forecast_settings(27, 2000, 2063);
  s.fage = 20;
  const Result r = forecast(m, s, observed(1), 20);
  ASSERT_TRUE(r.ok);
  for (int y = 0; y <= 63; y += 9)
    EXPECT_EQ(rows_of_year(r.text, spf("1/7/%d", 2000 + y)).size(), 2u) << y;
  EXPECT_EQ(rows_of_year(r.text, "1/7/2063")[0].substr(0, 8), "2063 83 ");
}

TEST(Prevforecast, EachCombinationWeightsWithItsOwnPrevalences) {
  OldAgeModel m = make_old_age_model(12, 2);
  const nr::Arr3 probs = observed(4);
  const Result r = forecast(m, forecast_settings(12, 2000, 2002), probs);
  ASSERT_TRUE(r.ok);
  // Four combinations, headings in the order (V1,V2) = (0,0), (1,0), (0,1), (1,1).
  const char* heads[4] = {" V1=0, ", " V1=1, ", " V1=0, ", " V1=1, "};
  const char* rowpairs[4] = {"1 0 2 0 ", "1 1 2 0 ", "1 0 2 1 ", "1 1 2 1 "};
  size_t pos = 0;
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    pos = r.text.find("\n#****** V", pos);
    ASSERT_NE(pos, std::string::npos);
    EXPECT_EQ(r.text.compare(pos + 8, 7, heads[k - 1]), 0);
    // The row of a0 = 72 two years on: probabilities of combination k,
    // weights of combination k.
    nr::Arr3 P = nr::ma3x(1, 3, 1, 3, 0, 2);
    hpxij(P, 2, 72, 1, &m.p[1], m.dims, m.cov, k, m.work);
    std::string want = std::string(rowpairs[k - 1]) + "2002 74 ";
    for (int j = 1; j <= 3; ++j) {
      double sum = 0;
      for (int i = 1; i <= 2; ++i) {
        want += spf(" %.3f", P[i][j][2]);
        sum += P[i][j][2] * probs[72][i][k];
      }
      want += spf(" %.3f", sum);
    }
    EXPECT_NE(r.text.find("\n" + want + "\n", pos), std::string::npos) << want;
    pos += 8;
  }
}

TEST(Prevforecast, SmoothingWidthsSelectTheWeights) {
  OldAgeModel m = make_old_age_model(12);
  nr::Arr3 probs = observed(1);
  probs[71][1][1] = 0.2;  // a spike the 3-year mean flattens
  probs[71][2][1] = 0.8;
  Settings s = forecast_settings(12, 2000, 2000);
  s.mobil_average = 3;
  const Result smooth = forecast(m, s, probs);
  const double mean1 = (probs[71][1][1] + probs[70][1][1] + probs[72][1][1]) / 3;
  EXPECT_NE(smooth.text.find(spf("2000 71  1.000 0.000 %.3f", mean1)), std::string::npos);
  s.mobil_average = 2;  // invalid: error message, raw prevalences
  ::testing::internal::CaptureStdout();
  const Result raw = forecast(m, s, probs);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" Error in movingaverage mobilav=2\n"), std::string::npos);
  EXPECT_NE(raw.text.find("2000 71  1.000 0.000 0.200"), std::string::npos);
}

TEST(Prevforecast, AgesWithoutObservationsPrintTheMissingToken) {
  OldAgeModel m = make_old_age_model(12);
  nr::Arr3 probs = observed(1);
  probs[70][1][1] = probs[70][2][1] = std::nan("");
  const Result r = forecast(m, forecast_settings(12, 2000, 2001), probs);
  const std::vector<std::string> rows = rows_of_year(r.text, "1/7/2001");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_NE(rows[2].find("NaNq"), std::string::npos);  // a0 = 70
  EXPECT_EQ(rows[1].find("NaNq"), std::string::npos);  // a0 = 71
}

TEST(Prevforecast, AFileThatCannotBeCreatedIsReportedAndSkipped) {
  OldAgeModel m = make_old_age_model(12);
  const nr::Arr3 probs = observed(1);
  File log = File::adopt(std::tmpfile(), kLogMissingToken);
  ::testing::internal::CaptureStdout();
  const bool ok = prevforecast("no/such/dir.txt", forecast_settings(12, 2000, 2001), 70, 2000,
                               probs, m.p, m.dims, m.cov, m.work, log);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Problem with forecast resultfile: fno/such/dir.txt\n");
}

TEST(Prevforecast, MeanInterviewDateIsSplitIntoDayMonthYear) {
  struct DateCase {
    double mean;
    const char* text;
  };
  const DateCase kCases[] = {
      {2000.0, "1/1/2000 (2000.00)"},
      {2001.5, "1/6/2001 (2001.50)"},
      {1999.3, "18/3/1999 (1999.30)"},
  };
  OldAgeModel m = make_old_age_model(12);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Result r = forecast(m, forecast_settings(12, 2000, 1999), observed(1), 70, c.mean);
    EXPECT_EQ(r.text.rfind(std::string("# Mean day of interviews ") + c.text, 0), 0u);
  }
}

}  // namespace
}  // namespace movra
