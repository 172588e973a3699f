#include "forecast/derived_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "../indicators/fixtures.h"
#include "../support/old_age_model.h"
#include "forecast/bootstrap.h"
#include "forecast/prevalence_forecast.h"
#include "forecast/simulation_intervals.h"
#include "indicators/expectancies.h"
#include "indicators/expectancy_variance.h"
#include "indicators/intervals.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/stable_prevalence.h"
#include "model/estimation.h"

namespace movra {
namespace {

using testing_fixtures::parameters_of;
using testsupport::make_old_age_model;
using testsupport::OldAgeModel;

// Observed prevalences that differ by age and combination.
nr::Arr3 observed(int ncomb) {
  nr::Arr3 t = alloc_probs(2, ncomb);
  for (int a = 1; a <= 130; ++a)
    for (int c = 1; c <= ncomb; ++c) {
      t[a][1][c] = 0.9 - 0.004 * a - 0.05 * c;
      t[a][2][c] = 1 - t[a][1][c];
    }
  return t;
}

// Every table over a few ages: stable prevalence 60..64, one-step
// probabilities and expectancies 60..63, a forecast over two years.
Settings settings(int popbased, int mov_average) {
  Settings s;
  s.stepm = s.estepm = 12;
  s.agemin = 60;
  s.agemax = 64;
  s.bage = 60;
  s.fage = 63;
  s.popbased = popbased;
  s.mov_average = mov_average;
  s.prevforecast = 1;
  s.start_proj = {1, 7, 2000};
  s.final_proj = {1, 1, 2002};
  s.prevdatebeg = 1998.5;
  s.prevdateend = 2001.25;
  return s;
}

struct FittedRun {
  explicit FittedRun(int ncov, const Settings& st)
      : m(make_old_age_model(12, ncov)), s(st), params(parameters_of(m.p, m.delta, m.V)) {
    period.probs = observed(ncov == 0 ? 1 : 2);
    period.age_lo = 59;
  }
  DerivedInputs inputs() const { return {m.dims, m.cov, s, period, 2000.0}; }
  OldAgeModel m;
  Settings s;
  ObservedPrevalence period;
  Parameters params;
};

// The figures of the point tables of the run, in the order of the derived
// tables, from the functions the run's steps call.
DerivedTables point_tables(FittedRun& r) {
  DerivedTables t;
  const FittedModel model{r.m.dims, r.m.cov, r.params};
  const Settings& s = r.s;
  const StablePrevalenceTable pl =
      stable_prevalence(r.m.dims, r.m.cov, &r.params.p[1], s.agemin, s.agemax, r.m.work);
  for (const auto& b : pl.blocks)
    for (const StablePrevalenceRow& row : b)
      for (int i = 1; i <= 2; ++i) t.stable.push_back(row.pl[i]);
  const OneStepProbabilities op = varprob(r.params, r.m.dims, r.m.cov, s.bage, s.fage, r.m.work);
  for (const OneStepCombination& c : op.combinations)
    for (const OneStepAgeRow& row : c.rows)
      for (int m = 1; m <= 6; ++m) t.onestep.push_back(row.prob[m]);
  const int ncomb = static_cast<int>(op.combinations.size());
  for (int k = 1; k <= ncomb; ++k) {
    const HealthExpectancies he = health_expectancies(model, 12, 60, 63, k, r.m.work);
    for (int a = 60; a <= 63; ++a)
      for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= 2; ++j) t.expectancy.push_back(he.e[i][j][a]);
        t.expectancy.push_back(he.total[i][a]);
      }
    ExpectancyVariances var;
    for (int pb = 0; pb <= s.popbased; ++pb) {
      var = expectancy_variances(model, 12, 60, 63, k, pb, r.period.probs, r.m.work);
      for (const VarianceRow& row : var.rows) t.mortality.push_back(row.death[3]);
    }
    const TotalExpectancies te =
        total_expectancies(he, var.ve, model, s.bage, s.fage, s.popbased, r.period.probs, r.m.work);
    for (const TotalExpectancyRow& row : te.rows) {
      t.total.push_back(row.total);
      for (int j = 1; j <= 2; ++j) t.total.push_back(row.e[j]);
    }
  }
  const PrevalenceForecast fc =
      prevforecast(s, r.period.probs, r.period.age_lo, 2000.0, model, r.m.work);
  for (const auto& b : fc.blocks)
    for (const ForecastYear& y : b)
      for (const ForecastRow& row : y.rows)
        t.forecast.insert(t.forecast.end(), row.values.begin(), row.values.end());
  return t;
}

