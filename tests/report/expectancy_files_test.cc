/*
 * Checks the text blocks and files that report expectancies and mortality. Small tables are filled
 * by hand, or computed from the old-age model, and passed to the writers, whose output is captured
 * in memory files or read back from a scratch directory. The mortality writer has three outputs
 * that must agree: the data file, the plot commands that read it and the HTML links to it. Results
 * flagged as not computed, missing weights and a file that cannot be created each have their own
 * expected output.
 */
#include "report/expectancy_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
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

// The old-age model as a fitted model: its parameters copied once.
struct Fitted {
  explicit Fitted(const OldAgeModel& m)
      : params(parameters_of(m.p, m.delta, m.V)), model{m.dims, m.cov, params} {}
  // Members are initialised in declaration order, so params has to stay above model, which is
  // built from it.
  Parameters params;
  FittedModel model;
};

// optionfilefiname gives the directory prefix "x/" seen in the plot commands and links, while
// fileres is the tail of each composed file name.
FileNames names_x() {
  FileNames n;
  n.optionfilefiname = "x";
  n.fileres = "rx.txt";
  return n;
}

TEST(MortalityFileName, JoinsTheCombinationTheVariantAndTheResultName) {
  struct NameCase {
    int k, popbased, mov_average;
    const char* name;
  };
  // The moving-average suffix appears only in the population-based variant, so 0 and 3 give the
  // same name when popbased is 0. There, any non-zero value such as 5 counts as mobilav. A
  // popbased of 2 still gives stablbased.
  const NameCase kCases[] = {
      {1, 0, 0, "prmorprev1-stablbased-rrun1.txt"},
      {1, 0, 3, "prmorprev1-stablbased-rrun1.txt"},
      {2, 1, 0, "prmorprev2-populbased-nomobil-rrun1.txt"},
      {12, 1, 5, "prmorprev12-populbased-mobilav-rrun1.txt"},
      {3, 2, 0, "prmorprev3-stablbased-rrun1.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mortality_file_name("rrun1.txt", c.k, c.popbased, c.mov_average), c.name);
  }
}

TEST(HealthExpectancyBlock, EachValueIsFollowedByItsOwnStandardError) {
  HealthExpectancies he;
  he.computed = true;
  he.nlstate = 2;
  he.b0 = 70;
  he.b1 = 71;
  he.e = nr::ma3x(1, 2, 1, 2, 70, 71);
  he.var = nr::ma3x(1, 2, 1, 2, 70, 71);
  for (int a = 70; a <= 71; ++a)
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        // The value encodes its own position, so a swapped index shows up in the text: from state
        // 2 to state 1 at age 71 is 20 + 1 + 1/8 = 21.1250.
        he.e[i][j][a] = 10 * i + j + (a - 70) / 8.0;
        // The block prints the square root of this variance: for 1-2 it is sqrt(0.0002) = 0.0141.
        he.var[i][j][a] = 0.0001 * (i * j);
      }
  // A missing variance replaces just the standard error by the token; the estimate 22.1250 beside
  // it is still printed.
  he.var[2][2][71] = std::nan("");
  MemFile e;
  write_health_expectancies(e.file(), he);
  EXPECT_EQ(e.text(),
            "# Health expectancies\n# Age 1-1 (SE) 1-2 (SE) 2-1 (SE) 2-2 (SE)\n"
            " 70   11.0000 (0.0100)   12.0000 (0.0141)   21.0000 (0.0141)   22.0000 (0.0200)\n"
            " 71   11.1250 (0.0100)   12.1250 (0.0141)   21.1250 (0.0141)   22.1250 (NaNq)\n");
  // Without valid steps only the heading is written.
  he.computed = false;
  MemFile none;
  write_health_expectancies(none.file(), he);
  EXPECT_EQ(none.text(), "# Health expectancies\n# Age 1-1 (SE) 1-2 (SE) 2-1 (SE) 2-2 (SE)\n");
}

TEST(VarianceBlock, HeadingThenOneRowOfCovariancesPerAgeAndNothingWithoutValidSteps) {
  ExpectancyVariances var;
  var.computed = true;
  var.nlstate = 2;
  var.ns = 3;
  VarianceRow row;
  row.age = 80;
  row.cov = nr::matrix(1, 2, 1, 2);
  row.cov[1][1] = 0.25;
  row.cov[1][2] = row.cov[2][1] = -0.0123;
  row.cov[2][2] = 1.5;
  var.rows.push_back(std::move(row));
  MemFile v;
  write_expectancy_variances(v.file(), var);
  EXPECT_EQ(v.text(),
            "# Variance and covariance of health expectancies e.j \n"
            "#  (weighted average of eij where weights are the stable prevalence in health "
            "states i\n"
            "# Age Cov(e1, e1) Cov(e1, e2) Cov(e2, e1) Cov(e2, e2)\n"
            "80  0.2500 -0.0123 -0.0123 1.5000\n");
  // Unlike the health expectancies block, this one drops its heading too when nothing was
  // computed.
  var.computed = false;
  MemFile none;
  write_expectancy_variances(none.file(), var);
  EXPECT_EQ(none.text(), "");
}

