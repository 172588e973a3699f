#include "indicators/goodness_of_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../model/survey_fixture.h"
#include "../support/expect_close.h"
#include "../support/mem_sink.h"
#include "indicators/gof_bootstrap.h"
#include "model/hessian.h"
#include "model/likelihood.h"
#include "model/likelihood_gradient.h"
#include "numeric/bfgs.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A sum of a few rounded terms computed in another order.
constexpr Tolerance kRoundoff{.abs = 1e-15};

// Monthly truth of two live states and death with a term V1 (coefficients
// a, b, c of 1->2, 1->3, 2->1, 2->3): V1 = 1 raises the odds of falling ill
// (1->2) twentyfold and lowers those of recovering (2->1) as much.
const double kTruthV1[12] = {-6.0, 0.02, 2.5, -10.5, 0.06, 0.0, -3.0, -0.02, -2.5, -9.0, 0.06, 0.0};

nr::Vector truth_with_v1() {
  nr::Vector p = nr::vector(1, 12);
  for (int k = 1; k <= 12; ++k) p[k] = kTruthV1[k - 1];
  return p;
}

ModelDims steps_of(int stepm, int ncovmodel) {
  ModelDims d;
  d.stepm = stepm;
  d.ncovmodel = ncovmodel;
  return d;
}

// A small survey from the monthly truth: interviews every `gap` months.
Survey simulated(std::uint64_t seed, int n, int gap, int stepm) {
  fixture::SimSetup setup;
  setup.n = n;
  setup.nwaves = 4;
  setup.gap_months = gap;
  setup.stepm = stepm;
  setup.age_lo = 50;
  setup.age_hi = 85;
  setup.ncovcol = 1;
  setup.seed = seed;
  const nr::Vector truth = truth_with_v1();
  return fixture::simulate_survey(setup, &truth[1], steps_of(1, 3), fixture::make_model(1, 0));
}

// The estimates of model `cov` (dims) on `survey`, from the truth's
// intercepts and age effects, with the covariance of their Hessian
// (BFGS and the finite-difference Hessian of the library, as a run with
// --optimizer bfgs makes them).
struct Estimates {
  nr::Vector p;
  nr::Matrix covariance;
};
Estimates fitted(const Survey& survey, const CovTables& cov, const ModelDims& dims) {
  Likelihood lik = make_likelihood(survey, cov, dims, 1, 1);
  Workspace w = make_workspace(dims);
  const Objective f = [&](const double* p1) { return func(lik, p1, w); };
  const int npar = dims.npar();
  Estimates e;
  e.p = nr::vector(1, npar);
  for (int k = 1; k <= npar; ++k) {
    const int c = (k - 1) % dims.ncovmodel, t = (k - 1) / dims.ncovmodel;
    e.p[k] = c < 2 ? kTruthV1[t * 3 + c] : 0.0;
  }
  GradientWork gw = make_gradient_work(lik);
  const ObjectiveWithGradient fg = [&](const double* p1, double* g1) {
    return func_gradient(lik, p1, g1, w, gw);
  };
  BfgsOptions opt;
  opt.ftol = 1e-12;
  bfgs_minimise(e.p, npar, fg, opt);
  // The covariance: the inverse of the Hessian of -log L = func / 2, by
  // central differences of the analytic gradient (steps of 1e-5 times the
  // parameter's scale), inverted by the library's LU decomposition.
  std::vector<double> gp(static_cast<std::size_t>(npar)), gm(gp);
  nr::Matrix H = nr::matrix(1, npar, 1, npar);
  for (int b = 1; b <= npar; ++b) {
    const double h = 1e-5 * std::max(1.0, std::fabs(e.p[b]));
    const double keep = e.p[b];
    e.p[b] = keep + h;
    fg(&e.p[1], gp.data());
    e.p[b] = keep - h;
    fg(&e.p[1], gm.data());
    e.p[b] = keep;
    for (int a = 1; a <= npar; ++a)
      H[a][b] =
          (gp[static_cast<std::size_t>(a - 1)] - gm[static_cast<std::size_t>(a - 1)]) / (4 * h);
  }
  nr::Matrix& C = e.covariance;
  C = nr::matrix(1, npar, 1, npar);
  for (int a = 1; a <= npar; ++a)
    for (int b = a + 1; b <= npar; ++b) H[a][b] = H[b][a] = (H[a][b] + H[b][a]) / 2;
  nr::IVector indx = nr::ivector(1, npar);
  double parity = 0;
  EXPECT_TRUE(ludcmp(H, npar, indx, &parity));
  nr::Vector col = nr::vector(1, npar);
  for (int b = 1; b <= npar; ++b) {
    for (int a = 1; a <= npar; ++a) col[a] = a == b ? 1.0 : 0.0;
    lubksb(H, npar, indx, col);
    for (int a = 1; a <= npar; ++a) C[a][b] = col[a];
  }
  for (int a = 1; a <= npar; ++a) EXPECT_GT(C[a][a], 0.0) << a;
  return e;
}

