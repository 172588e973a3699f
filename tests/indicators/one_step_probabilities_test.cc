#include "indicators/one_step_probabilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace movra {
namespace {

using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;
using testing_fixtures::slurp;
using testing_fixtures::TempDir;

// A 2-live, 1-death model without covariates with a dense, positive
// definite covariance matrix: Sigma = L L' + 0.01 I with a fixed L.
Parameters tiny_model(double step) {
  Parameters pr;
  pr.npar = 8;
  pr.p = nr::vector(1, 8);
  pr.delta = nr::vector(1, 8);
  pr.covmat = nr::matrix(1, 8, 1, 8);
  const double p[8] = {-2.1, 0.012, -6.0, 0.055, 0.4, -0.02, -5.2, 0.05};
  for (int k = 1; k <= 8; ++k) {
    pr.p[k] = p[k - 1];
    pr.delta[k] = step;
  }
  for (int a = 1; a <= 8; ++a)
    for (int b = 1; b <= 8; ++b) {
      double s = a == b ? 0.01 : 0.0;
      for (int c = 1; c <= std::min(a, b); ++c)
        s += (0.1 * ((a * 3 + c) % 5) - 0.2) * (0.1 * ((b * 3 + c) % 5) - 0.2);
      pr.covmat[a][b] = s;
    }
  // The age coefficients are small: scale their variances as an estimate's.
  for (int a = 1; a <= 8; ++a)
    for (int b = 1; b <= 8; ++b) {
      const double fa = a % 2 == 0 ? 0.01 : 1.0, fb = b % 2 == 0 ? 0.01 : 1.0;
      pr.covmat[a][b] *= fa * fb;
    }
  return pr;
}

// The multinomial logit written out independently: probabilities of the
// three destinations from live state i at `age`, staying as reference.
void logit_row(const double* p, int i, double age, double out[4]) {
  // Blocks: 12, 13 (origin 1); 21, 23 (origin 2); two coefficients each.
  const double* b = p + (i - 1) * 4;
  const double e1 = std::exp(b[0] + b[1] * age), e2 = std::exp(b[2] + b[3] * age);
  const double stay = 1 / (1 + e1 + e2);
  if (i == 1) {
    out[1] = stay, out[2] = e1 * stay, out[3] = e2 * stay;
  } else {
    out[1] = e1 * stay, out[2] = stay, out[3] = e2 * stay;
  }
}

TEST(OneStepDeltaMethod, CovarianceMatchesTheAnalyticJacobianAndAFiniteDifferenceReference) {
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  const Parameters pr = tiny_model(1e-5);
  OneStepWork ow = make_onestep_work(dims);
  const double age = 67.5;
  onestep_delta_method(dims, cov, pr, 1, age, w, ow);

  // Analytic Jacobian of P(i->j) in parameter t of block (i, d):
  // dP_ij/d beta_{i,d,c} = P_ij (1[j = d] - P_id) x_c, x = (1, age).
  double P[3][4];
  logit_row(&pr.p[1], 1, age, P[1]);
  logit_row(&pr.p[1], 2, age, P[2]);
  const int dest[2][2] = {{2, 3}, {1, 3}};
  double J[7][9] = {};  // J[m][t], m = 1..6, t = 1..8
  for (int i = 1; i <= 2; ++i)
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        const int t = (i - 1) * 4 + r * 2 + c + 1;
        const int d = dest[i - 1][r];
        const double xc = c == 0 ? 1.0 : age;
        for (int j = 1; j <= 3; ++j) J[(i - 1) * 3 + j][t] = P[i][j] * ((j == d) - P[i][d]) * xc;
      }
  // A finite-difference Jacobian with another step, from the logit above.
  double Jfd[7][9] = {};
  for (int t = 1; t <= 8; ++t) {
    double x[9];
    for (int k = 1; k <= 8; ++k) x[k] = pr.p[k];
    const double h = 1e-6 * (1 + std::fabs(x[t]));
    double up[3][4], dn[3][4];
    x[t] = pr.p[t] + h;
    logit_row(&x[1], 1, age, up[1]);
    logit_row(&x[1], 2, age, up[2]);
    x[t] = pr.p[t] - h;
    logit_row(&x[1], 1, age, dn[1]);
    logit_row(&x[1], 2, age, dn[2]);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j) Jfd[(i - 1) * 3 + j][t] = (up[i][j] - dn[i][j]) / (2 * h);
  }
  for (int m = 1; m <= 6; ++m) {
    EXPECT_NEAR(ow.prob[m], P[(m - 1) / 3 + 1][(m - 1) % 3 + 1], 1e-15);
    for (int n = 1; n <= 6; ++n) {
      double ref = 0, reffd = 0;
      for (int a = 1; a <= 8; ++a)
        for (int b = 1; b <= 8; ++b) {
          ref += J[m][a] * pr.covmat[a][b] * J[n][b];
          reffd += Jfd[m][a] * pr.covmat[a][b] * Jfd[n][b];
        }
      SCOPED_TRACE(std::to_string(m) + "," + std::to_string(n));
      const double scale = std::sqrt(std::fabs(ow.W[m][m] * ow.W[n][n])) + 1e-300;
      EXPECT_NEAR(ow.W[m][n], ref, 1e-6 * scale);
      EXPECT_NEAR(ow.W[m][n], reffd, 1e-5 * scale);
      EXPECT_DOUBLE_EQ(ow.W[m][n], ow.W[n][m]);
    }
  }
  // Each row of probabilities sums to 1, so the variance of a row's sum is 0.
  double rowsum_var = 0;
  for (int m = 1; m <= 3; ++m)
    for (int n = 1; n <= 3; ++n) rowsum_var += ow.W[m][n];
  EXPECT_NEAR(rowsum_var, 0.0, 1e-9 * ow.W[1][1]);
}

