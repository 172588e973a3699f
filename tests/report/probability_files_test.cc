/*
 * Pins the layout of the one-step probability results: three tables (probabilities with standard
 * errors, covariances, correlations) and the confidence ellipses with their gnuplot commands, HTML
 * text and trace lines. write_one_step() computes a model with varprob and captures the eight
 * streams, and small text helpers count or cut out pieces of them. Two tests fill the structures
 * by hand instead and compare whole strings with known numbers. The last test writes real files
 * and takes write_one_step() as its reference, so both paths must give the same bytes.
 */
#include "report/probability_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../indicators/fixtures.h"
#include "../support/expect_close.h"
#include "../support/mem_file.h"
#include "../support/mem_sink.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A sum of probabilities printed with a few decimals.
constexpr Tolerance kPrintedSum{.abs = 1e-3};

using testing_fixtures::dense_covariance_model;
using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;
using testing_fixtures::zero_covariance_parameters;
using testsupport::MemFile;
using testsupport::MemSink;

// The names of a run named "run1": fileres "rrun1.txt".
FileNames run1_names() {
  // fileres already ends in .txt and is used whole after a prefix, as in probrrun1.txt, while the
  // pictures go by a relative path under the directory run1.
  FileNames names;
  names.optionfilefiname = "run1";
  names.fileres = "rrun1.txt";
  names.optionfilehtmcov = "run1-cov.htm";
  return names;
}

// What the writers give for the one-step probabilities of a model, each
// stream apart.
struct Written {
  // The order matches the braces at the end of write_one_step(). The members are all strings, so a
  // swap there would still compile and would only show as failing comparisons.
  std::string prob, cov, cor, gp, htm, htmcov, log, console;
};

Written write_one_step(const Parameters& pr, const ModelDims& dims, const CovTables& cov,
                       double bage, double fage) {
  Workspace w = make_workspace(dims);
  const OneStepProbabilities t = varprob(pr, dims, cov, bage, fage, w);
  MemFile prob, pcov, pcor, gp, htm, htmcov;
  MemSink ms;
  // The table writer gets no sink, so the log and console text captured here come from the ellipse
  // writer alone.
  write_one_step_tables(prob.file(), pcov.file(), pcor.file(), t, cov);
  write_one_step_ellipses(gp.file(), htm.file(), htmcov.file(), run1_names(), t, cov, ms.sink());
  return {prob.text(), pcov.text(),   pcor.text(), gp.text(),
          htm.text(),  htmcov.text(), ms.log(),    ms.console()};
}

// Number of occurrences of `sub` in `text`.
std::size_t count(const std::string& text, const std::string& sub) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping matches count too. A newline at the front
  // of `sub` ties a match to the start of a line.
  for (std::size_t at = text.find(sub); at != std::string::npos; at = text.find(sub, at + 1)) ++n;
  return n;
}

