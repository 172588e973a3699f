/*
 * Runs the expectancy and forecast steps on a small made-up survey and model, and checks the files
 * they leave, what they print and the status they return. make_inputs fills a StepInputs, a test
 * changes the settings it is about, and run_step calls the expectancy step and collects the
 * console, the log and the three main files. File names are relative, so each test creates its
 * ScratchDir before it touches a file. Failures are provoked in two ways: a directory in the place
 * of a file makes opening fail, and a link to /dev/full makes writing fail.
 */
#include "driver/expectancy_step.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "../support/mem_file.h"
#include "../support/mem_sink.h"
#include "../support/old_age_model.h"
#include "report/prevalence_files.h"

namespace movra {
namespace {

using testsupport::lines_of;
using testsupport::make_old_age_model;
using testsupport::MemFile;
using testsupport::MemSink;
using testsupport::OldAgeModel;
using testsupport::read_file;
using testsupport::ScratchDir;

// The search moves on by one character after a match, so overlapping matches count too.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// What the derived steps read after estimation: the old-age model as
// estimates, ages 80..83 in the tables, and a survey of 40 people
// interviewed in 2000 and 2002 at ages 80..82 (nobody observed at 83), with
// covariates V1 and V2 alternating.
struct StepInputs {
  Settings s;
  FileNames names;
  ModelDims dims;
  CovTables cov;
  Parameters params;
  Survey survey;
  MemFile gp, htm;
  MemSink out;