// A run of varprob in a temporary directory: the run is named "run1",
// fileres "rrun1.txt".
struct VarprobRun {
  std::string prob, cov, cor, gp, htm, htmcov, log, console;
};

VarprobRun run_varprob(const Parameters& pr, const ModelDims& dims, const CovTables& cov,
                       double bage, double fage) {
  FileNames names;
  names.optionfilefiname = "run1";
  names.fileres = "rrun1.txt";
  names.optionfilehtmcov = "run1-cov.htm";
  Streams st;
  st.out.log = File("run1.log", "w", kLogMissingToken);
  st.ficgp = File("run1.gp", "w");
  st.fichtm = File("run1.htm", "w");
  st.fichtmcov = File("run1-cov.htm", "w");
  Workspace w = make_workspace(dims);
  testing::internal::CaptureStdout();
  varprob(names, pr, dims, cov, bage, fage, w, st);
  VarprobRun r;
  r.console = testing::internal::GetCapturedStdout();
  st.out.log.close();
  st.ficgp.close();
  st.fichtm.close();
  st.fichtmcov.close();
  r.prob = slurp("probrrun1.txt");
  r.cov = slurp("probcovrrun1.txt");
  r.cor = slurp("probcorrrun1.txt");
  r.gp = slurp("run1.gp");
  r.htm = slurp("run1.htm");
  r.htmcov = slurp("run1-cov.htm");
  r.log = slurp("run1.log");
  return r;
}

// Number of occurrences of `sub` in `text`.
std::size_t count(const std::string& text, const std::string& sub) {
  std::size_t n = 0;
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
  for (const std::string& line : lines_starting(text, std::to_string(a) + " "))
    if (line.size() > 5 && line[4] == '-') out.push_back(line);
  return out;
}