TEST(GoodnessOfFit, GroupsSumToTheirIntervalsAndTheStatisticToItsCells) {
  // Yearly steps, interviews 24 months apart: deaths are taken to the
  // usual delay, split into whole steps.
  const Survey survey = simulated(7, 300, 24, 12);
  const CovTables cov = fixture::make_model(1, 0);
  nr::Vector p = truth_with_v1();
  for (int k = 1; k <= 12; k += 3) p[k] += 2.0;
  const GoodnessOfFit g = goodness_of_fit(survey, cov, steps_of(12, 3), p, 1, 1, 12);

  long intervals = 0, in_groups = 0;
  for (int i = 1; i <= survey.imx; ++i) intervals += survey.wav[i] - 1;
  EXPECT_EQ(static_cast<long>(g.design.intervals.size()), intervals);
  EXPECT_EQ(g.design.columns, std::vector<int>{1});
  EXPECT_EQ(g.design.groups.size(), 2u);
  EXPECT_GT(g.design.extended_deaths, 0);
  double sum = 0;
  int cells = 0;
  for (const GofGroup& q : g.test.groups) {
    SCOPED_TRACE(q.age_lo);
    double e = 0;
    long o = 0;
    for (const GofCell& c : q.cells) {
      e += c.expected;
      o += c.observed;
      sum += c.contribution;
      const double dev = static_cast<double>(c.observed) - c.expected;
      EXPECT_NEAR(c.contribution, dev * dev / c.expected, 1e-12);
    }
    EXPECT_EQ(o, q.intervals);
    EXPECT_NEAR(e, static_cast<double>(q.intervals), 1e-9 * static_cast<double>(q.intervals));
    // Every merged group but a sequence's only one expects enough moves.
    in_groups += q.intervals;
    cells += static_cast<int>(q.cells.size());
    EXPECT_EQ(q.age_lo % 10, 0);
    EXPECT_GT(q.age_hi, q.age_lo);
  }
  EXPECT_EQ(in_groups, intervals);
  EXPECT_NEAR(g.test.statistic, sum, 1e-9 * sum);
  EXPECT_EQ(g.test.cells, cells);
  EXPECT_EQ(g.test.cell_df, cells - static_cast<int>(g.test.groups.size()));
  EXPECT_EQ(g.df, std::max(1, g.test.cell_df - 12));
  ASSERT_FALSE(g.largest_cells.empty());
  for (std::size_t k = 1; k < g.largest_cells.size(); ++k)
    EXPECT_GE(g.largest_cells[k - 1].contribution, g.largest_cells[k].contribution);
}

