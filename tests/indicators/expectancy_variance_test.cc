#include "indicators/expectancy_variance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/old_age_model.h"
#include "indicators/observed_prevalence.h"
#include "indicators/stable_prevalence.h"
#include "numeric/textio.h"

namespace movra {
namespace {

using testsupport::contents;
using testsupport::lines_of;
using testsupport::make_old_age_model;
using testsupport::OldAgeModel;
using testsupport::read_file;
using testsupport::ScratchDir;
using testsupport::temp_file;

ExpectancyModel model_of(const OldAgeModel& m, int estepm) {
  return ExpectancyModel{m.dims, m.cov, m.p, m.delta, m.V, estepm};
}

FileNames names_x() {
  FileNames n;
  n.optionfilefiname = "x";
  n.fileres = "rx.txt";
  return n;
}

Streams temp_streams() {
  Streams st;
  st.out.log = temp_file(kLogMissingToken);
  st.ficgp = temp_file();
  st.fichtm = temp_file();
  return st;
}

TEST(MortalityFileName, JoinsTheCombinationTheVariantAndTheResultName) {
  struct NameCase {
    int k, popbased, mobilav;
    const char* name;
  };
  const NameCase kCases[] = {
      {1, 0, 0, "prmorprev1-stablbased-rrun1.txt"},
      {1, 0, 3, "prmorprev1-stablbased-rrun1.txt"},
      {2, 1, 0, "prmorprev2-populbased-nomobil-rrun1.txt"},
      {12, 1, 5, "prmorprev12-populbased-mobilav-rrun1.txt"},
      {3, 2, 0, "prmorprev3-stablbased-rrun1.txt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mortality_file_name("rrun1.txt", c.k, c.popbased, c.mobilav), c.name);
  }
}

// e.j(x) = tau * sum over h = 0..nh of sum_i w_i p_ij(h), stable weights
// recomputed for the parameters, from this test's own tables.
double weighted_expectancy(const OldAgeModel& m, const nr::Vector& p, double x, int j, int r) {
  Workspace w = make_workspace(m.dims);
  const int nh = static_cast<int>(std::floor((130 - x) * 12 / m.dims.stepm + 0.5)) / r;
  nr::Arr3 H = nr::ma3x(1, 3, 1, 3, 0, nh);
  hpxij(H, nh, x, r, &p[1], m.dims, m.cov, 1, w);
  nr::Matrix PL = alloc_pl(2);
  prevalim(PL, m.dims, m.cov, &p[1], x, kPrevalimTol, 1, w);
  double e = 0;
  for (int h = 0; h <= nh; ++h) e += (PL[1][1] * H[1][j][h] + PL[2][2] * H[2][j][h]);
  return e * r * m.dims.stepm / 12.0;
}

TEST(VarianceAt, IsTheDeltaMethodOfTheWeightedExpectanciesWithEveryStepAtFullWeight) {
  OldAgeModel m = make_old_age_model(12);
  const ExpectancyModel em = model_of(m, 24);  // r = 2, tau = 2 years
  nr::Matrix PL = alloc_pl(2);
  nr::Arr3 none;
  VarianceWork vw = make_variance_work(em, 78);
  variance_at(em, 78, 1, 0, none, PL, kPrevalimTol, vw, m.work);
  nr::Vector pp = nr::vector(1, 8);
  for (int t = 1; t <= 8; ++t) pp[t] = m.p[t];
  double grad[3][9];
  for (int j = 1; j <= 2; ++j)
    for (int t = 1; t <= 8; ++t) {
      pp[t] = m.p[t] + m.delta[t];
      const double up = weighted_expectancy(m, pp, 78, j, 2);
      pp[t] = m.p[t] - m.delta[t];
      const double down = weighted_expectancy(m, pp, 78, j, 2);
      pp[t] = m.p[t];
      grad[j][t] = (up - down) / (2 * m.delta[t]);
    }
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b) {
      double v = 0;
      for (int t = 1; t <= 8; ++t)
        for (int u = 1; u <= 8; ++u) v += grad[a][t] * m.V[t][u] * grad[b][u];
      EXPECT_NEAR(vw.var[a][b], v, 1e-8 * std::sqrt(vw.var[a][a] * vw.var[b][b])) << a << b;
    }
  // The weighted probability of dying over one expectancy step (24 months).
  prevalim(PL, m.dims, m.cov, &m.p[1], 78, kPrevalimTol, 1, m.work);
  nr::Arr3 H = nr::ma3x(1, 3, 1, 3, 0, 1);
  hpxij(H, 1, 78, 2, &m.p[1], m.dims, m.cov, 1, m.work);
  EXPECT_NEAR(vw.d[3], PL[1][1] * H[1][3][1] + PL[2][2] * H[2][3][1], 1e-15);
  EXPECT_GT(vw.VD[3][3], 0.0);
}

TEST(VarianceAt, FactorisedAndLiteralSumsAgree) {
  OldAgeModel m = make_old_age_model(3);
  const ExpectancyModel em = model_of(m, 3);
  nr::Matrix PL = alloc_pl(2);
  nr::Arr3 none;
  VarianceWork f = make_variance_work(em, 95), l = make_variance_work(em, 95);
  variance_at(em, 95, 1, 0, none, PL, kPrevalimTol, f, m.work, VarianceSum::kFactorised);
  variance_at(em, 95, 1, 0, none, PL, kPrevalimTol, l, m.work, VarianceSum::kLiteral);
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b)
      EXPECT_NEAR(f.var[a][b], l.var[a][b], 1e-12 * std::sqrt(l.var[a][a] * l.var[b][b]));
}

TEST(Varevsij, WritesTheVarianceBlockTheMortalityFileAndItsGraphAndLinks) {
  ScratchDir dir;
  OldAgeModel m = make_old_age_model(12);
  const ExpectancyModel em = model_of(m, 12);
  nr::Arr3 VE = nr::ma3x(1, 2, 1, 2, 80, 81);
  nr::Matrix PL = alloc_pl(2);
  nr::Arr3 none;
  File v = temp_file();
  Streams st = temp_streams();
  ::testing::internal::CaptureStdout();
  varevsij(names_x(), VE, em, 80, 81, PL, kPrevalimTol, 1, 0, 0, none, v, st, m.work);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Computing total mortality p.j=w1*p1j+w2*p2j+..: result on file "
            "'prmorprev1-stablbased-rx.txt' \n");

