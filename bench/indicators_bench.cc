// The stable-prevalence loops: one prevalim call, and the whole
// variance-of-stable-prevalence table (2*npar + 1 prevalim calls per age).
//
// A realistic case: 2 live states, 1 death, model V1 (ncovmodel = 3,
// npar = 12), two combinations, ages 50..100, monthly steps (stepm = 1: up
// to 600 passes per prevalim call; with these slow-mixing estimates every
// call makes all 600) and yearly steps (stepm = 12, 50 passes).
#include <benchmark/benchmark.h>

#include "indicators/stable_prevalence.h"
#include "indicators/stable_prevalence_variance.h"

namespace movra {
namespace {

CovTables one_covariate() {
  CovTables c;
  c.terms.cptcovn = 1;
  c.terms.ncovmodel = 3;
  c.terms.Tvar = nr::ivector(1, 15);
  c.terms.Tvar.fill(0);
  c.terms.Tvar[1] = 1;
  c.terms.Tage = nr::ivector(1, 15);
  c.terms.Tprod = nr::ivector(1, 15);
  c.terms.Tvard = nr::imatrix(1, 15, 1, 2);
  c.coding.Tvaraff = nr::ivector(1, 15);
  c.coding.Tvaraff[1] = 1;
  c.coding.cptcoveff = 1;
  c.coding.ncodemax = nr::ivector(1, 15);
  c.coding.ncodemax.fill(0);
  c.coding.ncodemax[1] = 2;
  c.coding.nbcode = nr::imatrix(0, 8, 0, 8);
  c.coding.nbcode.fill(0);
  c.coding.nbcode[1][1] = 0;
  c.coding.nbcode[1][2] = 1;
  c.coding.codtab = nr::imatrix(1, 100, 1, 10);
  c.coding.codtab.fill(1);
  return c;
}

ModelDims dims(int stepm) {
  ModelDims d;
  d.nlstate = 2;
  d.ndeath = 1;
  d.ncovmodel = 3;
  d.stepm = stepm;
  return d;
}

// Monthly-step estimates of the kind a survey of older people gives:
// a12 b12 c12, a13 b13 c13, a21 b21 c21, a23 b23 c23.
Parameters estimates() {
  const double v[12] = {-12.6, 0.085,  0.30, -14.8, 0.11, 0.15,
                        -2.6,  -0.025, -0.2, -12.0, 0.09, 0.25};
  Parameters pr;
  pr.npar = 12;
  pr.p = nr::vector(1, 12);
  pr.delta = nr::vector(1, 12);
  pr.covmat = nr::matrix(1, 12, 1, 12);
  for (int k = 1; k <= 12; ++k) {
    pr.p[k] = v[k - 1];
    pr.delta[k] = 1e-4;
  }
  for (int a = 1; a <= 12; ++a)
    for (int b = 1; b <= 12; ++b) pr.covmat[a][b] = (a == b ? 1e-2 : 1e-4) / (a % 3 == 2 ? 100 : 1);
  return pr;
}

void BM_Prevalim(benchmark::State& state) {
  const ModelDims d = dims(static_cast<int>(state.range(0)));
  const CovTables cov = one_covariate();
  const Parameters pr = estimates();
  Workspace w = make_workspace(d);
  nr::Matrix pl = alloc_pl(2);
  int passes = 0;
  for (auto _ : state) {
    passes = prevalim(pl, d, cov, &pr.p[1], 80, kPrevalimTol, 2, w);
    benchmark::DoNotOptimize(pl[1][1]);
  }
  state.counters["passes"] = passes;
}
BENCHMARK(BM_Prevalim)->Arg(1)->Arg(12);

void BM_StablePrevalenceVarianceStep(benchmark::State& state) {
  const ModelDims d = dims(static_cast<int>(state.range(0)));
  const CovTables cov = one_covariate();
  const Parameters pr = estimates();
  Workspace w = make_workspace(d);
  for (auto _ : state) {
    const StablePrevalenceVarianceTable t = stable_prevalence_variance(pr, d, cov, 50, 100, w);
    benchmark::DoNotOptimize(t.blocks.back().back().var[1]);
  }
}
BENCHMARK(BM_StablePrevalenceVarianceStep)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