  FittedModel model() const { return {dims, cov, params}; }
  // The prevalence is computed anew at each call, so changes a test makes to survey or s after
  // make_inputs take effect.
  ObservedPrevalence period() const { return prevalence(survey, cov, s); }
  Status expectancies(VarianceSum how = VarianceSum::kFactorised) {
    return expectancy_step(s, names, model(), period(), gp.file(), htm.file(), out.sink(), how);
  }
  // 2001.5 is the middle of the interview dates: June 2000 and June 2002 are 2000.5 and 2002.5.
  Status forecast() { return forecast_step(s, names, model(), period(), 2001.5, out.sink()); }
};

void make_inputs(StepInputs& in, int ncov) {
  OldAgeModel m = make_old_age_model(12, ncov);
  Settings& s = in.s;
  s.nlstate = 2;
  s.ndeath = 1;
  s.stepm = 12;
  s.estepm = 12;
  s.bage = 80;
  s.fage = 83;
  s.firstpass = 1;
  s.lastpass = 2;
  s.prevdatebeg = 1999;
  s.prevdateend = 2003;
  in.dims = m.dims;
  in.cov = std::move(m.cov);
  in.params.npar = m.dims.npar();
  in.params.p = std::move(m.p);
  in.params.delta = std::move(m.delta);
  in.params.covmat = std::move(m.V);
  // Output names are built from these two. A letter before fileres gives trx.txt, erx.txt, vrx.txt
  // and frx.txt; "x" is the picture directory and also ends the picture names, as in
  // x/varmuptjgr-stablbased-x1.png.
  in.names.optionfilefiname = "x";
  in.names.fileres = "rx.txt";
  Survey& sv = in.survey;
  const int n = 40;
  sv.imx = n;
  sv.weight = nr::vector(1, n);
  sv.covar = nr::matrix(0, 2, 1, n);
  sv.s = nr::imatrix(1, 3, 1, n);
  sv.mint = nr::matrix(1, 2, 1, n);
  sv.anint = nr::matrix(1, 2, 1, n);
  sv.agev = nr::matrix(1, 2, 1, n);
  for (int i = 1; i <= n; ++i) {
    sv.weight[i] = 1;
    // The pair (V1, V2) runs through (1,0), (0,1), (1,1), (0,0) as i goes from 1 to 4, which gives
    // ten people for each pair. Status 2 goes to multiples of 4, so exactly the people with (0,0)
    // have it.
    sv.covar[1][i] = i % 2;
    sv.covar[2][i] = (i / 2) % 2;
    for (int w = 1; w <= 2; ++w) {
      sv.mint[w][i] = 6;
      sv.anint[w][i] = 1998 + 2 * w;
      // Ages are 80.2, 81.2 or 82.2 and the same at both waves, so nobody falls in age 83. The
      // test of missing population weights depends on that.
      sv.agev[w][i] = 80 + (i % 3) + 0.2;
      sv.s[w][i] = (i % 4 == 0) ? 2 : 1;
    }
    // Wave 3 lies beyond lastpass and has no date or age; its status is 0 for everyone.
    sv.s[3][i] = 0;
  }
  sv.agemin_obs = 80.2;
  sv.agemax_obs = 82.2;
}

struct StepResult {
  Status st;
  std::string out, log, t, e, v;
};

StepResult run_step(StepInputs& in) {
  StepResult r;
  r.st = in.expectancies();
  r.out = in.out.console();
  r.log = in.out.log();
  r.t = read_file("trx.txt");
  r.e = read_file("erx.txt");
  r.v = read_file("vrx.txt");
  return r;
}

TEST(ExpectancyStep, WithoutCovariatesWritesOneBlockOfEachFile) {
  ScratchDir dir;
  StepInputs in;
  make_inputs(in, 0);
  const StepResult r = run_step(in);
  ASSERT_TRUE(r.st.is_ok());
  // The whole console text is compared, so order counts: the three main files are announced, then
  // the ages are ticked off, and the mortality file comes last.
  const std::string opened =
      "Computing Total LEs with variances: file 'trx.txt' \n"
      "Computing Health Expectancies: result on file 'erx.txt' \n"
      "Computing Variance-covariance of DFLEs: file 'vrx.txt' \n"
      "80|81|82|83|\n"
      "Computing total mortality p.j=w1*p1j+w2*p2j+..: result on file "
      "'prmorprev1-stablbased-rx.txt' \n";
  EXPECT_EQ(r.out, opened);
  EXPECT_EQ(r.log, opened);
  EXPECT_EQ(r.e.rfind("\n#****** ******\n# Health expectancies\n", 0), 0u);
  EXPECT_EQ(r.v.rfind("\n#****** ******\n# Variance and covariance", 0), 0u);
  const auto t = lines_of(r.t);
  // Three lines before the rows and one row for each age from 80 to 83 make 7, so t[3] is age 80
  // and t[6] is age 83.
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[1], "#****** ******");
  EXPECT_EQ(t[2], "#Total LEs with variances: e.. (std) e.1 (std) e.2 (std) ");
  EXPECT_EQ(t[3].substr(0, 5), "   80");
  EXPECT_EQ(t[6].substr(0, 5), "   83");
  EXPECT_EQ(t[6].find("NaNq"), std::string::npos);  // stable weights exist at every age
  EXPECT_EQ(count(r.v, "# Variance and covariance"), 1);
  EXPECT_EQ(read_file("prmorprev1-stablbased-rx.txt").substr(0, 15), "# probabilities");
}

TEST(ExpectancyStep, PopulationBasedWeightsAddASecondVarianceBlockAndMortalityFile) {
  ScratchDir dir;
  StepInputs in;
  make_inputs(in, 0);
  in.s.popbased = 1;
  const StepResult r = run_step(in);
  ASSERT_TRUE(r.st.is_ok());
  EXPECT_EQ(count(r.v, "#****** ******"), 1);
  EXPECT_EQ(count(r.v, "# Variance and covariance of health expectancies e.j \n"), 2);
  // Two lines open the file, then each of the two variance tables has 3 heading lines and 4 ages:
  // 2 + 2 * 7 = 16.
  EXPECT_EQ(lines_of(r.v).size(), 2u + 2 * (3 + 4));
  EXPECT_NE(read_file("prmorprev1-stablbased-rx.txt"), "");
  EXPECT_NE(read_file("prmorprev1-populbased-nomobil-rx.txt"), "");
  const std::string gp = in.gp.text();
  EXPECT_EQ(count(gp, "\nset out \"x/varmuptjgr-stablbased-x1.png\";"), 1);
  EXPECT_EQ(count(gp, "\nset out \"x/varmuptjgr-populbased-nomobil-x1.png\";"), 1);
  EXPECT_EQ(count(in.htm.text(), "<img src="), 2);
  // Weights are the observed prevalences: none at age 83.
  const auto t = lines_of(r.t);
  EXPECT_EQ(t[6].substr(0, 14), "   83    NaNq ");
  // Row 5 is age 82, the last age at which people were observed.
  EXPECT_EQ(t[5].find("NaNq"), std::string::npos);
}

TEST(ExpectancyStep, TwoCovariatesGiveFourBlocksInTheSharedOrder) {
  ScratchDir dir;
  StepInputs in;
  make_inputs(in, 2);
  const StepResult r = run_step(in);
  ASSERT_TRUE(r.st.is_ok());
  const char* heads[] = {"#****** V1=0 V2=0 ******", "#****** V1=1 V2=0 ******",
                         "#****** V1=0 V2=1 ******", "#****** V1=1 V2=1 ******"};
  for (const std::string& text : {r.t, r.e, r.v}) {
    // pos is carried from one heading to the next, so each is searched for from where the one
    // before it was found. V1 changes fastest.
    size_t pos = 0;
    for (const char* h : heads) {
      pos = text.find(std::string("\n") + h + "\n", pos);
      EXPECT_NE(pos, std::string::npos) << h;
    }
  }
  // Both searches must give the same position: the first "# Age" heading of file k is the one that
  // names combination k.
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(read_file(spf("prmorprev%d-stablbased-rx.txt", k)).find(spf("# Age cov=%d ", k)),
              read_file(spf("prmorprev%d-stablbased-rx.txt", k)).find("# Age"));
  EXPECT_EQ(count(r.out, "80|81|82|83|\n"), 4);
}

TEST(ExpectancyStep, AnInvalidMovingAverageIsReportedAtEachSmoothing) {
  ScratchDir dir;
  StepInputs in;
  make_inputs(in, 0);
  // The smoothing rejects the value 2 with a message, but the step still ends normally.
  in.s.mov_average = 2;
  in.s.popbased = 1;
  const StepResult r = run_step(in);
  ASSERT_TRUE(r.st.is_ok());
  // The step's own smoothing and one per variance computation.
  EXPECT_EQ(count(r.out, " Error in movingaverage mobilav=2\n"), 3);
  EXPECT_EQ(count(r.log, " Error in movingaverage mobilav=2\n"), 3);
  EXPECT_NE(read_file("prmorprev1-populbased-mobilav-rx.txt"), "");
  // Without a usable moving average the population weights are missing.
  EXPECT_NE(lines_of(r.t)[3].find("NaNq"), std::string::npos);
}

TEST(ExpectancyStep, AnExpectancyStepShorterThanTheModelStepIsReportedForEachTable) {
  ScratchDir dir;
  StepInputs in;
  make_inputs(in, 0);
  // Half the model step of 12. With popbased set there are three messages: one for the health
  // expectancies and one for each of the two variance computations.
  in.s.estepm = 6;
  in.s.popbased = 1;
  const StepResult r = run_step(in);
  ASSERT_TRUE(r.st.is_ok());
  EXPECT_EQ(count(r.out, "Problem 6 lower than 12\n"), 3);
  EXPECT_EQ(r.out.find("|"), std::string::npos);
  EXPECT_EQ(r.e,
            "\n#****** ******\n# Health expectancies\n# Age 1-1 (SE) 1-2 (SE) 2-1 (SE) 2-2 (SE)\n");
  EXPECT_EQ(r.v, "\n#****** ******\n");
  // The mortality file must not exist at all, which stat can tell apart from an empty one.
  struct stat sb;
  EXPECT_NE(stat("prmorprev1-stablbased-rx.txt", &sb), 0);
}

TEST(ExpectancyStep, FilesThatCannotBeCreatedEndTheRunAsEachOneRequires) {
  struct OpenCase {
    const char* blocked;  // a directory of that name makes the file impossible
    const char* message;
    Status::Kind kind;
  };
  const OpenCase kCases[] = {
      {"trx.txt", "Problem with total LE resultfile: trx.txt\n", Status::Kind::kExitPrompt},
      {"erx.txt", "Problem with Health Exp. resultfile: erx.txt\n", Status::Kind::kExit},
      {"vrx.txt", "Problem with variance resultfile: vrx.txt\n", Status::Kind::kExit},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.blocked);
    // Each case gets its own directory, so a name blocked by an earlier case does not stop this
    // one.
    ScratchDir dir;
    ASSERT_EQ(mkdir(c.blocked, 0755), 0);
    StepInputs in;
    make_inputs(in, 0);
    const StepResult r = run_step(in);
    EXPECT_EQ(r.st.kind, c.kind);
    // Only the kExit cases have a status code to check; trx.txt ends with the exit prompt instead.
    if (c.kind == Status::Kind::kExit) {
      EXPECT_EQ(r.st.code, ExitStatus::kFailure);
    }
    EXPECT_NE(r.out.find(c.message), std::string::npos);
    EXPECT_EQ(r.log.find(c.message), std::string::npos);  // the console only
    EXPECT_EQ(r.out.find("|"), std::string::npos);        // nothing computed
  }
}

