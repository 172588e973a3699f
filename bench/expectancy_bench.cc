// The expectancy step (health expectancies, their variances, total
// expectancies and total mortality) on the bundled example's model: 2 live
// states, 1 death, model V1 (two combinations), its true monthly parameters
// (examples/example-truth.par), ages 50..101, monthly model steps
// (stepm = 1). Expectancy steps of 1 month (about 12 * (130 - x) steps from
// age x, a million pairs of steps per age) and of 12 months (the example's
// estepm). Compares the variance double sums in the factorised form with the
// literal double loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>

#include "../tests/support/old_age_model.h"
#include "driver/expectancy_step.h"

namespace movra {
namespace {

// What the step reads: the example's model as estimates, no observation.
struct ExampleInputs {
  Settings s;
  FileNames names;
  ModelDims dims;
  CovTables cov;
  Parameters params;
  ObservedPrevalence period;
};

void example_like_inputs(ExampleInputs& in, int estepm) {
  testsupport::OldAgeModel m = testsupport::make_old_age_model(1, 1);
  // a, b, V1 coefficient of 1->2, 1->3, 2->1, 2->3 (monthly logits).
  const double truth[12] = {-13, 0.1, 0.4, -12.7, 0.09, 0.3, -2.2, -0.03, -0.3, -11, 0.08, 0.3};
  for (int t = 1; t <= 12; ++t) m.p[t] = truth[t - 1];
  Settings& s = in.s;
  s.nlstate = 2;
  s.ndeath = 1;
  s.stepm = 1;
  s.estepm = estepm;
  s.bage = 50;
  s.fage = 101;
  in.dims = m.dims;
  in.cov = std::move(m.cov);
  in.params.npar = m.dims.npar();
  in.params.p = std::move(m.p);
  in.params.delta = std::move(m.delta);
  in.params.covmat = std::move(m.V);
  in.names.optionfilefiname = "example";
  in.names.fileres = "rexample.txt";
  in.period.probs = alloc_probs(2, 2);
}

void BM_ExpectancyStep(benchmark::State& state) {
  const VarianceSum how = state.range(0) == 0 ? VarianceSum::kFactorised : VarianceSum::kLiteral;
  testsupport::ScratchDir dir;
  ExampleInputs in;
  example_like_inputs(in, static_cast<int>(state.range(1)));
  const FittedModel model{in.dims, in.cov, in.params};
  // The step's progress marks would flood the benchmark's report.
  Sink out;
  out.console = std::fopen("/dev/null", "w");
  out.log = File("/dev/null", "w", kLogMissingToken);
  File ficgp("/dev/null", "w"), fichtm("/dev/null", "w");
  for (auto _ : state) {
    const Status st = expectancy_step(in.s, in.names, model, in.period, ficgp, fichtm, out, how);
    benchmark::DoNotOptimize(st);
  }
  std::fclose(out.console);
  state.SetLabel(how == VarianceSum::kFactorised ? "factorised sum" : "literal double loop");
}
// Arguments: the sum (0 factorised, 1 literal) and estepm.
BENCHMARK(BM_ExpectancyStep)->Args({0, 1})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpectancyStep)->Args({1, 1})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExpectancyStep)->Args({0, 12})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpectancyStep)->Args({1, 12})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
