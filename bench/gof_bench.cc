// The goodness of fit on the benchmark survey (bench_survey.h, 40,000
// people, monthly steps over intervals of about 24 months): its expected
// numbers and its bootstrap replicates (simulated, their statistic at the
// estimates; no refit, which the table does not change), with the step
// table against each interval computing its own steps (the design without
// its table, the reference), in the same run.
//   table 1: GofStepTable; table 0: step by step
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_survey.h"
#include "indicators/gof_bootstrap.h"
#include "indicators/goodness_of_fit.h"

namespace movra {
namespace {

constexpr int kPeople = 40000;

// The test at the simulator's truth, with or without its step table.
GoodnessOfFit test_of(const bench::Setup& s, bool table) {
  GoodnessOfFit g =
      goodness_of_fit(s.data, s.cov, s.dims, s.p, s.set.ncovcol, s.set.mle, s.dims.npar());
  if (!table) g.design.steps = GofStepTable();
  return g;
}

void BM_GofExpected(benchmark::State& state) {
  const bench::Setup& s = bench::setup_for(1, kPeople);
  if (!s.ok) {
    state.SkipWithError("the survey could not be made");
    return;
  }
  const GoodnessOfFit g = test_of(s, state.range(0) == 1);
  Workspace w = make_workspace(s.dims);
  std::vector<double> e;
  for (auto _ : state) {
    gof_expected(g.design, s.data, s.cov, s.dims, &s.p[1], {}, w, &e);
    benchmark::DoNotOptimize(e.back());
  }
  state.counters["intervals"] = static_cast<double>(g.design.intervals.size());
}
BENCHMARK(BM_GofExpected)->ArgName("table")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GofReplicates(benchmark::State& state) {
  const bench::Setup& s = bench::setup_for(1, kPeople);
  if (!s.ok) {
    state.SkipWithError("the survey could not be made");
    return;
  }
  const GoodnessOfFit base = test_of(s, state.range(0) == 1);
  GofBootstrapSetup setup;
  setup.replicates = 4;
  setup.threads = 1;
  for (auto _ : state) {
    GoodnessOfFit g = base;
    gof_bootstrap(g, s.data, s.cov, s.dims, s.p, setup);
    benchmark::DoNotOptimize(g.p);
  }
  state.counters["replicates"] = setup.replicates;
}
BENCHMARK(BM_GofReplicates)->ArgName("table")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