TEST(ExpectancyStep, AMortalityFileThatCannotBeCreatedSkipsOnlyItsOwnOutput) {
  ScratchDir dir;
  // Unlike the three main files, a mortality file that cannot be opened does not end the step. Its
  // message also goes to the log, the variance tables are still written, and only the graph
  // commands belonging to this file are left out.
  ASSERT_EQ(mkdir("prmorprev1-stablbased-rx.txt", 0755), 0);
  StepInputs in;
  make_inputs(in, 0);
  in.s.popbased = 1;
  const StepResult r = run_step(in);
  ASSERT_TRUE(r.st.is_ok());
  EXPECT_EQ(count(r.out, "Problem with resultfile: prmorprev1-stablbased-rx.txt\n"), 1);
  EXPECT_EQ(count(r.log, "Problem with resultfile: prmorprev1-stablbased-rx.txt\n"), 1);
  EXPECT_EQ(lines_of(r.v).size(), 2u + 2 * (3 + 4));          // both variance blocks
  EXPECT_EQ(count(in.gp.text(), "\n# Routine varevsij"), 1);  // the population-based one only
  EXPECT_EQ(count(in.gp.text(), "stablbased"), 0);
}

TEST(ForecastStep, WritesTheForecastFileAfterTheDroppedWavesOfThePeriod) {
  ScratchDir dir;
  StepInputs in;
  make_inputs(in, 0);
  // Person 5 is changed after make_inputs and before forecast(), which computes the prevalence and
  // so meets the new age. That message goes to the console only, while the line naming the
  // forecast file goes to the log as well.
  in.survey.agev[1][5] = 95.5;  // beyond the classes 80..85
  ASSERT_TRUE(in.forecast().is_ok());
  EXPECT_EQ(in.out.console(),
            "Error on individual =5 agev[m][i]=95.500000 m=1\n"
            "Computing forecasting: result on file 'frx.txt' \n");
  EXPECT_EQ(in.out.log(), "Computing forecasting: result on file 'frx.txt' \n");
  const std::string f = read_file("frx.txt");
  // The half year in 2001.5 is printed as month 6, giving 1/6/2001; the limits are prevdatebeg and
  // prevdateend.
  EXPECT_EQ(
      f.rfind("# Mean day of interviews 1/6/2001 (2001.50) between 1999.00 and 2003.00 \n", 0), 0u);
  EXPECT_NE(f.find("\n2000 83  "), std::string::npos);
}

