// The expectancy step (health expectancies, their variances, total
// expectancies and total mortality) on a model like the bundled example:
// 2 live states, 1 death, model V1 (two combinations), ages 50..101,
// monthly model steps and monthly expectancy steps (stepm = estepm = 1, so
// about 12 * (130 - x) expectancy steps from age x). Compares the variance
// double sums in the factorised form with the literal double loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "../tests/support/old_age_model.h"
#include "driver/expectancy_step.h"

namespace movra {
namespace {

RunState example_like_run() {
  testsupport::OldAgeModel m = testsupport::make_old_age_model(1, 1);
  RunState run;
  Settings& s = run.settings;
  s.nlstate = 2;
  s.ndeath = 1;
  s.stepm = 1;
  s.estepm = 1;
  s.bage = 50;
  s.fage = 101;
  run.cov = std::move(m.cov);
  run.params.npar = m.dims.npar();
  run.params.p = std::move(m.p);
  run.params.delta = std::move(m.delta);
  run.params.covmat = std::move(m.V);
  run.names.optionfilefiname = "example";
  run.names.fileres = "rexample.txt";
  run.streams.ficlog = File("/dev/null", "w", kLogMissingToken);
  run.streams.ficgp = File("/dev/null", "w");
  run.streams.fichtm = File("/dev/null", "w");
  return run;
}

void BM_ExpectancyStep(benchmark::State& state) {
  const VarianceSum how = state.range(0) == 0 ? VarianceSum::kFactorised : VarianceSum::kLiteral;
  testsupport::ScratchDir dir;
  RunState run = example_like_run();
  // The step's progress marks would flood the benchmark's report.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  for (auto _ : state) {
    const Status st = expectancy_step(run, how);
    benchmark::DoNotOptimize(st);
  }
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(null);
  close(saved);
  state.SetLabel(how == VarianceSum::kFactorised ? "factorised sum" : "literal double loop");
}
BENCHMARK(BM_ExpectancyStep)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpectancyStep)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
