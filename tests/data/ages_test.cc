/*
 * Checks the ages computed from the dates of birth, interview and death, and what is said or
 * stopped when those dates or the statuses cannot be used. Most tests hand a few data lines to
 * load_and_check, which takes them through reading, recoding and computing in the order of a run
 * and returns the status with the console and log text. The computed values are then read from the
 * Survey, whose status and age tables are indexed by wave and then by individual, both from 1. The
 * last test instead sets the observed age range by hand and checks the warning about table ages.
 */
#include "data/ages.h"

#include <gtest/gtest.h>

#include <string>

#include "data/data_file.h"
#include "data_test_util.h"

namespace movra {
namespace {

using testing_data::MemSink;
using testing_data::ScratchDir;

// Holds the status of the last step that was run and everything printed up to then. The data
// themselves come back through the Survey pointer.
struct Checked {
  Status st;
  std::string out, log;
};

// Reads `text` (one covariate, `maxwav` waves), recodes the unknown dates
// and computes the ages, as a run does.
Checked load_and_check(const std::string& text, const Settings& base, Survey* d) {
  ScratchDir dir;
  Settings set = base;
  set.datafile = dir.write("d.txt", text);
  MemSink mem;
  Checked r;
  r.st = read_data_file(set, d, mem.sink());
  // The ages are computed only from a file that was read. Otherwise st keeps the reading error,
  // and the output is still collected below.
  if (r.st.is_ok()) {
    recode_unknown_dates(set, d, mem.sink());
    r.st = compute_ages_and_check(set, d, mem.sink());
  }
  r.out = mem.console();
  r.log = mem.log();
  return r;
}

// With two live states and one death state, statuses 1 and 2 mean alive, 3 means dead and anything
// above 3 is an error. A data line holds the individual's number, one covariate, the weight, the
// birth and death dates, then a date and a status for each wave.
Settings waves(int maxwav, int firstpass, int lastpass) {
  Settings set;
  set.ncovcol = 1;
  set.maxwav = maxwav;
  set.firstpass = firstpass;
  set.lastpass = lastpass;
  set.lastobs = 100;
  set.nlstate = 2;
  set.ndeath = 1;
  set.model = "V1";
  return set;
}

TEST(ComputeAges, InterviewAndBirthAreTakenAtTheMiddleOfTheirMonth) {
  Survey d;
  const Checked r =
      load_and_check("7 1 1 03/1920 99/9999 04/1998 1 05/2000 2\n", waves(2, 1, 2), &d);
  ASSERT_TRUE(r.st.is_ok()) << r.out;
  // The middle of a month is month/12 + 1/24 of the year. Birth in 03/1920 is 1920.2917 and the
  // interview in 04/1998 is 1998.375, which gives the age 78.08 shown in the total line.
  const double birth = (3.0 / 12 + 1.0 / 24) + 1920;
  EXPECT_DOUBLE_EQ(d.agev[1][1], ((4.0 / 12 + 1.0 / 24) + 1998) - birth);
  EXPECT_DOUBLE_EQ(d.agev[2][1], ((5.0 / 12 + 1.0 / 24) + 2000) - birth);
  // The age at death is computed even from the unknown date 99/9999: 10007.25 - 1920.25 = 8087.
  // Code that uses agedc has to know first that the date of death was a real one.
  EXPECT_DOUBLE_EQ(d.agedc[1], (99.0 / 12 + 9999) - (3.0 / 12 + 1920));
  EXPECT_EQ(d.agemin_obs, d.agev[1][1]);
  EXPECT_EQ(d.agemax_obs, d.agev[2][1]);
  const std::string total = "Total number of individuals= 1, Agemin = 78.08, Agemax= 80.17\n\n";
  EXPECT_EQ(r.out, total);
  EXPECT_EQ(r.log, total);
  EXPECT_EQ(d.nberr, 0);
  EXPECT_EQ(d.nbwarn, 0);
  // The month and year tables of birth and death are empty once the ages are computed, so later
  // steps must work from the ages.
  EXPECT_TRUE(d.birth_month.empty() && d.birth_year.empty() && d.death_month.empty() &&
              d.death_year.empty());
}

TEST(ComputeAges, AreSetToOneWithoutObservationAndASingleAgeBoundsTheRange) {
  Survey d;
  const Checked r =
      load_and_check("7 1 1 03/1920 99/9999 04/1998 0 05/2000 1 06/2001 -1\n", waves(3, 1, 3), &d);
  ASSERT_TRUE(r.st.is_ok()) << r.out;
  // Status 0 at wave 1 and -1 at wave 3 leave the age 1 as a filler. It must stay out of the
  // range, or the lowest age would be 1 instead of the age at wave 2.
  EXPECT_EQ(d.agev[1][1], 1);
  EXPECT_EQ(d.agev[3][1], 1);
  EXPECT_EQ(d.agemin_obs, d.agev[2][1]);
  EXPECT_EQ(d.agemax_obs, d.agev[2][1]);
}

TEST(ComputeAges, WeightsAreKeptOnlyWithWeightopt1) {
  struct Case {
    int use_weights;
    double weight;
  };
  // The line gives the weight 2.5, which is expected back as 2 when use_weights is 1. For 0 and
  // also for 2 the weight is 1, so no value but 1 among these turns weights on.
  for (const Case c : {Case{1, 2}, Case{0, 1}, Case{2, 1}}) {
    SCOPED_TRACE(c.use_weights);
    Settings set = waves(2, 1, 2);
    set.use_weights = c.use_weights;
    Survey d;
    const Checked r = load_and_check("7 1 2.5 03/1920 99/9999 04/1998 1 05/2000 2\n", set, &d);
    ASSERT_TRUE(r.st.is_ok()) << r.out;
    EXPECT_EQ(d.weight[1], c.weight);
  }
}

TEST(ComputeAges, DatesOfDeathAndInterviewAreCheckedAndCounted) {
  // Individual 5 on line 1 is the case; line 2 gives the age range.
  const std::string other = "6 0 1 01/1930 99/9999 01/2000 1 01/2001 1 01/2002 1\n";
  const std::string unknown_date =
      "Error! Date of death (month 99 and year 9999) of individual 5 on line 1 was unknown, you "
      "must set an arbitrary year of death or he/she is skipped and results are biased\n";
  // The console shows the unknown month as 99 and the log as 99.000000, so the two expected texts
  // share only this tail.
  const std::string month_tail =
      ", you should set it otherwise the information on the death is skipped and results are "
      "biased.\n";
  struct Case {
    const char* name;
    const char* line;
    std::string out, log;  // messages before the total line
    // Errors and warnings are counted apart, and neither ends the run in these cases: the status
    // returned is ok for each.
    int nberr, nbwarn;
    int w, s;     // status expected at wave w
    double agev;  // age expected at wave w
  };
  // An observation that is dropped gets status -1 and age 1. A death with a wholly unknown date is
  // an error from wave 2 on, counted once per wave, but a warning at wave 1. A negative age at
  // death keeps status 3 and sets the age to -1. With a known date the age at death is used, not
  // the age at the interview: 07/2001 less 01/1920 is 81.5 years.
  const Case kCases[] = {
      {"dead at waves 2 and 3 with an unknown date of death",
       "5 0 1 01/1920 99/9999 01/2000 1 01/2001 3 01/2002 3", unknown_date + unknown_date,
       unknown_date + unknown_date, 2, 0, 3, -1, 1},
      {"unknown month of death", "5 0 1 01/1920 99/2001 01/2000 1 01/2001 3 01/2002 0",
       "Error! Month of death of individual 5 on line 1 was unknown 99" + month_tail,
       "Error! Month of death of individual 5 on line 1 was unknown 99.000000" + month_tail, 1, 0,
       2, -1, 1},
      {"a death at wave 1 with an unknown date is dropped with a warning",
       "5 0 1 01/1920 99/9999 01/2000 3 01/2001 0 01/2002 0",
       "Warning! Date of death (month 99 and year 9999) of individual 5 on line 1 is unknown: the "
       "death at wave 1 is skipped\n",
       "Warning! Date of death (month 99 and year 9999) of individual 5 on line 1 is unknown: the "
       "death at wave 1 is skipped\n",
       0, 1, 1, -1, 1},
      {"a known month with an unknown year is dropped with a warning",
       "5 0 1 01/1920 06/9999 01/2000 1 01/2001 3 01/2002 0",
       "Warning! Date of death (month  6 and year 9999) of individual 5 on line 1 is unknown: the "
       "death at wave 2 is skipped\n",
       "Warning! Date of death (month  6 and year 9999) of individual 5 on line 1 is unknown: the "
       "death at wave 2 is skipped\n",
       0, 1, 2, -1, 1},
      {"a negative age at death", "5 0 1 01/1920 01/1910 01/2000 1 01/2001 3 01/2002 0",
       "Warning negative age at death: 5 line:1\n", "Warning negative age at death: 5 line:1\n", 0,
       1, 2, 3, -1},
      {"a known death takes the age at death",
       "5 0 1 01/1920 07/2001 01/2000 1 01/2001 2 01/2002 3", "", "", 0, 0, 3, 3,
       (7.0 / 12 + 2001) - (1.0 / 12 + 1920)},
      {"an unknown interview month from wave 2 drops the observation silently",
       "5 0 1 01/1920 99/9999 01/2000 1 99/2001 2 01/2002 1", "", "", 0, 0, 2, -1, 1},
      {"an unknown interview date at wave 1 is dropped with a warning",
       "5 0 1 01/1920 99/9999 99/2000 1 01/2001 2 01/2002 1",
       "Warning! Date of interview (month 99 and year 2000) at wave 1 of individual 5 on line 1 is "
       "unknown: the observation is skipped\n",
       "Warning! Date of interview (month 99 and year 2000) at wave 1 of individual 5 on line 1 is "
       "unknown: the observation is skipped\n",
       0, 1, 1, -1, 1},
      {"an unknown birth date skips the individual with a warning",
       "5 0 1 99/9999 99/9999 01/2000 1 01/2001 2 01/2002 1",
       "Warning! Date of birth (month 99 and year 9999) of individual 5 on line 1 is unknown: the "
       "individual is skipped\n",
       "Warning! Date of birth (month 99 and year 9999) of individual 5 on line 1 is unknown: the "
       "individual is skipped\n",
       0, 1, 2, -1, 1},
      {"an unknown birth month skips the individual too",
       "5 0 1 99/1920 99/9999 01/2000 1 01/2001 2 01/2002 1",
       "Warning! Date of birth (month 99 and year 1920) of individual 5 on line 1 is unknown: the "
       "individual is skipped\n",
       "Warning! Date of birth (month 99 and year 1920) of individual 5 on line 1 is unknown: the "
       "individual is skipped\n",
       0, 1, 3, -1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Survey d;
    // The second individual is usable in each case, so the run reaches its total line even when
    // the first one is skipped altogether.
    const Checked r = load_and_check(std::string(c.line) + "\n" + other, waves(3, 1, 3), &d);
    ASSERT_TRUE(r.st.is_ok()) << r.out;
    // Everything before the total line is compared, so a message too many fails as surely as a
    // missing one. This matters for the cases that must stay silent.
    EXPECT_EQ(r.out.substr(0, r.out.find("Total number")), c.out);
    EXPECT_EQ(r.log.substr(0, r.log.find("Total number")), c.log);
    EXPECT_EQ(d.nberr, c.nberr);
    EXPECT_EQ(d.nbwarn, c.nbwarn);
    EXPECT_EQ(d.s[c.w][1], c.s);
    EXPECT_DOUBLE_EQ(d.agev[c.w][1], c.agev);
  }
}

TEST(ComputeAges, AnInterviewAliveAfterTheRecordedDeathStopsTheRun) {
  // Once accepted silently: the death was then fitted as a move back in time.
  struct Case {
    const char* name;
    const char* line;
    const char* message;  // "" when accepted
  };
  // In the first case the death of 07/2000 lies before the interview of 01/2001 with live status
  // 2. In the second both fall in 01/2001, which is accepted: only a death in an earlier month
  // than the interview is refused.
  const Case kCases[] = {
      {"alive at wave 2, dead months before", "5 0 1 01/1920 07/2000 01/2000 1 01/2001 2 01/2002 3",
       ":1: expected a death after every interview at which individual 5 was seen alive, found "
       "death 07/2000 before the interview 01/2001 at wave 2 (status 2)\n"},
      {"a death in the month of the last interview alive",
       "5 0 1 01/1920 01/2001 01/2000 1 01/2001 2 01/2002 3", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Survey d;
    const Checked r = load_and_check(std::string(c.line) + "\n", waves(3, 1, 3), &d);
    // An empty message marks a case that must be accepted, and there is nothing more to check for
    // it.
    if (*c.message == '\0') {
      EXPECT_TRUE(r.st.is_ok()) << r.out;
      continue;
    }
    EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(d.nberr, 1);
  }
}

TEST(ComputeAges, AStatusAboveTheStatesStopsAtTheFirstOne) {
  // The second line has two statuses above 3, namely 4 at wave 2 and 5 at wave 3. Only the first
  // is reported, as the run stops there.
  const std::string text =
      "5 0 1 01/1920 99/9999 01/2000 1 01/2001 2 01/2002 1\n"
      "6 0 1 01/1920 06/2003 01/2000 1 01/2001 4 01/2002 5\n";
  Survey d;
  const Checked r = load_and_check(text, waves(3, 1, 3), &d);
  EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
  // Here the individual is named by position in the file, 2, and not by the number 6 that starts
  // the line. The date messages above use that number instead.
  const std::string msg = "Error: on wave 2 of individual 2 status 4 > (nlstate+ndeath)=(2+1)=3\n";
  EXPECT_EQ(r.out, msg);
  EXPECT_EQ(r.log, msg);
  EXPECT_EQ(d.nberr, 1);

  // A status above the states at wave 1 with an unknown date of death still
  // stops the run: it is not taken for a death whose date is missing.
  Survey d1;
  const Checked r1 =
      load_and_check("5 0 1 01/1920 99/9999 01/2000 7 01/2001 1 01/2002 1\n", waves(3, 1, 3), &d1);
  EXPECT_EQ(r1.st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(r1.out, "Error: on wave 1 of individual 1 status 7 > (nlstate+ndeath)=(2+1)=3\n");

  // Nor from wave 2 on, where the unknown dates of death are recoded first.
  Survey d3;
  const Checked r3 =
      load_and_check("5 0 1 01/1920 99/9999 01/2000 1 01/2001 7 01/2002 1\n", waves(3, 1, 3), &d3);
  EXPECT_EQ(r3.st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(r3.out, "Error: on wave 2 of individual 1 status 7 > (nlstate+ndeath)=(2+1)=3\n");
  EXPECT_EQ(d3.nberr, 1);

  // Waves outside firstpass..lastpass are not examined.
  Survey d2;
  EXPECT_TRUE(load_and_check(text, waves(3, 1, 1), &d2).st.is_ok());
}

TEST(ComputeAges, AgesOutsideALifeStopAtTheirLine) {
  const std::string good = "6 0 1 01/1930 99/9999 01/2000 1 01/2001 1\n";
  struct Case {
    const char* name;
    const char* line;  // line 2
    const char* message;
  };
  // Ages are differences in years: an interview in 01/2000 with a birth in 06/2000 gives -5/12,
  // printed as -0.42. The third case has sound interview ages and fails only on the age at death,
  // 2900 - 1900 = 1000.
  const Case kCases[] = {
      {"a birth after the interview", "5 0 1 06/2000 99/9999 01/2000 1 01/2001 1",
       ":2: expected an interview at an age of 0 to 150 years, found birth 06/2000 and interview "
       "01/2000 at wave 1 (age -0.42) for individual 5\n"},
      {"an age of more than 150 years", "5 0 1 01/1800 99/9999 01/2000 1 01/2001 1",
       ":2: expected an interview at an age of 0 to 150 years, found birth 01/1800 and interview "
       "01/2000 at wave 1 (age 200.00) for individual 5\n"},
      {"a death at more than 150 years", "5 0 1 01/1900 01/2900 01/2000 1 01/2001 3",
       ":2: expected a death at an age of 0 to 150 years, found birth 01/1900 and death 01/2900 "
       "(age 1000.00) for individual 5\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Survey d;
    const Checked r = load_and_check(good + c.line + "\n", waves(2, 1, 2), &d);
    EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // The message must also be the last thing printed, so nothing may follow the fault, the total
    // line included.
    EXPECT_EQ(r.out.find(c.message) + std::string(c.message).size(), r.out.size());
    EXPECT_EQ(r.log, r.out);
  }
}

TEST(ComputeAges, UndefinedAgeRangesStopTheRun) {
  struct Case {
    const char* name;
    int firstpass, lastpass;
    const char* line;
    const char* message;
  };
  // The last case has no observation at wave 1 and a death at wave 2, so no live age is left to
  // form a range. Its null message selects the partial comparison below.
  const Case kCases[] = {
      {"firstpass 0", 0, 2, "5 0 1 01/1920 99/9999 01/2000 1 01/2001 1",
       "Error: firstpass=0 and lastpass=2 are not waves of the data: they must satisfy 1 <= "
       "firstpass <= lastpass <= maxwav=2\n"},
      {"lastpass beyond maxwav", 1, 3, "5 0 1 01/1920 99/9999 01/2000 1 01/2001 1",
       "Error: firstpass=1 and lastpass=3 are not waves of the data: they must satisfy 1 <= "
       "firstpass <= lastpass <= maxwav=2\n"},
      {"firstpass after lastpass", 2, 1, "5 0 1 01/1920 99/9999 01/2000 1 01/2001 1",
       "Error: firstpass=2 and lastpass=1 are not waves of the data: they must satisfy 1 <= "
       "firstpass <= lastpass <= maxwav=2\n"},
      {"no usable live observation", 1, 2, "5 0 1 01/1920 01/2000 01/1999 0 01/2001 3", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Survey d;
    const Checked r =
        load_and_check(std::string(c.line) + "\n", waves(2, c.firstpass, c.lastpass), &d);
    EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
    if (c.message != nullptr) {
      EXPECT_EQ(r.out, c.message);
    } else {
      EXPECT_NE(r.out.find("has no usable live observation (a live status with a known interview "
                           "date) between waves 1 and 2, so no age range can be found\n"),
                std::string::npos)
          << r.out;
    }
    // The total line prints the lowest and highest age, so it must not appear when there is no
    // range.
    EXPECT_EQ(r.out.find("Total number"), std::string::npos);
  }
}

}  // namespace
}  // namespace movra

namespace movra {
namespace {

TEST(TableAges, FarBeyondTheInterviewsTheyAreSaidWithTheNumbers) {
  // Once accepted silently: tables at ages no interview reached.
  struct Case {
    const char* name;
    double agemin, agemax, bage, fage;
    int warnings;
    const char* says;  // the first warning, "" when none
  };
  // With interviews from 60.17 to 88.92 and a margin of 10 years, table ages from 50.17 to 98.92
  // pass without a word. An upper age of 98 is therefore accepted and 120 is not. In the last case
  // both ranges start at 20, which gives two warnings, the one on agemin and agemax first.
  const Case kCases[] = {
      {"within the margin", 55, 95, 60, 98, 0, ""},
      {"expectancies to 120", 60, 90, 60, 120, 1,
       "Warning: bage=60 fage=120, the ages of the expectancies, reach more than 10 years beyond "
       "the ages of the interviews (60.17 to 88.92): the tables there extrapolate the model\n"},
      {"both from 20", 20, 90, 20, 90, 2,
       "Warning: agemin=20 agemax=90, the ages of the stable prevalence, reach more than 10"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Settings set;
    set.agemin = c.agemin;
    set.agemax = c.agemax;
    set.bage = c.bage;
    set.fage = c.fage;
    // The observed range is the only part of the survey filled in here, as no data file is read.
    Survey survey;
    survey.agemin_obs = 60.17;
    survey.agemax_obs = 88.92;
    MemSink mem;
    EXPECT_EQ(warn_table_ages_outside_data(set, survey, mem.sink()), c.warnings);
    // Searching backwards from position 0 tests for a prefix, so only the first warning's text is
    // compared. The second one is covered by the count.
    EXPECT_EQ(mem.console().rfind(c.says, 0), 0u) << mem.console();
    EXPECT_EQ(mem.log(), mem.console());
  }
}

}  // namespace
}  // namespace movra