// For every occurrence of `before`, the text up to the next `after` (on the
// same line).
std::vector<std::string> between(const std::string& text, const std::string& before,
                                 const std::string& after) {
  std::vector<std::string> out;
  for (std::size_t at = text.find(before); at != std::string::npos;
       at = text.find(before, at + 1)) {
    const std::size_t from = at + before.size();
    const std::size_t to = text.find(after, from);
    // `after` may have been found on a later line, and the newline test rejects that. On a last
    // line without a newline, find gives npos, the largest value, and the match is kept. This
    // separates the opening "set out" line of a picture from its closing one, since the two differ
    // only after ".png".
    if (to != std::string::npos && text.find('\n', from) >= to)
      out.push_back(text.substr(from, to - from));
  }
  return out;
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// The covariance or correlation rows "a i-j ..." of age a.
std::vector<std::string> triangle_rows(const std::string& text, int a) {
  std::vector<std::string> out;
  // The dash at index 4 tells "55 2-1 ..." from the probability row "55   9.000e-01 ...". This
  // works only for ages of two digits and origin states of one digit.
  for (const std::string& line : lines_starting(text, std::to_string(a) + " "))
    if (line.size() > 5 && line[4] == '-') out.push_back(line);
  return out;
}

TEST(OneStepTables, SixLabelsLowerTrianglesAndUnitCorrelationDiagonals) {
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const Written r = write_one_step(dense_covariance_model(1e-4), dims, no_covariates(), 54, 55);
  // The title line ends at index 45 (46 in the correlation file), so a search from 47 (or 48)
  // passes over that newline and finds the end of the column line.
  EXPECT_EQ(r.prob.substr(0, r.prob.find('\n', 47) + 1),
            "#One-step probabilities and stand. devi in ()\n"
            "# Age p1-1 (SE) p1-2 (SE) p1-3 (SE) p2-1 (SE) p2-2 (SE) p2-3 (SE)\n");
  EXPECT_EQ(
      r.cov.substr(0, r.cov.find('\n', 47)),
      "#One-step probabilities and covariance matrix\n# Age p1-1  p1-2  p1-3  p2-1  p2-2  p2-3 ");
  EXPECT_EQ(
      r.cor.substr(0, r.cor.find('\n', 48)),
      "#One-step probabilities and correlation matrix\n# Age p1-1  p1-2  p1-3  p2-1  p2-2  p2-3 ");
  // Two ages, no combination heading, each row starts on a new line.
  EXPECT_EQ(lines_starting(r.prob, "5").size(), 2u);
  // probcov and probcor: for each age a row of 6 probabilities, then 6 rows
  // "a i-j" holding 1..6 values.
  for (const std::string* f : {&r.cov, &r.cor}) {
    const std::vector<std::string> rows = triangle_rows(*f, 55);
    // An ASSERT, because rows[m - 1] below is not bounds checked.
    ASSERT_EQ(rows.size(), 6u);
    for (int m = 1; m <= 6; ++m) {
      const std::string& row = rows[m - 1];
      // With three states, row m belongs to origin (m - 1) / 3 + 1 and destination (m - 1) % 3 +
      // 1: m = 5 gives 4 / 3 + 1 = 2 and 4 % 3 + 1 = 2, so "2-2".
      EXPECT_EQ(row.substr(0, 6),
                "55 " + std::to_string((m - 1) / 3 + 1) + "-" + std::to_string((m - 1) % 3 + 1));
      std::vector<std::string> nums;
      std::istringstream in(row.substr(6));
      for (std::string v; in >> v;) nums.push_back(v);
      EXPECT_EQ(nums.size(), static_cast<std::size_t>(m)) << row;
      // The last value of a row is the diagonal. It is 1 in the correlation file, but a variance
      // in the covariance file, where only the number of values is checked.
      if (f == &r.cor) {
        EXPECT_CLOSE(std::stod(nums.back()), 1.0, kPrintedSum) << row;
      }
    }
  }
}

TEST(OneStepTables, RowsOfAHandMadeTable) {
  // One live state and one death: K = 2 probabilities p1-1, p1-2.
  OneStepProbabilities t;
  t.nlstate = 1;
  t.ns = 2;
  t.combinations.resize(1);
  OneStepAgeRow row;
  row.age = 70;
  // These vectors and matrices are indexed from 1, whereas combinations and rows are counted from
  // 0.
  row.prob = nr::vector(1, 2);
  row.prob[1] = 0.9;
  row.prob[2] = 0.1;
  row.cov = nr::matrix(1, 2, 1, 2);
  // The printed standard error is the root of the variance: sqrt(4e-4) = 0.02. As the two
  // probabilities add up to 1, one loses what the other gains, hence the covariance -4e-4 and the
  // correlation -4e-4 / (0.02 * 0.02) = -1.
  row.cov[1][1] = row.cov[2][2] = 4e-4;
  row.cov[1][2] = row.cov[2][1] = -4e-4;
  row.cor = nr::matrix(1, 2, 1, 2);
  row.cor[1][1] = row.cor[2][2] = 1;
  row.cor[1][2] = row.cor[2][1] = -1;
  t.combinations[0].rows.push_back(std::move(row));
  MemFile prob, pcov, pcor;
  write_one_step_tables(prob.file(), pcov.file(), pcor.file(), t, no_covariates());
  // A row starts with its newline instead of ending with one, so the text stops right after the
  // last value.
  EXPECT_EQ(prob.text(),
            "#One-step probabilities and stand. devi in ()\n# Age p1-1 (SE) p1-2 (SE)"
            "\n70   9.000e-01 (  2.000e-02)   1.000e-01 (  2.000e-02) ");
  EXPECT_EQ(pcov.text(),
            "#One-step probabilities and covariance matrix\n# Age p1-1  p1-2 "
            "\n70   9.000e-01   1.000e-01 "
            "\n70 1-1   4.000e-04\n70 1-2  -4.000e-04   4.000e-04");
  EXPECT_EQ(pcor.text(),
            "#One-step probabilities and correlation matrix\n# Age p1-1  p1-2 "
            "\n70   9.000e-01   1.000e-01 "
            "\n70 1-1   1.000e+00\n70 1-2  -1.000e+00   1.000e+00");
}

TEST(OneStepEllipses, SixPairsBFirstWithTheirPictureNames) {
  const ModelDims dims = dims_of(2, 1, 2, 12);
  // Ellipses are drawn at ages divisible by 5, and neither end of this range has to be a whole
  // age.
  const Written r = write_one_step(dense_covariance_model(1e-4), dims, no_covariates(), 54.5, 60.5);
  // The leading 1 is the combination number and the rest is the pair. The probabilities p12, p13,
  // p21 and p23 make 4 * 3 / 2 = 6 pairs; p11 and p22, staying in a state, have no ellipse.
  const std::vector<std::string> want = {"113-12", "121-12", "123-12",
                                         "121-13", "123-13", "123-21"};
  std::vector<std::string> closing =
      between(r.gp, "\nset out \"run1/varpijgrrun1", ".png\";replot;");
  EXPECT_EQ(closing, want);
  std::vector<std::string> opening = between(r.gp, "\nset out \"run1/varpijgrrun1", ".png\"\n");
  EXPECT_EQ(opening, want);
  // Ages 55 and 60: a plot at 55 and a replot at 60 for each pair.
  EXPECT_EQ(count(r.gp, "\nplot [-pi:pi] "), 6u);
  // The leading newline keeps the ";replot;" at the end of the closing lines out of this count.
  EXPECT_EQ(count(r.gp, "\nreplot "), 6u);
  EXPECT_EQ(count(r.gp, "\n# Age "), 12u);
  EXPECT_NE(
      r.gp.find("\n# Routine varprob\nset parametric;unset label\nset log y;set log x; set "
                "xlabel \"p13 (year-1)\";set ylabel \"p12 (year-1)\"\nset ter png small\nset "
                "size 0.65,0.65\nset out \"run1/varpijgrrun1113-12.png\"\nset label \"55\" at "),
      std::string::npos)
      << r.gp;
  EXPECT_EQ(between(r.htmcov, "<img src=\"run1/varpijgrrun1", ".png\"> "), want);
  EXPECT_NE(r.htmcov.find("\n<br>Ellipsoids of confidence cov(p13,p12) expressed in "
                          "year<sup>-1</sup> :<a href=\"run1/varpijgrrun1113-12.png\">"
                          "run1/varpijgrrun1113-12.png</A>, "),
            std::string::npos);
  EXPECT_EQ(count(r.htmcov, "\n<br> Correlation at age 55 ("), 6u);
  EXPECT_EQ(count(r.htmcov, ", 60 ("), 6u);
  // One line per ellipse, 6 pairs at 2 ages. The log writes "tan" where the console writes "tang",
  // so the two streams cannot share one expected string.
  EXPECT_EQ(count(r.log, " mu "), 12u);
  EXPECT_EQ(count(r.log, " tan "), 12u);
  // Only the first ellipse of the combination goes to the console.
  EXPECT_EQ(r.console.rfind("55 13-12 mu ", 0), 0u) << r.console;
  EXPECT_EQ(count(r.console, " mu "), 1u);
  // " tang " takes 6 characters and the number printed for this model another 6, so the next line
  // starts 12 characters on. A value such as 0.000 would take one less.
  EXPECT_EQ(r.console.substr(r.console.find(" tang ")).find("\nOthers in log...\n"), 12u)
      << r.console;
  EXPECT_EQ(r.htm,
            "\n<li><h4> Computing and drawing one step probabilities with their confidence "
            "intervals</h4></li>\n\n\n<li><h4> <a href=\"run1-cov.htm\">Computing matrix of "
            "variance-covariance of step probabilities</a></h4></li>\n");
}

TEST(OneStepEllipses, OneEllipseLinePinned) {
  // A hand-made ellipse: variances 4 and 1, covariance 0, so the
  // eigenvalues are 4 and 1 and the first eigenvector is (1, 0).
  OneStepProbabilities t;
  t.nlstate = 1;
  t.ns = 3;
  t.combinations.resize(1);
  // This is p12 followed by p13. The second is the B of the ellipse: it goes on the x axis with
  // mean mB = 0.5 and comes first in names, while p12 goes on the y axis with mean mA = 0.25.
  OneStepPair pair{1, 2, 1, 3, {}};
  // The braces set the fields to zero. The covariance, the correlation and the second component of
  // the eigenvector are not assigned below, yet they are printed.
  Ellipse e{};
  e.mB = 0.5;
  e.mA = 0.25;
  e.vB = 4;
  e.vA = 1;
  e.lambda1 = 4;
  e.lambda2 = 1;
  e.e11 = 1;
  e.tang = 0;
  pair.ellipses.push_back({70, e});
  t.combinations[0].pairs.push_back(std::move(pair));
  MemFile gp, htm, htmcov;
  MemSink ms;
  write_one_step_ellipses(gp.file(), htm.file(), htmcov.file(), run1_names(), t, no_covariates(),
                          ms.sink());
  // The half axes are the roots of the eigenvalues, 2 and 1, and are doubled by the factor 2.000.
  // The curve is thus x = 0.5 + 4 cos(t), y = 0.25 + 2 sin(t). The 1.000e+00 before the last
  // sin(t) comes from e11, the only component set: the second eigenvector is derived from the
  // first.
  EXPECT_EQ(gp.text(),
            "\n# Routine varprob\nset parametric;unset label"
            "\nset log y;set log x; set xlabel \"p13 (year-1)\";set ylabel \"p12 (year-1)\""
            "\nset ter png small\nset size 0.65,0.65"
            "\nset out \"run1/varpijgrrun1113-12.png\""
            "\nset label \"70\" at   5.000e-01,  2.500e-01 center"
            "\n# Age 70, p13 - p12"
            "\nplot [-pi:pi]   5.000e-01+ 2.000*(  1.000e+00*  2.000e+00*cos(t)+  0.000e+00*"
            "  1.000e+00*sin(t)),   2.500e-01 +2.000*(  0.000e+00*  2.000e+00*cos(t)+"
            "  1.000e+00*  1.000e+00*sin(t)) not"
            "\nset out \"run1/varpijgrrun1113-12.png\";replot;");
  EXPECT_EQ(ms.console(),
            "70 13-12 mu 5.0000e-01 2.5000e-01 Var 4.0000e+00 1.0000e+00 cor 0.000 cov "
            "0.0000e+00 Eig 4.000e+00 1.000e+00 1stv 1.000 0.000 tang 0.000\nOthers in log...\n");
  EXPECT_EQ(ms.log(),
            "70 13-12 mu 5.0000e-01 2.5000e-01 Var 4.0000e+00 1.0000e+00 cor 0.000 cov "
            "0.0000e+00 Eig 4.000e+00 1.000e+00 1stv 1.000 0.000 tan 0.000\n");
}

TEST(OneStepEllipses, AnAgeRangeWithoutAMultipleOfFiveWritesOnlyTheClosingLines) {
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const Written r = write_one_step(dense_covariance_model(1e-4), dims, no_covariates(), 51, 54);
  // The pairs exist even when no age is drawn, so each still gets its closing line. It stays a
  // live command here, unlike the comment written when the ellipses are not finite.
  EXPECT_EQ(r.gp,
            "\n# Routine varprob"
            "\nset out \"run1/varpijgrrun1113-12.png\";replot;"
            "\nset out \"run1/varpijgrrun1121-12.png\";replot;"
            "\nset out \"run1/varpijgrrun1123-12.png\";replot;"
            "\nset out \"run1/varpijgrrun1121-13.png\";replot;"
            "\nset out \"run1/varpijgrrun1123-13.png\";replot;"
            "\nset out \"run1/varpijgrrun1123-21.png\";replot;");
  EXPECT_EQ(r.htmcov.find("Ellipsoids of confidence cov("), std::string::npos);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.log, "");
}