TEST(DerivedTables, AtTheEstimatesEveryFigureIsTheOneOfItsPointTable) {
  // Weighted by the population or by the stable prevalence, this at ages
  // the stable-prevalence table holds (agemax 64) or not all (agemax 61).
  for (const auto& [popbased, agemax] : {std::pair{0, 64}, std::pair{1, 64}, std::pair{0, 61}}) {
    SCOPED_TRACE(std::to_string(popbased) + " " + std::to_string(agemax));
    FittedRun r(1, settings(popbased, 0));
    r.s.agemax = agemax;
    const DerivedTables got = derived_tables(r.inputs(), r.params, r.m.work);
    const DerivedTables want = point_tables(r);
    const std::vector<
        std::pair<const char*, std::pair<const std::vector<double>*, const std::vector<double>*>>>
        tables = {{"stable", {&got.stable, &want.stable}},
                  {"onestep", {&got.onestep, &want.onestep}},
                  {"expectancy", {&got.expectancy, &want.expectancy}},
                  {"total", {&got.total, &want.total}},
                  {"mortality", {&got.mortality, &want.mortality}},
                  {"forecast", {&got.forecast, &want.forecast}}};
    for (const auto& [name, gw] : tables) {
      SCOPED_TRACE(name);
      ASSERT_FALSE(gw.second->empty());
      ASSERT_EQ(gw.first->size(), gw.second->size());
      for (std::size_t n = 0; n < gw.first->size(); ++n)
        EXPECT_EQ((*gw.first)[n], (*gw.second)[n]) << n;
    }
    // Two combinations of 2 x 4 ages x 3 figures, the mortality once or
    // twice per age.
    EXPECT_EQ(got.expectancy.size(), 48u);
    EXPECT_EQ(got.mortality.size(), popbased == 1 ? 16u : 8u);
    std::vector<double> flat;
    flatten(got, flat);
    EXPECT_EQ(flat.size(), figure_count(got));
  }
}

// The request of `draws` draws of `seed` on `threads` threads.
SimulationRequest request(int draws, std::uint64_t seed, int threads) {
  SimulationRequest q;
  q.draws = draws;
  q.seed = seed;
  q.threads = threads;
  return q;
}

TEST(SimulationIntervals, TheSameSeedGivesTheSameBitsOnOneOrFourThreads) {
  FittedRun r(1, settings(1, 0));
  std::string why;
  const ParameterMap all_free;
  const SimulationIntervals one =
      simulation_intervals(r.inputs(), r.params, all_free, request(40, 11, 1), &why);
  const SimulationIntervals four =
      simulation_intervals(r.inputs(), r.params, all_free, request(40, 11, 4), &why);
  const SimulationIntervals other =
      simulation_intervals(r.inputs(), r.params, all_free, request(40, 12, 4), &why);
  ASSERT_EQ(one.draws, 40) << why;
  EXPECT_TRUE(one.held.empty());
  std::vector<double> a, b, c, point;
  flatten(one.lower, a);
  flatten(one.upper, a);
  flatten(four.lower, b);
  flatten(four.upper, b);
  flatten(other.lower, c);
  flatten(other.upper, c);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)));
  EXPECT_NE(a, c);
  // Every figure has an interval that holds its estimate and stays in range.
  flatten(derived_tables(r.inputs(), r.params, r.m.work), point);
  const std::size_t n = point.size();
  for (std::size_t f = 0; f < n; ++f) {
    ASSERT_TRUE(std::isfinite(a[f]) && std::isfinite(a[n + f])) << f;
    EXPECT_LE(a[f], point[f] + 1e-12) << f;
    EXPECT_GE(a[n + f], point[f] - 1e-12) << f;
    EXPECT_GE(a[f], 0.0) << f;
  }
}