  VarianceWork vw = make_variance_work(em, 80);
  std::string rows, mrows;
  for (int a = 80; a <= 81; ++a) {
    variance_at(em, a, 1, 0, none, PL, kPrevalimTol, vw, m.work);
    rows +=
        spf("%d  %.4f %.4f %.4f %.4f\n", a, vw.var[1][1], vw.var[1][2], vw.var[2][1], vw.var[2][2]);
    mrows += spf("%3d %d  %11.3e %11.3e %11.3e %11.3e  %11.3e %11.3e \n", a, 1, vw.d[3],
                 std::sqrt(vw.VD[3][3]), vw.w[1], vw.H[1][3][1], vw.w[2], vw.H[2][3][1]);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) EXPECT_EQ(VE[i][j][a], vw.var[i][j]);
  }
  EXPECT_EQ(contents(v),
            "# Variance and covariance of health expectancies e.j \n"
            "#  (weighted average of eij where weights are the stable prevalence in health "
            "states i\n"
            "# Age Cov(e1, e1) Cov(e1, e2) Cov(e2, e1) Cov(e2, e2)\n" +
                rows);
  EXPECT_EQ(read_file("prmorprev1-stablbased-rx.txt"),
            "# probabilities of dying before estepm=12 months for people of exact age and "
            "weighted probabilities w1*p1j+w2*p2j+... stand dev in()\n"
            "# Age cov=1 p.3 SE w1 p13 w2 p23\n" +
                mrows);
  EXPECT_EQ(contents(st.ficgp),
            "\n# Routine varevsij"
            "\nset noparametric;set nolabel; set ter png small;set size 0.65, 0.65"
            "\n set log y; set nolog x;set xlabel \"Age\"; set ylabel \"Force of mortality "
            "(year-1)\";"
            "\nset out \"x/varmuptjgr-stablbased-x1.png\";"
            "\n plot \"x/prmorprev1-stablbased-rx.txt\"  u 1:($3) not w l lt 1 ,\\"
            "\n \"x/prmorprev1-stablbased-rx.txt\"  u 1:(($3+1.96*$4)) t \"95% interval\" w l "
            "lt 2 ,\\"
            "\n \"x/prmorprev1-stablbased-rx.txt\"  u 1:(($3-1.96*$4)) not w l lt 2 \n");
  EXPECT_EQ(contents(st.fichtm),
            "\n<li><h4> Computing probabilities of dying over estepm months as a weighted "
            "average (i.e global mortality independent of initial healh state)</h4></li>\n"
            "\n<br>-stablbased-  <br>\n"
            "\n<br> File (multiple files are possible if covariates are present): <A "
            "href=\"x/prmorprev1-stablbased-rx.txt\">x/prmorprev1-stablbased-rx.txt</a>\n"
            "\n<br> Probability is computed over estepm=12 months. <br> <img "
            "src=\"x/varmuptjgr-stablbased-x1.png\"> <br>\n");
}