TEST(ForecastStep, AFileThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
  ScratchDir dir;
  ASSERT_EQ(mkdir("frx.txt", 0755), 0);
  StepInputs in;
  make_inputs(in, 0);
  EXPECT_TRUE(in.forecast().is_ok());
  // The comparison is exact, so the line announcing the computation must not appear when the file
  // cannot be opened.
  EXPECT_EQ(in.out.console(), "Problem with forecast resultfile: frx.txt\n");
}

// Every result file of these steps on a full disk: the file is removed, the
// console and the log say so, and the step ends with the failure status.
TEST(ResultFilesOnAFullDisk, EachWriterRemovesItsFileAndReturnsTheFailureStatus) {
  struct FullCase {
    const char* file;
    std::function<Status(StepInputs&)> run;
  };
  // The lambda lets the default VarianceSum apply; a pointer to the member function would need
  // that argument from its caller.
  const auto expectancies = [](StepInputs& in) { return in.expectancies(); };
  const FullCase kCases[] = {
      {"prx.txt",
       [](StepInputs& in) {
         FreqSummaryArgs a;
         a.a0 = 80;
         a.a1 = 82;
         a.firstpass = 1;
         a.lastpass = 2;
         return write_prevalence_file(in.names.fileres, freqsummary(a, in.survey, in.cov), in.cov,
                                      in.out.sink());
       }},
      {"frx.txt", [](StepInputs& in) { return in.forecast(); }},
      {"trx.txt", expectancies},
      {"erx.txt", expectancies},
      {"vrx.txt", expectancies},
      {"prmorprev1-stablbased-rx.txt", expectancies},
      {"prmorprev1-populbased-nomobil-rx.txt", expectancies},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    // Opening the link succeeds and the error comes only when data is written out, so this reaches
    // the check made on writing, not the one made on opening.
    ASSERT_EQ(symlink("/dev/full", c.file), 0);
    StepInputs in;
    make_inputs(in, 0);
    // The last case needs this, since popbased is what asks for the populbased mortality file.
    in.s.popbased = 1;
    const Status st = c.run(in);
    EXPECT_EQ(st.kind, Status::Kind::kExit);
    EXPECT_EQ(st.code, ExitStatus::kFailure);
    const std::string message = std::string("Problem writing result file ") + c.file + ": " +
                                std::strerror(ENOSPC) + "; the incomplete file was removed\n";
    EXPECT_EQ(count(in.out.console(), message), 1);
    EXPECT_EQ(count(in.out.log(), message), 1);
    struct stat sb;
    // lstat looks at the link itself; stat would follow it to /dev/full and succeed even if the
    // link had been left.
    EXPECT_NE(lstat(c.file, &sb), 0);  // the link is gone, the device stays
  }
  struct stat sb;
  EXPECT_EQ(stat("/dev/full", &sb), 0);
}

TEST(ResultFilesOnAFullDisk, TheOtherFilesOfTheExpectancyStepAreStillComplete) {
  ScratchDir dir;
  ASSERT_EQ(symlink("/dev/full", "prmorprev1-stablbased-rx.txt"), 0);
  StepInputs in;
  make_inputs(in, 0);
  // One failed mortality file sets the status, yet the other files must still be finished.
  // popbased is not set here, so vrx.txt holds a single variance table: 2 + 3 + 4 = 9 lines.
  EXPECT_EQ(in.expectancies().kind, Status::Kind::kExit);
  EXPECT_EQ(lines_of(read_file("trx.txt")).size(), 7u);
  EXPECT_EQ(lines_of(read_file("vrx.txt")).size(), 2u + 3 + 4);
}

}  // namespace
}  // namespace movra