// The expected numbers of a live interval are the likelihood's own interval
// probability: P and Q of the contribution, interpolated at the exact delay
// (here 2 yearly steps less 5 months, with V1 = 1).
TEST(GoodnessOfFit, ExpectedNumberIsTheLikelihoodsIntervalProbability) {
  const std::vector<fixture::Person> people = {
      fixture::Person({{63.5, 1}, {64.5 + 7 / 12.0, 2}}, {2}, {-5}, 1.0, {1})};
  const Survey survey = fixture::make_survey(people, 1);
  const CovTables cov = fixture::make_model(1, 0);
  const ModelDims yearly = steps_of(12, 3);
  nr::Vector p = truth_with_v1();
  for (int k = 1; k <= 12; k += 3) p[k] += 3.0;  // yearly odds
  Likelihood lik = make_likelihood(survey, cov, yearly, 1, 1, StepMethod::kLiteral);
  Workspace w = make_workspace(yearly);
  static_cast<void>(func(lik, &p[1], w));
  const double beta = -5.0 / 12;
  const double want = (1 + beta) * lik.pout[1] - beta * lik.qout[1];
  const GoodnessOfFit g = goodness_of_fit(survey, cov, yearly, p, 1, 1, 12);
  ASSERT_EQ(g.bands.size(), 1u);
  EXPECT_EQ(g.bands[0].age_lo, 60);
  EXPECT_EQ(g.bands[0].observed[1], 1);  // 1 -> 2
  EXPECT_CLOSE(g.bands[0].expected[1], want, kRoundoff);
  EXPECT_GT(std::fabs(lik.pout[1] - lik.qout[1]), 0.01);  // the interpolation matters
}

// A death is taken to the next planned interview: its date when the data
// give one, else the person's usual delay between live interviews, else
// the survey's; never shorter than the delay to the death.
TEST(GoodnessOfFit, ADeathIsTakenToTheNextPlannedInterview) {
  // Monthly steps. Person 1: 12 months alive, then a death 5 months on;
  // person 2: a death 4 months after the first interview (the survey's
  // usual delay, 12 months, applies); person 3: a death 20 months on, later
  // than the usual 12 months.
  std::vector<fixture::Person> people = {
      fixture::Person({{60, 1}, {61, 1}, {61 + 5 / 12.0, 3}}, {12, 5}, {0, 0}),
      fixture::Person({{70, 2}, {70 + 4 / 12.0, 3}}, {4}, {0}),
      fixture::Person({{75, 1}, {75 + 20 / 12.0, 3}}, {20}, {0})};
  Survey survey = fixture::make_survey(people, 0);
  const CovTables cov = fixture::make_model(0, 0);
  const ModelDims monthly = steps_of(1, 2);
  struct Case {
    const char* what;
    int k;       // the interval in the design
    int months;  // its delay to the next planned interview
  };
  const Case kUsual[] = {{"own usual delay", 1, 12},
                         {"survey's usual delay", 2, 12},
                         {"death after the usual delay", 3, 20}};
  GofDesign d = gof_design(survey, monthly, 0, 1);
  ASSERT_EQ(d.intervals.size(), 4u);
  EXPECT_EQ(d.extended_deaths, 3);
  EXPECT_EQ(d.usual_deaths, 3);
  for (const Case& c : kUsual) {
    SCOPED_TRACE(c.what);
    const GofInterval& v = d.intervals[static_cast<std::size_t>(c.k)];
    EXPECT_TRUE(v.extended);
    EXPECT_EQ(v.months, c.months);
    EXPECT_EQ(v.dh, c.months);
    EXPECT_EQ(v.bh, 0);
  }
  EXPECT_EQ(d.intervals[1].death_months, 5);
  EXPECT_FALSE(d.intervals[0].extended);
  EXPECT_EQ(d.intervals[0].months, 12);

  // Person 1's death wave with an interview date 14 months after wave 2:
  // the planned date wins over the usual delay.
  survey.mint = nr::matrix(1, 3, 1, 3);
  survey.anint = nr::matrix(1, 3, 1, 3);
  survey.mint.fill(99);
  survey.anint.fill(9999);
  survey.mint[2][1] = 6;
  survey.anint[2][1] = 1991;
  survey.mint[3][1] = 8;
  survey.anint[3][1] = 1992;
  d = gof_design(survey, monthly, 0, 1);
  EXPECT_EQ(d.intervals[1].months, 14);
  EXPECT_EQ(d.usual_deaths, 2);
  // A date in the month of the death is the death's own record (a survey
  // that notes a death as a visit): the usual delay again.
  survey.mint[3][1] = 11;
  survey.anint[3][1] = 1991;
  d = gof_design(survey, monthly, 0, 1);
  EXPECT_EQ(d.intervals[1].months, 12);
  EXPECT_EQ(d.usual_deaths, 3);
  survey.mint[3][1] = 8;
  survey.anint[3][1] = 1992;
  // With yearly steps (the intervals of 1 step and of 1 step less 7
  // months) the 14 months are split as the likelihood splits them: 2 steps,
  // 10 months short.
  people.resize(1);
  people[0].dh = {1, 1};
  people[0].bh = {0, -7};
  Survey yearly = fixture::make_survey(people, 0);
  yearly.mint = std::move(survey.mint);
  yearly.anint = std::move(survey.anint);
  d = gof_design(yearly, steps_of(12, 2), 0, 1);
  EXPECT_EQ(d.intervals[1].death_months, 5);
  EXPECT_EQ(d.intervals[1].months, 14);
  EXPECT_EQ(d.intervals[1].dh, 2);
  EXPECT_EQ(d.intervals[1].bh, -10);
}