TEST(Varprob, WritesTheSixLabelsTheLowerTrianglesAndUnitCorrelationDiagonals) {
  TempDir dir;
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const VarprobRun r = run_varprob(tiny_model(1e-4), dims, no_covariates(), 54, 55);
  EXPECT_EQ(r.prob.substr(0, r.prob.find('\n', 47) + 1),
            "#One-step probabilities and stand. devi in ()\n"
            "# Age p1-1 (SE) p1-2 (SE) p1-3 (SE) p2-1 (SE) p2-2 (SE) p2-3 (SE)\n");
  EXPECT_EQ(
      r.cov.substr(0, r.cov.find('\n', 47)),
      "#One-step probabilities and covariance matrix\n# Age p1-1  p1-2  p1-3  p2-1  p2-2  p2-3 ");
  // Two ages, no combination heading, each row starts on a new line.
  EXPECT_EQ(lines_starting(r.prob, "5").size(), 2u);
  // probcov and probcor: for each age a row of 6 probabilities, then 6 rows
  // "a i-j" holding 1..6 values.
  for (const std::string* f : {&r.cov, &r.cor}) {
    const std::vector<std::string> rows = triangle_rows(*f, 55);
    ASSERT_EQ(rows.size(), 6u);
    for (int m = 1; m <= 6; ++m) {
      const std::string& row = rows[m - 1];
      EXPECT_EQ(row.substr(0, 6),
                "55 " + std::to_string((m - 1) / 3 + 1) + "-" + std::to_string((m - 1) % 3 + 1));
      std::vector<std::string> nums;
      std::istringstream in(row.substr(6));
      for (std::string v; in >> v;) nums.push_back(v);
      EXPECT_EQ(nums.size(), static_cast<std::size_t>(m)) << row;
      if (f == &r.cor) {
        EXPECT_NEAR(std::stod(nums.back()), 1.0, 1e-3) << row;
      }
    }
  }
  EXPECT_EQ(
      r.console,
      "Computing standard deviation of one-step probabilities: result on file 'probrrun1.txt' \n"
      "Computing matrix of variance covariance of one-step probabilities: result on file "
      "'probcovrrun1.txt' \n"
      "and correlation matrix of one-step probabilities: result on file 'probcorrrun1.txt' \n" +
          r.console.substr(r.console.find("55 13-12 mu")));
  EXPECT_NE(r.console.find("\nOthers in log...\n"), std::string::npos);
}

TEST(Varprob, DrawsTheSixPairsBFirstWithTheirPictureNames) {
  TempDir dir;
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const VarprobRun r = run_varprob(tiny_model(1e-4), dims, no_covariates(), 54.5, 60.5);
  const std::vector<std::string> want = {"113-12", "121-12", "123-12",
                                         "121-13", "123-13", "123-21"};
  std::vector<std::string> closing =
      between(r.gp, "\nset out \"run1/varpijgrrun1", ".png\";replot;");
  EXPECT_EQ(closing, want);
  std::vector<std::string> opening = between(r.gp, "\nset out \"run1/varpijgrrun1", ".png\"\n");
  EXPECT_EQ(opening, want);
  // Ages 55 and 60: a plot at 55 and a replot at 60 for each pair.
  EXPECT_EQ(count(r.gp, "\nplot [-pi:pi] "), 6u);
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
  EXPECT_EQ(count(r.log, " mu "), 12u);
  EXPECT_EQ(r.htm,
            "\n<li><h4> Computing and drawing one step probabilities with their confidence "
            "intervals</h4></li>\n\n\n<li><h4> <a href=\"run1-cov.htm\">Computing matrix of "
            "variance-covariance of step probabilities</a></h4></li>\n");
}

TEST(Varprob, AnAgeRangeWithoutAMultipleOfFiveWritesOnlyTheClosingLines) {
  TempDir dir;
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const VarprobRun r = run_varprob(tiny_model(1e-4), dims, no_covariates(), 51, 54);
  EXPECT_EQ(r.gp,
            "\n# Routine varprob"
            "\nset out \"run1/varpijgrrun1113-12.png\";replot;"
            "\nset out \"run1/varpijgrrun1121-12.png\";replot;"
            "\nset out \"run1/varpijgrrun1123-12.png\";replot;"
            "\nset out \"run1/varpijgrrun1121-13.png\";replot;"
            "\nset out \"run1/varpijgrrun1123-13.png\";replot;"
            "\nset out \"run1/varpijgrrun1123-21.png\";replot;");
  EXPECT_EQ(r.htmcov.find("Ellipsoids of confidence cov("), std::string::npos);
}