TEST(TotalExpectancyBlock, TotalComesFirstThenEachStateWithItsStandardError) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  HealthExpectancies he;
  he.computed = true;
  he.nlstate = 2;
  he.b0 = 80;
  he.b1 = 81;
  he.e = nr::ma3x(1, 2, 1, 2, 80, 81);
  // The variance of the total is the sum of all four entries, covariances counted twice: 0.04 + 2
  // * 0.01 + 0.09 = 0.15, whose root is 0.387. The missing weights at age 81 turn the expectancies
  // into NaNq but leave these standard errors as they are.
  nr::Arr3 VE = nr::ma3x(1, 2, 1, 2, 80, 81);
  for (int a = 80; a <= 81; ++a) {
    he.e[1][1][a] = 6 + (a - 80);
    he.e[1][2][a] = 2;
    he.e[2][1][a] = 1;
    he.e[2][2][a] = 4;
    VE[1][1][a] = 0.04;
    VE[1][2][a] = VE[2][1][a] = 0.01;
    VE[2][2][a] = 0.09;
  }
  nr::Arr3 probs = alloc_probs(2, 1);
  probs[80][1][1] = 0.75;
  probs[80][2][1] = 0.25;  // age 81: no observation
  MemFile t;
  write_total_expectancies(t.file(), total_expectancies(he, VE, f.model, 80, 81, 1, probs, m.work));
  // e.1 = 0.75*6 + 0.25*1 = 4.75, e.2 = 0.75*2 + 0.25*4 = 2.5.
  EXPECT_EQ(t.text(),
            "#Total LEs with variances: e.. (std) e.1 (std) e.2 (std) \n"
            "   80   7.250 (  0.387)   4.750 (  0.200)   2.500 (  0.300)\n"
            "   81    NaNq (  0.387)    NaNq (  0.200)    NaNq (  0.300)\n");
}

TEST(MortalityFile, WritesItsRowsAndThePictureCommandsAndLinks) {
  ScratchDir dir;
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  nr::Arr3 none;
  // The 0 before none selects weights from the stable prevalence, so an empty array can stand in
  // for the observed prevalences.
  const ExpectancyVariances var = expectancy_variances(f.model, 12, 80, 81, 1, 0, none, m.work);
  MemFile gp, htm;
  MemSink out;
  const Status st = write_mortality_file(names_x(), var, 0, gp.file(), htm.file(), out.sink());
  ASSERT_TRUE(st.is_ok());
  const std::string said =
      "Computing total mortality p.j=w1*p1j+w2*p2j+..: result on file "
      "'prmorprev1-stablbased-rx.txt' \n";
  EXPECT_EQ(out.console(), said);
  EXPECT_EQ(out.log(), said);
  // The expected rows are built from var itself, so this checks layout and column choice rather
  // than the computed values. Index 3 is the death state that follows the two live states, and the
  // SE column is the root of its variance.
  std::string rows;
  for (const VarianceRow& r : var.rows)
    rows += spf("%3d %d  %11.3e %11.3e %11.3e %11.3e  %11.3e %11.3e \n", static_cast<int>(r.age), 1,
                r.death[3], std::sqrt(r.death_var[3]), r.w[1], r.p_death[1][3], r.w[2],
                r.p_death[2][3]);
  EXPECT_EQ(read_file("prmorprev1-stablbased-rx.txt"),
            "# probabilities of dying before estepm=12 months for people of exact age and "
            "weighted probabilities w1*p1j+w2*p2j+... stand dev in()\n"
            "# Age cov=1 p.3 SE w1 p13 w2 p23\n" +
                rows);
  // The plot reads the data file by column number: 1 is the age, 3 is p.3 and 4 its SE, which
  // gives the band $3 ± 1.96 * $4. Changing the column order of the data file means changing these
  // commands too.
  EXPECT_EQ(gp.text(),
            "\n# Routine varevsij"
            "\nset noparametric;set nolabel; set ter png small;set size 0.65, 0.65"
            "\n set log y; set nolog x;set xlabel \"Age\"; set ylabel \"Force of mortality "
            "(year-1)\";"
            "\nset out \"x/varmuptjgr-stablbased-x1.png\";"
            "\n plot \"x/prmorprev1-stablbased-rx.txt\"  u 1:($3) not w l lt 1 ,\\"
            "\n \"x/prmorprev1-stablbased-rx.txt\"  u 1:(($3+1.96*$4)) t \"95% interval\" w l "
            "lt 2 ,\\"
            "\n \"x/prmorprev1-stablbased-rx.txt\"  u 1:(($3-1.96*$4)) not w l lt 2 \n");
  EXPECT_EQ(htm.text(),
            "\n<li><h4> Computing probabilities of dying over estepm months as a weighted "
            "average (i.e global mortality independent of initial healh state)</h4></li>\n"
            "\n<br>-stablbased-  <br>\n"
            "\n<br> File (multiple files are possible if covariates are present): <A "
            "href=\"x/prmorprev1-stablbased-rx.txt\">x/prmorprev1-stablbased-rx.txt</a>\n"
            "\n<br> Probability is computed over estepm=12 months. <br> <img "
            "src=\"x/varmuptjgr-stablbased-x1.png\"> <br>\n");
}

