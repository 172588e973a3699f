// The likelihood on a simulated survey of 10,000 individuals interviewed at
// 4 waves 24 months apart, model V1 (one covariate with values 0 and 1),
// with model steps of 1 and of 12 months. Reports the time of one model step
// (one one-step matrix and one product) and the evaluations per second.
#include <benchmark/benchmark.h>

#include "model/likelihood.h"
#include "survey_fixture.h"

namespace movra {
namespace {

// Monthly truth: two live states, one death, intercept, age and V1.
const double kTruth[12] = {-6.0, 0.02, 0.3, -10.5, 0.06, 0.2,
                           -3.0, -0.02, -0.2, -9.0, 0.06, 0.3};

struct Setup {
  ModelDims dims;
  CovTables cov;
  Survey data;
  nr::Vector p;
  long steps = 0;  // model steps of one evaluation
};

Setup make_setup(int stepm) {
  Setup s;
  s.cov = fixture::make_model(1, 0);
  s.dims.ncovmodel = s.cov.ncovmodel;
  s.dims.stepm = 1;  // the truth is monthly
  s.p = nr::vector(1, s.dims.npar());
  for (int k = 1; k <= s.dims.npar(); ++k) s.p[k] = kTruth[k - 1];
  fixture::SimSpec spec;
  spec.n = 10000;
  spec.nwaves = 4;
  spec.gap_months = 24;
  spec.stepm = stepm;
  spec.ncovcol = 1;
  spec.seed = 4242;
  s.data = fixture::simulate_survey(spec, &s.p[1], s.dims, s.cov);
  s.dims.stepm = stepm;
  for (int i = 1; i <= s.data.imx; ++i)
    for (int mi = 1; mi < s.data.wav[i]; ++mi) s.steps += s.data.dh[mi][i];
  return s;
}

void BM_Func(benchmark::State& state) {
  Setup s = make_setup(static_cast<int>(state.range(0)));
  Likelihood lik = make_likelihood(s.data, s.cov, s.dims, 1);
  Workspace w = make_workspace(s.dims);
  double v = 0;
  for (auto _ : state) {
    v = func(lik, &s.p[1], w);
    benchmark::DoNotOptimize(v);
  }
  state.counters["evals_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  state.counters["ns_per_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(s.steps),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["steps"] = static_cast<double>(s.steps);
  state.counters["contribs"] = lik.ncontrib;
}
BENCHMARK(BM_Func)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

// One model step alone: the one-step matrix and one row product.
void BM_Step(benchmark::State& state) {
  Setup s = make_setup(1);
  Workspace w = make_workspace(s.dims);
  const int ns = s.dims.nstates();
  double row[4] = {0, 1, 0, 0}, out[4];
  double age = 60;
  w.modelcov[1] = 1;
  w.modelcov[3] = 1;
  for (auto _ : state) {
    w.modelcov[2] = age;
    age += 1e-6;
    const nr::Matrix& pm = pmij(w.pmmij, w.modelcov, s.dims, &s.p[1]);
    for (int k = 1; k <= ns; ++k) {
      double acc = 0.0;
      for (int j = 1; j <= ns; ++j) acc += row[j] * pm[j][k];
      out[k] = acc;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Step);

// The same step with the full ns x ns product of the working matrices.
void BM_StepFullProduct(benchmark::State& state) {
  Setup s = make_setup(1);
  Workspace w = make_workspace(s.dims);
  const int ns = s.dims.nstates();
  for (int i = 1; i <= ns; ++i)
    for (int j = 1; j <= ns; ++j) w.oldm[i][j] = i == j ? 1.0 : 0.0;
  double age = 60;
  w.modelcov[1] = 1;
  w.modelcov[3] = 1;
  for (auto _ : state) {
    w.modelcov[2] = age;
    age += 1e-6;
    pmij(w.pmmij, w.modelcov, s.dims, &s.p[1]);
    matprod2(w.savm, w.oldm, 1, ns, 1, ns, 1, ns, w.pmmij);
    benchmark::DoNotOptimize(w.savm.block());
  }
}
BENCHMARK(BM_StepFullProduct);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
