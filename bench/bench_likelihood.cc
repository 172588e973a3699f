// The likelihood on a survey from the simulator: 10,000 individuals
// interviewed at 4 waves about 24 months apart, model V1 (one covariate with
// values 0 and 1), read back through the data file reader, the ages and
// checks and the wave intervals as a run reads it, and evaluated with model
// steps of 1 and of 12 months at the simulator's true parameters, on 1, 2,
// 4 and 8 threads, with the step table (table:1, the default) and with
// every step computed directly (table:0, the reference), in the same run so
// that the speed-up is the ratio of two figures measured side by side.
// Reports the wall time of one evaluation, the time of one model step (one
// one-step matrix and one product, over a whole evaluation), the
// evaluations per second, and the size of the table (one-step matrices,
// blocks, bytes, intervals computed directly).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_survey.h"
#include "model/estimation.h"
#include "model/hessian.h"
#include "model/likelihood.h"

namespace movra {
namespace {

using bench::Setup;
using bench::setup_for;

// The counters of a likelihood benchmark: its contributions, the value
// reached, the threads, and the size of the step table (one-step matrices,
// blocks, bytes, intervals computed directly).
void likelihood_counters(benchmark::State& state, const Likelihood& lik, double v) {
  state.counters["contribs"] = lik.ncontrib;
  state.counters["m2LL"] = v;
  state.counters["threads"] = lik.nthreads;
  state.counters["matrices"] = static_cast<double>(lik.table.mat_age.size());
  state.counters["blocks"] = static_cast<double>(lik.table.block_row.size());
  state.counters["table_bytes"] = static_cast<double>(lik.table.bytes);
  state.counters["direct"] = static_cast<double>(lik.table.direct);
}

// Arguments: the model step in months, the thread count of the evaluation
// (0: the default count), and 1 for the step table or 0 for the direct computation. Wall time: the
// evaluation runs on several threads.
void BM_Func(benchmark::State& state) {
  const Setup* s = &setup_for(static_cast<int>(state.range(0)));
  if (!s->ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  const int nthreads = static_cast<int>(state.range(1));
  const StepMethod method = state.range(2) ? StepMethod::kTable : StepMethod::kLiteral;
  Likelihood lik = make_likelihood(s->data, s->cov, s->dims, 1, nthreads, method);
  Workspace w = make_workspace(s->dims);
  double v = 0;
  for (auto _ : state) {
    v = func(lik, &s->p[1], w);
    benchmark::DoNotOptimize(v);
  }
  state.counters["evals_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ns_per_step"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(s->steps),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["steps"] = static_cast<double>(s->steps);
  likelihood_counters(state, lik, v);
}
BENCHMARK(BM_Func)
    ->ArgsProduct({{1, 12}, {0, 1, 2, 4, 8}, {1, 0}})
    ->ArgNames({"stepm", "threads", "table"})
    ->UseRealTime()
    // On a shared machine the fastest of repeated runs
    // (--benchmark_repetitions) is the steadiest figure.
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                          return *std::min_element(v.begin(), v.end());
                        })
    ->Unit(benchmark::kMillisecond);

// One evaluation at 1,000,000 people, monthly steps, with the step table, on
// one thread and on the default count: the size of the table (mostly one
// index per contribution: its matrices and rows grow with the distinct ages
// and covariate patterns, not with the people) and the time. Arguments: the thread count (0: the
// default).
void BM_FuncMillion(benchmark::State& state) {
  const Setup* s = &setup_for(1, 1000000);
  if (!s->ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  Likelihood lik = make_likelihood(s->data, s->cov, s->dims, 1, static_cast<int>(state.range(0)));
  Workspace w = make_workspace(s->dims);
  double v = 0;
  for (auto _ : state) {
    v = func(lik, &s->p[1], w);
    benchmark::DoNotOptimize(v);
  }
  likelihood_counters(state, lik, v);
}
BENCHMARK(BM_FuncMillion)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The evaluations of the likelihood that the Hessian and the gradient at the
// estimate make, at the simulator's true parameters, with the scales of a
// parameter file (1e-4, as the bundled example gives them) and the tolerance
// 1e-8 of a run. Arguments: the people, the model step in months.
void BM_HessianEvaluations(benchmark::State& state) {
  const Setup* s = &setup_for(static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
  if (!s->ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  Likelihood lik = make_likelihood(s->data, s->cov, s->dims, 1, 0);
  Workspace w = make_workspace(s->dims);
  long evals = 0;
  const Objective f = [&](const double* x) {
    ++evals;
    return func(lik, x, w);
  };
  const int npar = s->dims.npar();
  Fit fit;
  fit.params.npar = npar;
  fit.params.p = nr::vector(1, npar);
  for (int k = 1; k <= npar; ++k) fit.params.p[k] = s->p[k];
  fit.params.delta = nr::vector(1, npar);
  fit.params.covmat = nr::matrix(1, npar, 1, npar);
  Sink out;
  out.quiet = true;
  for (auto _ : state) {
    fit.params.delta.fill(1e-4);
    fit.hessian = hesscov(fit.params.covmat, fit.params.p, npar, fit.params.delta, 1e-8, f, out);
    fit.gradient = gradient_at_estimate(fit, f);
    benchmark::DoNotOptimize(fit.params.covmat[1][1]);
  }
  state.counters["evals"] =
      benchmark::Counter(static_cast<double>(evals), benchmark::Counter::kAvgIterations);
  state.counters["npar"] = npar;
  state.counters["var1"] = fit.params.covmat[1][1];
}
BENCHMARK(BM_HessianEvaluations)
    ->ArgsProduct({{2000, 10000}, {12}})
    ->ArgNames({"people", "stepm"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The serial part of an evaluation: the ordered sum of the slots.
void BM_OrderedSum(benchmark::State& state) {
  const Setup* s = &setup_for(static_cast<int>(state.range(0)));
  if (!s->ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  Likelihood lik = make_likelihood(s->data, s->cov, s->dims, 1, 1);
  Workspace w = make_workspace(s->dims);
  func(lik, &s->p[1], w);
  for (auto _ : state) benchmark::DoNotOptimize(ordered_sum(lik, nullptr, nullptr));
}
BENCHMARK(BM_OrderedSum)->Arg(12)->Unit(benchmark::kMicrosecond);

// Parameters of one step at age 60 for V1 = 1: two live states, one death.
const double kStepParams[12] = {-6.0, 0.02,  0.3,  -10.5, 0.06, 0.2,
                                -3.0, -0.02, -0.2, -9.0,  0.06, 0.3};

// One model step alone: the one-step matrix and the row product that the
// likelihood forms (the distribution from the interval's start state).
void BM_Step(benchmark::State& state) {
  ModelDims dims;
  dims.ncovmodel = 3;
  Workspace w = make_workspace(dims);
  const int ns = dims.nstates();
  double row[4] = {0, 1, 0, 0}, out[4];
  double age = 60;
  w.modelcov[1] = 1;
  w.modelcov[3] = 1;
  for (auto _ : state) {
    w.modelcov[2] = age;
    age += 1e-6;
    const nr::Matrix& pm = pmij(w.pmmij, w.modelcov, dims, kStepParams);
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
  ModelDims dims;
  dims.ncovmodel = 3;
  Workspace w = make_workspace(dims);
  const int ns = dims.nstates();
  for (int i = 1; i <= ns; ++i)
    for (int j = 1; j <= ns; ++j) w.oldm[i][j] = i == j ? 1.0 : 0.0;
  double age = 60;
  w.modelcov[1] = 1;
  w.modelcov[3] = 1;
  for (auto _ : state) {
    w.modelcov[2] = age;
    age += 1e-6;
    pmij(w.pmmij, w.modelcov, dims, kStepParams);
    matprod2(w.savm, w.oldm, 1, ns, 1, ns, 1, ns, w.pmmij);
    benchmark::DoNotOptimize(w.savm.block());
  }
}
BENCHMARK(BM_StepFullProduct);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