TEST(SimulationIntervals, WithOneFreeParameterAMonotoneFigureSpansTheImageOfItsNormalQuantiles) {
  // Every parameter but a13 (the intercept of 1 -> 3, parameter 3) fixed:
  // the total expectancy from state 1 decreases with it, so its percentile
  // interval is e(a13 -/+ 1.96 sd) swapped, up to the sampling error of the
  // quantiles (sd about 0.04 sd of a13 with 4000 draws).
  FittedRun r(0, settings(0, 0));
  ParameterRequests req;
  for (int k = 1; k <= r.m.dims.npar(); ++k)
    if (k != 3) req.fixed.push_back({parameter_label(k, r.m.dims), r.params.p[k]});
  ParameterMap map;
  std::string err;
  ASSERT_TRUE(build_parameter_map(req, r.m.dims, &map, &err)) << err;
  std::string why;
  const SimulationIntervals sim =
      simulation_intervals(r.inputs(), r.params, map, request(4000, 5, 4), &why);
  ASSERT_EQ(sim.draws, 4000) << why;
  EXPECT_EQ(sim.nfree, 1);
  const double sd = std::sqrt(r.params.covmat[3][3]);
  const auto total_from_1_at_60 = [&](double shift) {
    Parameters p = parameters_of(r.m.p, r.m.delta, r.m.V);
    p.p[3] += shift;
    return derived_tables(r.inputs(), p, r.m.work).expectancy[2];  // e_11, e_12, e_1.
  };
  const double at = total_from_1_at_60(0), hi = total_from_1_at_60(-kZ975 * sd),
               lo = total_from_1_at_60(kZ975 * sd);
  ASSERT_LT(lo, at);
  const double tolerance = 0.1 * (hi - at);
  EXPECT_NEAR(sim.lower.expectancy[2], lo, tolerance);
  EXPECT_NEAR(sim.upper.expectancy[2], hi, tolerance);
}

TEST(SimulationIntervals,
     AParameterWithoutVarianceIsHeldAndOnlyTheFiguresThatMoveWithItLoseTheirs) {
  // Model V1: the V1 effect of 2 -> 1 (parameter 9) without variance moves
  // every figure of V1 = 1 but none of V1 = 0.
  FittedRun r(1, settings(0, 0));
  for (int t = 1; t <= r.m.dims.npar(); ++t)
    r.params.covmat[t][9] = r.params.covmat[9][t] = std::nan("");
  std::string why;
  const SimulationIntervals sim =
      simulation_intervals(r.inputs(), r.params, ParameterMap(), request(30, 3, 2), &why);
  ASSERT_EQ(sim.draws, 30) << why;
  EXPECT_EQ(sim.held, std::vector<int>{9});
  // Expectancies: 4 ages x 2 states x 3 figures per combination.
  const std::vector<double>& lo = sim.lower.expectancy;
  ASSERT_EQ(lo.size(), 48u);
  for (std::size_t f = 0; f < 24; ++f) EXPECT_TRUE(std::isfinite(lo[f])) << f;
  for (std::size_t f = 24; f < 48; ++f) EXPECT_TRUE(std::isnan(lo[f])) << f;

  // A covariance that is not positive definite gives no intervals, and says so.
  FittedRun bad(0, settings(0, 0));
  bad.params.covmat[1][2] = bad.params.covmat[2][1] =
      2 * std::sqrt(bad.params.covmat[1][1] * bad.params.covmat[2][2]);
  const SimulationIntervals none =
      simulation_intervals(bad.inputs(), bad.params, ParameterMap(), request(30, 3, 2), &why);
  EXPECT_EQ(none.draws, 0);
  EXPECT_EQ(why, "the covariance of the parameters drawn is not positive definite");
  EXPECT_TRUE(none.lower.expectancy.empty());
  // Nor does a covariance of zeros (mle=0 with the template's block).
  for (int t = 1; t <= bad.m.dims.npar(); ++t)
    for (int u = 1; u <= bad.m.dims.npar(); ++u) bad.params.covmat[t][u] = 0.0;
  EXPECT_EQ(
      simulation_intervals(bad.inputs(), bad.params, ParameterMap(), request(30, 3, 2), &why).draws,
      0);
  EXPECT_EQ(why, "no parameter has a variance");
}