TEST(Varevsij, PopulationWeightsWithoutObservationsGiveMissingRows) {
  ScratchDir dir;
  OldAgeModel m = make_old_age_model(12);
  const ExpectancyModel em = model_of(m, 12);
  nr::Arr3 VE = nr::ma3x(1, 2, 1, 2, 80, 81);
  nr::Matrix PL = alloc_pl(2);
  nr::Arr3 probs = alloc_probs(2, 1);
  probs[80][1][1] = 0.7;
  probs[80][2][1] = 0.3;  // age 81 has no observation
  File v = temp_file();
  Streams st = temp_streams();
  ::testing::internal::CaptureStdout();
  varevsij(names_x(), VE, em, 80, 81, PL, kPrevalimTol, 1, 1, 0, probs, v, st, m.work);
  ::testing::internal::GetCapturedStdout();
  const auto vl = lines_of(contents(v));
  ASSERT_EQ(vl.size(), 5u);
  EXPECT_EQ(vl[3].find("NaNq"), std::string::npos);
  EXPECT_EQ(vl[4], "81  NaNq NaNq NaNq NaNq");
  EXPECT_TRUE(std::isnan(VE[1][1][81]));
  const auto ml = lines_of(read_file("prmorprev1-populbased-nomobil-rx.txt"));
  ASSERT_EQ(ml.size(), 4u);
  EXPECT_NE(ml[2].find("  7.000e-01 "), std::string::npos);  // w1 at 80
  EXPECT_EQ(ml[3].substr(0, 18), " 81 1         NaNq");
  // The population weights do not depend on the parameters: only the
  // probabilities contribute, so the variance differs from the stable one.
  nr::Arr3 none;
  VarianceWork pop = make_variance_work(em, 80), stable = make_variance_work(em, 80);
  variance_at(em, 80, 1, 1, probs, PL, kPrevalimTol, pop, m.work);
  variance_at(em, 80, 1, 0, none, PL, kPrevalimTol, stable, m.work);
  EXPECT_EQ(pop.w[1], 0.7);
  EXPECT_NE(pop.var[1][1], stable.var[1][1]);
}

TEST(Varevsij, AMortalityFileThatCannotBeCreatedIsReportedAndOnlyItsOutputSkipped) {
  OldAgeModel m = make_old_age_model(12);
  const ExpectancyModel em = model_of(m, 12);
  nr::Arr3 VE = nr::ma3x(1, 2, 1, 2, 80, 80);
  nr::Matrix PL = alloc_pl(2);
  nr::Arr3 none;
  FileNames n = names_x();
  n.fileres = "no-such-dir/rx.txt";
  File v = temp_file();
  Streams st = temp_streams();
  ::testing::internal::CaptureStdout();
  varevsij(n, VE, em, 80, 80, PL, kPrevalimTol, 1, 0, 0, none, v, st, m.work);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Problem with resultfile: prmorprev1-stablbased-no-such-dir/rx.txt\n");
  EXPECT_EQ(contents(st.out.log),
            "Problem with resultfile: prmorprev1-stablbased-no-such-dir/rx.txt\n");
  EXPECT_EQ(lines_of(contents(v)).size(), 4u);  // the variance block is still written
  EXPECT_EQ(contents(st.ficgp), "");
  EXPECT_EQ(contents(st.fichtm), "");
}

}  // namespace
}  // namespace movra