// The fault the planned interview mends: with the interval of a death cut
// at the death, the expected deaths fall short of the observed ones. Here
// at the truth over 20 surveys the deaths observed by the next interview
// are within 5 % of those expected.
TEST(GoodnessOfFit, AtTheTruthObservedDeathsMatchExpectedOnes) {
  const CovTables cov = fixture::make_model(1, 0);
  const nr::Vector p = truth_with_v1();
  long observed = 0;
  double expected = 0, expected_cut = 0;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const Survey survey = simulated(seed, 200, 24, 1);
    const GoodnessOfFit g = goodness_of_fit(survey, cov, steps_of(1, 3), p, 1, 1, 12);
    observed += g.test.observed_deaths;
    expected += g.test.expected_deaths;
    // The same intervals cut at the death.
    GofDesign cut = g.design;
    for (GofInterval& v : cut.intervals)
      if (v.extended) {
        v.months = v.dh = v.death_months;
        v.bh = 0;
      }
    Workspace w = make_workspace(steps_of(1, 3));
    std::vector<double> e;
    gof_expected(cut, survey, cov, steps_of(1, 3), &p[1], {}, w, &e);
    for (std::size_t k = 0; k < cut.intervals.size(); ++k) expected_cut += e[k * 4 + 3];
  }
  ASSERT_GT(observed, 300);
  EXPECT_NEAR(static_cast<double>(observed) / expected, 1.0, 0.05);
  EXPECT_GT(static_cast<double>(observed) / expected_cut, 1.05);
}

// The expected numbers are each interval's own, computed in blocks on the
// threads: the same bits on one thread and on several.
TEST(GoodnessOfFit, TheSameBitsOnAnyNumberOfThreads) {
  const CovTables cov = fixture::make_model(1, 0);
  const nr::Vector p = truth_with_v1();
  const Survey survey = simulated(7, 4000, 24, 1);  // more intervals than one block
  const GoodnessOfFit one = goodness_of_fit(survey, cov, steps_of(1, 3), p, 1, 1, 12, 1);
  ASSERT_GT(one.design.intervals.size(), 8192u);
  for (const int threads : {2, 5}) {
    SCOPED_TRACE(threads);
    const GoodnessOfFit many = goodness_of_fit(survey, cov, steps_of(1, 3), p, 1, 1, 12, threads);
    EXPECT_EQ(many.test.statistic, one.test.statistic);
    EXPECT_EQ(many.test.expected_deaths, one.test.expected_deaths);
    ASSERT_EQ(many.bands.size(), one.bands.size());
    for (std::size_t b = 0; b < one.bands.size(); ++b)
      EXPECT_EQ(many.bands[b].expected, one.bands[b].expected);
  }
}