TEST(OneStepEllipses, AnEmptyAgeRangeWritesOnlyHeadersAndTheClosingLines) {
  struct Case {
    const char* label;
    double bage, fage;
  };
  // The "huge" case has its bounds in order but must still count as empty: stepping by years up to
  // 1e20 would practically never end.
  const Case kCases[] = {{"bage > fage", 60, 50}, {"unset", 1e20, -1e20}, {"huge", 50, 1e20}};
  const ModelDims dims = dims_of(2, 1, 2, 12);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const Written r =
        write_one_step(dense_covariance_model(1e-4), dims, no_covariates(), c.bage, c.fage);
    EXPECT_EQ(r.prob,
              "#One-step probabilities and stand. devi in ()\n# Age p1-1 (SE) p1-2 (SE) "
              "p1-3 (SE) p2-1 (SE) p2-2 (SE) p2-3 (SE)");
    EXPECT_EQ(count(r.gp, ";replot;"), 6u);
    // One newline opens the "# Routine varprob" line and one opens each of the six closing lines:
    // 1 + 6 = 7.
    EXPECT_EQ(count(r.gp, "\n"), 7u);
  }
}

TEST(OneStepEllipses, NonFiniteEllipsesBecomeCommentLinesAndCombinationsGetHeadings) {
  // A zero covariance matrix: every ellipse number is 0/0.
  const ModelDims dims = dims_of(2, 1, 3, 6);
  const Parameters pr = zero_covariance_parameters(dims);
  const Written r = write_one_step(pr, dims, one_binary_covariate(), 60, 60);
  EXPECT_EQ(count(r.gp, "\nplot ") + count(r.gp, "\nreplot "), 0u) << r.gp;
  // One age, 2 combinations and 6 pairs give 12 plots, and as no second age follows there is no
  // replot among them.
  EXPECT_EQ(count(r.gp, "\n# plot [-pi:pi] "), 12u);
  EXPECT_NE(r.gp.find("NaNq"), std::string::npos);
  // The search is case sensitive: the token NaNq passes, while the "nan" that printf would give
  // must not appear anywhere in the commands.
  EXPECT_EQ(r.gp.find("nan"), std::string::npos);
  EXPECT_NE(r.gp.find("\n#********** Variable  V1=1 **********\n#\n"), std::string::npos);
  EXPECT_NE(r.prob.find("\n#********** Variable V1=0 **********\n#\n\n60 "), std::string::npos);
  EXPECT_NE(r.cov.find("\n#********** Variable V1=1 **********\n#\n\n60 "), std::string::npos);
  // The correlation file has no blank line between the heading and its first row, unlike the
  // probability and covariance files above.
  EXPECT_NE(r.cor.find("\n#********** Variable V1=1 **********\n#\n60 "), std::string::npos);
  EXPECT_NE(r.htm.find("\n<hr  size=\"2\" color=\"#EC5E5E\">********** Variable V1=1 **********\n"
                       "<hr size=\"2\" color=\"#EC5E5E\">"),
            std::string::npos);
  // Picture names carry the combination number; with nothing drawn the
  // closing replot (which would repeat an earlier curve) is a comment.
  EXPECT_NE(r.gp.find("\n# set out \"run1/varpijgrrun1223-21.png\";replot;"), std::string::npos);
  // The count is again 2 combinations by 6 pairs. It would be higher if the opening "set out"
  // lines were commented out as well, so those remain commands.
  EXPECT_EQ(count(r.gp, "\n# set out \""), 12u);
  // One console line per combination; the log gets the missing token NaNQ.
  EXPECT_EQ(count(r.console, "\nOthers in log...\n"), 2u);
  EXPECT_NE(r.log.find("NaNQ"), std::string::npos);
  // Standard errors of 0 and correlations 0/0.
  EXPECT_NE(r.prob.find("(  0.000e+00)"), std::string::npos);
  // Eight spaces and the four letters fill the 12 characters that a number takes in these rows, so
  // the columns stay aligned.
  EXPECT_NE(r.cor.find("        NaNq"), std::string::npos);
}