TEST(Varprob, AnEmptyAgeRangeWritesOnlyHeadersAndTheClosingLines) {
  struct Case {
    const char* label;
    double bage, fage;
  };
  const Case kCases[] = {{"bage > fage", 60, 50}, {"unset", 1e20, -1e20}, {"huge", 50, 1e20}};
  const ModelDims dims = dims_of(2, 1, 2, 12);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const VarprobRun r = run_varprob(tiny_model(1e-4), dims, no_covariates(), c.bage, c.fage);
    EXPECT_EQ(r.prob,
              "#One-step probabilities and stand. devi in ()\n# Age p1-1 (SE) p1-2 (SE) "
              "p1-3 (SE) p2-1 (SE) p2-2 (SE) p2-3 (SE)");
    EXPECT_EQ(count(r.gp, ";replot;"), 6u);
    EXPECT_EQ(count(r.gp, "\n"), 7u);
  }
}

TEST(Varprob, NonFiniteEllipsesBecomeCommentLinesAndCombinationsGetHeadings) {
  TempDir dir;
  // A zero covariance matrix: every ellipse number is 0/0.
  const ModelDims dims = dims_of(2, 1, 3, 6);
  Parameters pr;
  pr.npar = dims.npar();
  pr.p = nr::vector(1, pr.npar);
  pr.p.fill(-1.0);
  pr.delta = nr::vector(1, pr.npar);
  pr.delta.fill(1e-4);
  pr.covmat = nr::matrix(1, pr.npar, 1, pr.npar);
  pr.covmat.fill(0.0);
  const VarprobRun r = run_varprob(pr, dims, one_binary_covariate(), 60, 60);
  EXPECT_EQ(count(r.gp, "\nplot ") + count(r.gp, "\nreplot "), 0u) << r.gp;
  EXPECT_EQ(count(r.gp, "\n# plot [-pi:pi] "), 12u);
  EXPECT_NE(r.gp.find("NaNq"), std::string::npos);
  EXPECT_EQ(r.gp.find("nan"), std::string::npos);
  EXPECT_NE(r.gp.find("\n#********** Variable  V1=1 **********\n#\n"), std::string::npos);
  EXPECT_NE(r.prob.find("\n#********** Variable V1=0 **********\n#\n\n60 "), std::string::npos);
  EXPECT_NE(r.cor.find("\n#********** Variable V1=1 **********\n#\n60 "), std::string::npos);
  EXPECT_NE(r.htm.find("\n<hr  size=\"2\" color=\"#EC5E5E\">********** Variable V1=1 **********\n"
                       "<hr size=\"2\" color=\"#EC5E5E\">"),
            std::string::npos);
  // Picture names carry the combination number; with nothing drawn the
  // closing replot (which would repeat an earlier curve) is a comment.
  EXPECT_NE(r.gp.find("\n# set out \"run1/varpijgrrun1223-21.png\";replot;"), std::string::npos);
  EXPECT_EQ(count(r.gp, "\n# set out \""), 12u);
  // Standard errors of 0 and correlations 0/0.
  EXPECT_NE(r.prob.find("(  0.000e+00)"), std::string::npos);
  EXPECT_NE(r.cor.find("        NaNq"), std::string::npos);
}

TEST(Varprob, AProbFileThatCannotBeCreatedIsReportedAndSkipped) {
  TempDir dir;
  ASSERT_EQ(mkdir("probrrun1.txt", 0755), 0);  // a directory where the file should be
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const VarprobRun r = run_varprob(tiny_model(1e-4), dims, no_covariates(), 55, 55);
  EXPECT_EQ(r.console.rfind("Problem with resultfile: probrrun1.txt\n", 0), 0u) << r.console;
  EXPECT_NE(r.log.find("Problem with resultfile: probrrun1.txt\n"), std::string::npos);
  EXPECT_EQ(triangle_rows(r.cov, 55).size(), 6u);
}

}  // namespace
}  // namespace movra