// The step table computes each distinct one-step matrix once; the expected
// numbers, the replicates drawn and the bootstrap's statistics are the same
// bits as when every interval computes its own steps (the design without
// its table), for monthly and yearly steps, a remainder interpolated
// (mle=2) or not, with and without a covariate.
TEST(GoodnessOfFit, TheStepTableGivesTheBitsOfTheDirectSteps) {
  struct Case {
    int gap, stepm, mle, ncov;
  };
  for (const Case c : {Case{24, 1, 1, 1}, Case{18, 12, 2, 1}, Case{13, 12, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " stepm " << c.stepm << " mle " << c.mle
                                    << " ncov " << c.ncov);
    // Ages on whole months, as interview and birth dates in months give
    // them: people share start ages, and so steps.
    Survey survey = simulated(5, 300, c.gap, c.stepm);
    for (int w = survey.agev.rlo(); w <= survey.agev.rhi(); ++w)
      for (int i = 1; i <= survey.imx; ++i)
        survey.agev[w][i] = std::round(survey.agev[w][i] * 12) / 12;
    const CovTables cov = fixture::make_model(c.ncov, 0);
    const ModelDims dims = steps_of(c.stepm, 2 + c.ncov);
    nr::Vector p = nr::vector(1, dims.npar());
    for (int k = 1; k <= dims.npar(); ++k) {
      const int term = (k - 1) % dims.ncovmodel, t = (k - 1) / dims.ncovmodel;
      p[k] = kTruthV1[t * 3 + term];
    }
    const GoodnessOfFit tabled = goodness_of_fit(survey, cov, dims, p, 1, c.mle, dims.npar());
    ASSERT_TRUE(tabled.design.steps.active);
    GoodnessOfFit direct = tabled;
    direct.design.steps = GofStepTable();
    int remainders = 0;
    std::size_t steps = 0;
    for (const GofInterval& v : tabled.design.intervals) {
      remainders += v.bh != 0;
      steps += static_cast<std::size_t>(std::max(0, v.dh));
    }
    EXPECT_LT(tabled.design.steps.mat_age.size(), steps);
    if (c.mle == 2) {
      EXPECT_GT(remainders, 0);
    }

    Workspace w = make_workspace(dims);
    std::vector<double> e_tabled, e_direct;
    gof_expected(tabled.design, survey, cov, dims, &p[1], {}, w, &e_tabled);
    gof_expected(direct.design, survey, cov, dims, &p[1], {}, w, &e_direct);
    EXPECT_EQ(e_tabled, e_direct);
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(gof_simulate(tabled, survey, cov, dims, p, 3, r),
                gof_simulate(direct, survey, cov, dims, p, 3, r));

    // The bootstrap refits each replicate by a Newton step, so it reads the
    // table at other parameters too.
    nr::Matrix covariance = nr::matrix(1, dims.npar(), 1, dims.npar());
    for (int a = 1; a <= dims.npar(); ++a)
      for (int b = 1; b <= dims.npar(); ++b) covariance[a][b] = a == b ? 1e-4 : 0.0;
    GofBootstrapSetup setup;
    setup.replicates = 6;
    setup.mle = c.mle;
    setup.covariance = &covariance;
    GoodnessOfFit boot_tabled = tabled;
    gof_bootstrap(boot_tabled, survey, cov, dims, p, setup);
    gof_bootstrap(direct, survey, cov, dims, p, setup);
    EXPECT_EQ(boot_tabled.replicate_statistics, direct.replicate_statistics);
  }
}

// The replicates are simulated with the test's own expected distribution:
// over 400 replicates of one design the share of each outcome is E within
// four standard errors, and the replicate is the same for a seed.
TEST(GofBootstrap, SimulatedOutcomesFollowTheExpectedNumbers) {
  const Survey survey = simulated(3, 150, 18, 12);
  const CovTables cov = fixture::make_model(1, 0);
  const ModelDims yearly = steps_of(12, 3);
  nr::Vector p = truth_with_v1();
  for (int k = 1; k <= 12; k += 3) p[k] += 2.0;
  const GoodnessOfFit g = goodness_of_fit(survey, cov, yearly, p, 1, 1, 12);
  // The first interval of each person starts in the data's state.
  std::vector<std::size_t> first;
  for (std::size_t k = 0; k < g.design.intervals.size(); ++k)
    if (g.design.intervals[k].mi == 1) first.push_back(k);
  Workspace w = make_workspace(yearly);
  std::vector<double> e;
  gof_expected(g.design, survey, cov, yearly, &p[1], {}, w, &e);
  const int R = 400;
  std::vector<double> count(4, 0.0), want(4, 0.0);
  for (const std::size_t k : first)
    for (int j = 1; j <= 3; ++j) want[static_cast<std::size_t>(j)] += R * e[k * 4 + j];
  for (int r = 0; r < R; ++r) {
    const std::vector<int> to = gof_simulate(g, survey, cov, yearly, p, 5, r);
    for (const std::size_t k : first) ++count[static_cast<std::size_t>(to[k])];
  }
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    const double n = static_cast<double>(first.size()) * R,
                 share = want[static_cast<std::size_t>(j)] / n;
    EXPECT_NEAR(count[static_cast<std::size_t>(j)], want[static_cast<std::size_t>(j)],
                4 * std::sqrt(n * share * (1 - share)));
  }
  EXPECT_EQ(gof_simulate(g, survey, cov, yearly, p, 5, 7),
            gof_simulate(g, survey, cov, yearly, p, 5, 7));
  EXPECT_NE(gof_simulate(g, survey, cov, yearly, p, 5, 7),
            gof_simulate(g, survey, cov, yearly, p, 6, 7));
}