TEST(DrawNormals, EachDrawHasItsOwnStreamOfStandardNormals) {
  // 20000 normals of one draw: mean and variance within 4 standard errors.
  constexpr int kN = 20000;
  std::vector<double> z(kN), w(kN);
  draw_normals(99, 0, kN, z.data());
  draw_normals(99, 1, kN, w.data());
  double sum = 0, sum2 = 0, cross = 0;
  for (int i = 0; i < kN; ++i) {
    sum += z[static_cast<std::size_t>(i)];
    sum2 += z[static_cast<std::size_t>(i)] * z[static_cast<std::size_t>(i)];
    cross += z[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(i)];
  }
  EXPECT_NEAR(sum / kN, 0, 4 / std::sqrt(kN));
  EXPECT_NEAR(sum2 / kN, 1, 4 * std::sqrt(2.0 / kN));
  EXPECT_NEAR(cross / kN, 0, 4 / std::sqrt(kN));  // the streams of draws 0 and 1 are apart
  // The first normals of a stream do not depend on how many are asked for.
  std::vector<double> three(3);
  draw_normals(99, 0, 3, three.data());
  EXPECT_EQ(three[0], z[0]);
  EXPECT_EQ(three[2], z[2]);
}

// The bootstrap's intervals over known replicates: a failed replicate is
// counted and named and enters no interval; with two replicates at p and
// p' every figure's SE is |f(p) - f(p')| / sqrt(2) and its percentile
// interval lies between the two values.
TEST(BootstrapIntervals, CountFailedReplicatesAndSummariseTheOthers) {
  FittedRun r(1, settings(1, 0));
  const DerivedInputs in = r.inputs();
  const int npar = r.m.dims.npar();
  std::vector<Replicate> reps(3);
  reps[0].r = 0;
  reps[0].p.assign(&r.params.p[1], &r.params.p[1] + npar);
  reps[1].r = 1;
  reps[1].failed = true;
  reps[1].why = "iteration limit";
  reps[2].r = 2;
  reps[2].p = reps[0].p;
  reps[2].p[0] += 0.1;  // a12
  reps[2].p[3] -= 0.05;
  const BootstrapIntervals b = bootstrap_intervals(in, r.params, reps, 3);
  EXPECT_EQ(b.replicates, 3);
  EXPECT_EQ(b.failed, 1);
  EXPECT_EQ(b.failed_replicates, std::vector<int>{1});
  std::vector<double> lo, hi, se, f0, f2;
  flatten(b.lower, lo);
  flatten(b.upper, hi);
  flatten(b.se, se);
  Workspace w = make_workspace(r.m.dims);
  Parameters p2 = parameters_of(r.m.p, r.m.delta, r.m.V);
  for (int k = 1; k <= npar; ++k) p2.p[k] = reps[2].p[static_cast<std::size_t>(k - 1)];
  flatten(derived_tables(in, r.params, w), f0);
  flatten(derived_tables(in, p2, w), f2);
  ASSERT_EQ(se.size(), f0.size());
  int moved = 0;
  for (std::size_t f = 0; f < f0.size(); ++f) {
    if (!std::isfinite(f0[f])) {
      EXPECT_TRUE(std::isnan(se[f])) << f;
      continue;
    }
    EXPECT_NEAR(se[f], std::fabs(f0[f] - f2[f]) / std::sqrt(2.0), 1e-12 * (1 + std::fabs(f0[f])))
        << f;
    EXPECT_LE(lo[f], std::max(f0[f], f2[f]) + 1e-15) << f;
    EXPECT_GE(lo[f], std::min(f0[f], f2[f]) - 1e-15) << f;
    EXPECT_LE(hi[f], std::max(f0[f], f2[f]) + 1e-15) << f;
    EXPECT_LE(lo[f], hi[f]) << f;
    moved += f0[f] != f2[f];
  }
  EXPECT_GT(moved, 100);
  // Figures computed where the replicates were fitted give the same bits.
  std::vector<Replicate> given = reps;
  replicate_figures(in, r.params, given, 2);
  EXPECT_TRUE(given[1].figures.empty());
  EXPECT_EQ(given[2].figures, f2);
  const BootstrapIntervals b2 = bootstrap_intervals(in, r.params, given, 1);
  std::vector<double> se2;
  flatten(b2.se, se2);
  EXPECT_EQ(std::memcmp(se.data(), se2.data(), se.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace movra
