// The simulation intervals on the bundled example's model (2 live states,
// 1 death, model V1, its true parameters as yearly logits, stepm = estepm =
// 12, stable prevalence and expectancies at ages 50..101, no forecast):
// - BM_DerivedTables: every derived table for one parameter vector, what
//   each draw computes;
// - BM_PointTablesWithVariances: the same tables at the estimates with
//   their delta-method variances, what a run computes once (the reference of
//   the ratio);
// - BM_SimulationIntervals: 200 draws and their percentiles on 1 and 4
//   threads.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "../tests/support/old_age_model.h"
#include "forecast/derived_tables.h"
#include "forecast/simulation_intervals.h"
#include "indicators/expectancies.h"
#include "indicators/expectancy_variance.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/stable_prevalence.h"
#include "indicators/stable_prevalence_variance.h"

namespace movra {
namespace {

struct ExampleInputs {
  ExampleInputs() : m(testsupport::make_old_age_model(12, 1)) {
    // a, b, V1 coefficient of 1->2, 1->3, 2->1, 2->3 (monthly logits of the
    // example's truth, as yearly ones: log 12 added to the intercepts).
    const double truth[12] = {-13, 0.1, 0.4, -12.7, 0.09, 0.3, -2.2, -0.03, -0.3, -11, 0.08, 0.3};
    for (int t = 1; t <= 12; ++t) m.p[t] = truth[t - 1] + ((t - 1) % 3 == 0 ? 2.484907 : 0.0);
    s.nlstate = 2;
    s.ndeath = 1;
    s.stepm = s.estepm = 12;
    s.agemin = s.bage = 50;
    s.agemax = s.fage = 101;
    params.npar = m.dims.npar();
    params.p = std::move(m.p);
    params.delta = std::move(m.delta);
    params.covmat = std::move(m.V);
    period.probs = alloc_probs(2, 2);
  }
  DerivedInputs inputs() const { return {m.dims, m.cov, s, period, 2000.0}; }
  testsupport::OldAgeModel m;
  Settings s;
  Parameters params;
  ObservedPrevalence period;
};

void BM_DerivedTables(benchmark::State& state) {
  ExampleInputs in;
  for (auto _ : state) {
    DerivedTables t = derived_tables(in.inputs(), in.params, in.m.work);
    benchmark::DoNotOptimize(t.expectancy.data());
  }
}
BENCHMARK(BM_DerivedTables)->Unit(benchmark::kMillisecond);

void BM_PointTablesWithVariances(benchmark::State& state) {
  ExampleInputs in;
  const FittedModel model{in.m.dims, in.m.cov, in.params};
  Workspace& work = in.m.work;
  for (auto _ : state) {
    StablePrevalenceTable pl =
        stable_prevalence(in.m.dims, in.m.cov, &in.params.p[1], 50, 101, work);
    StablePrevalenceVarianceTable vpl =
        stable_prevalence_variance(in.params, in.m.dims, in.m.cov, 50, 101, work);
    OneStepProbabilities op = varprob(in.params, in.m.dims, in.m.cov, 50, 101, work);
    for (int k = 1; k <= 2; ++k) {
      HealthExpectancies he = health_expectancies(model, 12, 50, 101, k, work);
      ExpectancyVariances v = expectancy_variances(model, 12, 50, 101, k, 0, in.period.probs, work);
      TotalExpectancies te = total_expectancies(he, v.ve, model, 50, 101, 0, in.period.probs, work);
      benchmark::DoNotOptimize(te.rows.data());
    }
    benchmark::DoNotOptimize(pl.blocks.data());
    benchmark::DoNotOptimize(vpl.blocks.data());
    benchmark::DoNotOptimize(op.combinations.data());
  }
}
BENCHMARK(BM_PointTablesWithVariances)->Unit(benchmark::kMillisecond);

void BM_SimulationIntervals(benchmark::State& state) {
  ExampleInputs in;
  SimulationRequest req;
  req.draws = 200;
  req.seed = 1;
  req.threads = static_cast<int>(state.range(0));
  std::string why;
  for (auto _ : state) {
    SimulationIntervals sim =
        simulation_intervals(in.inputs(), in.params, ParameterMap(), req, &why);
    benchmark::DoNotOptimize(sim.lower.expectancy.data());
  }
  state.SetLabel(std::to_string(req.draws) + " draws");
}
BENCHMARK(BM_SimulationIntervals)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