// The p-value: the own model is not rejected, a model without the strong
// covariate V1 (which stays in the data, so in the groups) is; the
// bootstrap gives the same statistics on 1 and 3 threads.
TEST(GofBootstrap, RejectsAModelWithoutAStrongCovariateAndNotTheOwnModel) {
  const CovTables with_v1 = fixture::make_model(1, 0);
  const CovTables without = fixture::make_model(0, 0);
  const ModelDims d3 = steps_of(1, 3), d2 = steps_of(1, 2);
  const Survey survey = simulated(11, 400, 12, 1);
  const Estimates good_fit = fitted(survey, with_v1, d3);
  const Estimates wrong_fit = fitted(survey, without, d2);
  GofBootstrapSetup setup;
  setup.replicates = 40;
  setup.seed = 9;
  GoodnessOfFit good = goodness_of_fit(survey, with_v1, d3, good_fit.p, 1, 1, 12);
  GoodnessOfFit wrong = goodness_of_fit(survey, without, d2, wrong_fit.p, 1, 1, 8);
  setup.covariance = &good_fit.covariance;
  gof_bootstrap(good, survey, with_v1, d3, good_fit.p, setup);
  setup.covariance = &wrong_fit.covariance;
  gof_bootstrap(wrong, survey, without, d2, wrong_fit.p, setup);
  EXPECT_TRUE(good.refitted);
  EXPECT_EQ(good.replicates, 40);
  EXPECT_GT(good.p, 0.05);
  EXPECT_LT(wrong.p, 0.05);
  EXPECT_NEAR(wrong.p, 1.0 / 41, 1e-12);  // no replicate reaches it
  // The refitted replicates' statistics lie about their degrees of freedom.
  double mean = 0;
  for (const double x : good.replicate_statistics) mean += x / 40;
  EXPECT_GT(mean, 0.5 * good.df);
  EXPECT_LT(mean, 1.6 * good.df);

  GoodnessOfFit threaded = goodness_of_fit(survey, with_v1, d3, good_fit.p, 1, 1, 12);
  setup.covariance = &good_fit.covariance;
  setup.threads = 3;
  gof_bootstrap(threaded, survey, with_v1, d3, good_fit.p, setup);
  EXPECT_EQ(threaded.replicate_statistics, good.replicate_statistics);
  EXPECT_EQ(threaded.p, good.p);
}

}  // namespace
}  // namespace movra