TEST(OneStepProbabilityFiles, WritesTheThreeFilesAndSaysWhereTheyAre) {
  testing_fixtures::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const Parameters pr = dense_covariance_model(1e-4);
  Workspace w = make_workspace(dims);
  const OneStepProbabilities t = varprob(pr, dims, no_covariates(), 54, 55, w);
  MemFile gp, htm, htmcov;
  MemSink ms;
  // The files are read back below, which makes sense only if this call succeeded.
  ASSERT_TRUE(write_one_step_probability_files(run1_names(), t, no_covariates(), gp.file(),
                                               htm.file(), htmcov.file(), ms.sink())
                  .is_ok());
  // These lines come before the ellipse lines on both streams, and their order and the blank
  // before each line end are part of the comparison.
  const std::string says =
      "Computing standard deviation of one-step probabilities: result on file 'probrrun1.txt' \n"
      "Computing matrix of variance covariance of one-step probabilities: result on file "
      "'probcovrrun1.txt' \n"
      "and correlation matrix of one-step probabilities: result on file 'probcorrrun1.txt' \n";
  // Runs varprob again on a workspace of its own, so the equalities below also need the
  // computation to repeat exactly.
  const Written r = write_one_step(pr, dims, no_covariates(), 54, 55);
  EXPECT_EQ(ms.console(), says + r.console);
  EXPECT_EQ(ms.log(), says + r.log);
  EXPECT_EQ(testing_fixtures::slurp("probrrun1.txt"), r.prob);
  EXPECT_EQ(testing_fixtures::slurp("probcovrrun1.txt"), r.cov);
  EXPECT_EQ(testing_fixtures::slurp("probcorrrun1.txt"), r.cor);
  EXPECT_EQ(gp.text(), r.gp);
  EXPECT_EQ(htm.text(), r.htm);
  EXPECT_EQ(htmcov.text(), r.htmcov);
}

}  // namespace
}  // namespace movra
