/*
 * Runs a small old-age model through prevforecast and compares the text written from the result
 * with literal expectations. observed() supplies the prevalence table, forecast_settings() the
 * dates and step lengths, and forecast() joins both with the model into a PrevalenceForecast. Two
 * tests pass that value to write_forecast and read an in-memory file; the other two use
 * write_forecast_file, which puts "f" before the given name, and check its messages on console and
 * log. Its Status stays OK in these tests, even where no row is written.
 */
#include "report/forecast_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../indicators/fixtures.h"
#include "../support/mem_file.h"
#include "../support/mem_sink.h"
#include "../support/old_age_model.h"
#include "indicators/observed_prevalence.h"

namespace movra {
namespace {

using testing_fixtures::parameters_of;
using testsupport::make_old_age_model;
using testsupport::MemFile;
using testsupport::MemSink;
using testsupport::OldAgeModel;
using testsupport::read_file;
using testsupport::ScratchDir;

// The two states are complements: for age 70 and combination 1, state 1 holds 0.9 - 0.28 - 0.05 =
// 0.57 and state 2 holds 0.43. With the four combinations used at most here, state 1 falls no
// lower than 0.9 - 0.52 - 0.2 = 0.18, at age 130, so the entries remain probabilities.
nr::Arr3 observed(int ncomb) {
  nr::Arr3 t = alloc_probs(2, ncomb);
  for (int a = 1; a <= 130; ++a)
    for (int c = 1; c <= ncomb; ++c) {
      t[a][1][c] = 0.9 - 0.004 * a - 0.05 * c;
      t[a][2][c] = 1 - t[a][1][c];
    }
  return t;
}

Settings forecast_settings(double start, double final) {
  Settings s;
  s.stepm = s.estepm = 12;
  s.fage = 70;
  s.start_proj = {1, 7, start};
  s.final_proj = {1, 1, final};
  s.prevdatebeg = 1998.5;
  s.prevdateend = 2001.25;
  return s;
}

PrevalenceForecast forecast(OldAgeModel& m, const Settings& s, const nr::Arr3& probs,
                            double agemin_obs = 70) {
  const Parameters params = parameters_of(m.p, m.delta, m.V);
  const FittedModel model{m.dims, m.cov, params};
  return prevforecast(s, probs, agemin_obs, 2000.0, model, m.work);
}

// Equal start and final years give a single date with no time elapsed, so the transitions are the
// identity and p.1 and p.2 equal the observed prevalence. Rows run down from fage = 70 to
// agemin_obs - 1 = 69, and the last row ends without a newline.
TEST(ForecastWriter, OneIdentityBlockPinnedByteForByte) {
  OldAgeModel m = make_old_age_model(12);
  const nr::Arr3 probs = observed(1);
  MemFile f;
  write_forecast(f.file(), forecast(m, forecast_settings(2003, 2003), probs), m.cov);
  const std::string p69 = spf("%.3f", probs[69][1][1]), q69 = spf("%.3f", probs[69][2][1]);
  const std::string p70 = spf("%.3f", probs[70][1][1]), q70 = spf("%.3f", probs[70][2][1]);
  EXPECT_EQ(f.text(),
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

TEST(ForecastWriter, EachCombinationHasItsHeadingAndItsCovariatePairsOnEveryRow) {
  OldAgeModel m = make_old_age_model(12, 2);
  Settings s = forecast_settings(2000, 2000);
  // The lowest age is agemin_obs - 1 = 69, so this fage leaves one row per combination.
  s.fage = 69;
  MemFile f;
  write_forecast(f.file(), forecast(m, s, observed(4)), m.cov);
  const std::string text = f.text();
  const char* kHeading =
      " V%d=%d, hpijx=probability over h years, hp.jx is weighted by observed prev ";
  const int codes[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  size_t pos = 0;
  for (const auto& c : codes) {
    const std::string heading = "\n#******" + spf(kHeading, 1, c[0]) + spf(kHeading, 2, c[1]) +
                                "******\n# Covariate valuofcovar yearproj age";
    // Searching on from the previous heading makes the order of `codes` part of the test: V1
    // changes fastest.
    pos = text.find(heading, pos);
    ASSERT_NE(pos, std::string::npos) << heading;
    const std::string row = spf("\n1 %d 2 %d 2000 69  ", c[0], c[1]);
    // Both positions are those of a newline, the one ending the date line and the one opening the
    // row, so equality means that nothing stands between them.
    EXPECT_EQ(text.find("\n", text.find("# Forecasting at date", pos) + 1), text.find(row, pos))
        << row;
  }
}

TEST(ForecastFile, SaysWhatItWritesAndWhyItWritesNothing) {
  struct FileCase {
    const char* what;
    double agemin_obs, final_year;
    int estepm, mobil_average;
    const char* console;  // after the "Computing forecasting" line
    const char* log;
    bool rows;
  };
  // A lower age of -5001 and an estepm of 6 below stepm = 12 both leave the file without text, but
  // the second is told to the console alone. A rejected smoothing order of 2 is reported on both
  // outputs and the rows are still written.
  const FileCase kCases[] = {
      {"rows", 70, 2001, 12, 0, "", "", true},
      {"ages", -5000, 2001, 12, 0,
       "Forecast skipped: ages -5001..70 or years 2000..2001 cannot be tabulated\n",
       "Forecast skipped: ages -5001..70 or years 2000..2001 cannot be tabulated\n", false},
      {"steps", 70, 2001, 6, 0, "Problem 6 lower than 12\n", "", false},
      {"smoothing", 70, 2001, 12, 2, " Error in movingaverage mobilav=2\n",
       " Error in movingaverage mobilav=2\n", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    OldAgeModel m = make_old_age_model(12);
    Settings s = forecast_settings(2000, c.final_year);
    s.estepm = c.estepm;
    s.mobil_average = c.mobil_average;
    MemSink out;
    const Status st =
        write_forecast_file("rx.txt", forecast(m, s, observed(1), c.agemin_obs), m.cov, out.sink());
    EXPECT_TRUE(st.is_ok());
    const std::string said = "Computing forecasting: result on file 'frx.txt' \n";
    EXPECT_EQ(out.console(), said + c.console);
    EXPECT_EQ(out.log(), said + c.log);
    const std::string text = read_file("frx.txt");
    EXPECT_EQ(text.empty(), !c.rows);
    if (c.rows) {
      // A person aged 70 in 2000 is 71 a year later, so this row shows that the forecast went past
      // its first date.
      EXPECT_NE(text.find("\n2001 71  "), std::string::npos);
    }
  }
}

TEST(ForecastFile, OneThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
  OldAgeModel m = make_old_age_model(12);
  MemSink out;
  const Status st = write_forecast_file("no/such/dir.txt",
                                        forecast(m, forecast_settings(2000, 2001), observed(1)),
                                        m.cov, out.sink());
  EXPECT_TRUE(st.is_ok());
  // The "f" goes before the whole path, not before its last part, and the "Computing forecasting"
  // line is absent.
  EXPECT_EQ(out.console(), "Problem with forecast resultfile: fno/such/dir.txt\n");
  EXPECT_EQ(out.log(), "Problem with forecast resultfile: fno/such/dir.txt\n");
}

}  // namespace
}  // namespace movra