TEST(MortalityFile, MissingPopulationWeightsPrintTheMissingToken) {
  ScratchDir dir;
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  nr::Arr3 probs = alloc_probs(2, 1);
  probs[80][1][1] = 0.7;
  probs[80][2][1] = 0.3;  // age 81 has no observation
  const ExpectancyVariances var = expectancy_variances(f.model, 12, 80, 81, 1, 1, probs, m.work);
  MemFile gp, htm, v;
  MemSink out;
  ASSERT_TRUE(write_mortality_file(names_x(), var, 0, gp.file(), htm.file(), out.sink()).is_ok());
  const auto ml = testsupport::lines_of(read_file("prmorprev1-populbased-nomobil-rx.txt"));
  // Two heading lines, then one row for age 80 and one for age 81.
  ASSERT_EQ(ml.size(), 4u);
  EXPECT_NE(ml[2].find("  7.000e-01 "), std::string::npos);  // w1 at 80
  // The prefix is 18 characters long: 7 for the age, the combination and the blanks, then 11 for
  // the p.3 column, where the token is right-aligned.
  EXPECT_EQ(ml[3].substr(0, 18), " 81 1         NaNq");
  write_expectancy_variances(v.file(), var);
  // Three heading lines and the row for age 80 come first, so index 4 is age 81.
  EXPECT_EQ(testsupport::lines_of(v.text())[4], "81  NaNq NaNq NaNq NaNq");
}

TEST(MortalityFile, OneThatCannotBeCreatedIsReportedAndOnlyItsOutputSkipped) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  nr::Arr3 none;
  const ExpectancyVariances var = expectancy_variances(f.model, 12, 80, 80, 1, 0, none, m.work);
  FileNames n = names_x();
  // The slash ends up inside the composed name, so the file would need a directory called
  // prmorprev1-stablbased-no-such-dir, and creating it fails.
  n.fileres = "no-such-dir/rx.txt";
  MemFile gp, htm;
  MemSink out;
  const Status st = write_mortality_file(n, var, 0, gp.file(), htm.file(), out.sink());
  // The failure is reported but does not stop the run. The plot commands and links are left out
  // because they would point at a file that does not exist.
  EXPECT_TRUE(st.is_ok());
  EXPECT_EQ(out.console(), "Problem with resultfile: prmorprev1-stablbased-no-such-dir/rx.txt\n");
  EXPECT_EQ(out.log(), "Problem with resultfile: prmorprev1-stablbased-no-such-dir/rx.txt\n");
  EXPECT_EQ(gp.text(), "");
  EXPECT_EQ(htm.text(), "");
}

TEST(MortalityFile, VariancesNotComputedCreateNoFile) {
  ScratchDir dir;
  ExpectancyVariances var;  // computed = false
  MemFile gp, htm;
  MemSink out;
  // Having nothing to write counts as success and, unlike a failed creation, prints no message.
  EXPECT_TRUE(write_mortality_file(names_x(), var, 0, gp.file(), htm.file(), out.sink()).is_ok());
  struct stat sb;
  EXPECT_NE(stat("prmorprev1-stablbased-rx.txt", &sb), 0);
  EXPECT_EQ(out.console(), "");
  EXPECT_EQ(gp.text(), "");
}

}  // namespace
}  // namespace movra
