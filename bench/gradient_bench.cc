// The analytic gradient of the likelihood against one evaluation of func,
// and a whole maximisation by Powell's method against BFGS with that
// gradient, on surveys from the simulator (4 waves about 24 months apart,
// model V1) read as a run reads them, measured in the same run so that the
// figures are ratios: one gradient (with its value) at 10,000 people and
// monthly steps against one func there, on one thread; and the two
// minimisers from the same start (the truth moved away: intercepts + 0.5,
// slopes x 0.9) at 3,000 people, monthly and yearly steps. Reports the
// value reached, the iterations and the evaluations. Also func on the two
// step tables (keyed on the bits of the ages, and on the month grid with
// grouped sums), and the Hessian by finite differences of func against
// central differences of the gradient.
#include <benchmark/benchmark.h>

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
#include "model/likelihood_gradient.h"

namespace movra {
namespace {

using bench::Setup;
using bench::setup_for;

// Arguments: the model step in months. One thread.
void BM_FuncOnly(benchmark::State& state) {
  const Setup& s = setup_for(static_cast<int>(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  Likelihood lik = make_likelihood(s.data, s.cov, s.dims, 1, 1);
  Workspace w = make_workspace(s.dims);
  double v = 0;
  for (auto _ : state) {
    v = func(lik, &s.p[1], w);
    benchmark::DoNotOptimize(v);
  }
  state.counters["contribs"] = lik.ncontrib;
  state.counters["m2LL"] = v;
}
BENCHMARK(BM_FuncOnly)->ArgName("stepm")->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_FuncGradient(benchmark::State& state) {
  const Setup& s = setup_for(static_cast<int>(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  Likelihood lik = make_likelihood(s.data, s.cov, s.dims, 1, 1);
  Workspace w = make_workspace(s.dims);
  GradientWork gw = make_gradient_work(lik);
  std::vector<double> g(static_cast<std::size_t>(s.dims.npar()));
  double v = 0;
  for (auto _ : state) {
    v = func_gradient(lik, &s.p[1], g.data(), w, gw);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(g.data());
  }
  state.counters["contribs"] = lik.ncontrib;
  state.counters["m2LL"] = v;
}
BENCHMARK(BM_FuncGradient)->ArgName("stepm")->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond);

// func on the step table keyed on the bits of the ages (0, Powell's) and
// on the month grid with grouped sums (1, BFGS's). Arguments: the model
// step, the table. One thread.
void BM_FuncTable(benchmark::State& state) {
  const Setup& s = setup_for(static_cast<int>(state.range(0)));
  if (!s.ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  const StepMethod method = state.range(1) ? StepMethod::kMonthGrid : StepMethod::kTable;
  Likelihood lik = make_likelihood(s.data, s.cov, s.dims, 1, 1, method);
  Workspace w = make_workspace(s.dims);
  double v = 0;
  for (auto _ : state) {
    v = func(lik, &s.p[1], w);
    benchmark::DoNotOptimize(v);
  }
  state.counters["contribs"] = lik.ncontrib;
  state.counters["groups"] = static_cast<double>(lik.table.group_prow.size());
  state.counters["matrices"] = static_cast<double>(lik.table.mat_age.size());
  state.counters["m2LL"] = v;
}
BENCHMARK(BM_FuncTable)
    ->ArgsProduct({{1, 12}, {0, 1}})
    ->ArgNames({"stepm", "month_grid"})
    ->Unit(benchmark::kMillisecond);

// The Hessian at the monthly truth (the cost, not the variances: that point
// is no optimum): by finite differences of func (0, Powell's)
// against central differences of the analytic gradient (1, BFGS's), at
// 3,000 people. Arguments: the model step, the method. Default threads.
void BM_Hessian(benchmark::State& state) {
  const Setup& s = setup_for(static_cast<int>(state.range(0)), 3000);
  if (!s.ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  const bool gradient = state.range(1) != 0;
  Likelihood lik = make_likelihood(s.data, s.cov, s.dims, 1, 0,
                                   gradient ? StepMethod::kMonthGrid : StepMethod::kTable);
  Workspace w = make_workspace(s.dims);
  GradientWork gw = make_gradient_work(lik);
  long evaluations = 0;
  const Objective f = [&](const double* p1) {
    ++evaluations;
    return func(lik, p1, w);
  };
  const ObjectiveWithGradient fg = [&](const double* x1, double* g1) {
    ++evaluations;
    return func_gradient(lik, x1, g1, w, gw);
  };
  const int npar = s.dims.npar();
  nr::Matrix cov = nr::matrix(1, npar, 1, npar);
  nr::Vector delta = nr::vector(1, npar);
  for (auto _ : state) {
    state.PauseTiming();
    delta.fill(1e-4);
    evaluations = 0;
    Sink out;
    out.quiet = true;
    state.ResumeTiming();
    if (gradient) {
      hesscov_gradient(cov, s.p, npar, delta, 1e-8, f, fg, out);
    } else {
      hesscov(cov, s.p, npar, delta, 1e-8, f, out);
    }
    benchmark::DoNotOptimize(cov[1][1]);
  }
  // Calls of func, or of func with its gradient.
  state.counters["evaluations"] = static_cast<double>(evaluations);
  state.counters["threads"] = lik.nthreads;
}
BENCHMARK(BM_Hessian)
    ->ArgsProduct({{1, 12}, {0, 1}})
    ->ArgNames({"stepm", "gradient"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: the model step, 0 for Powell or 1 for BFGS. Default threads.
void BM_WholeFit(benchmark::State& state) {
  const Setup& s = setup_for(static_cast<int>(state.range(0)), 3000);
  if (!s.ok) {
    state.SkipWithError("the simulated survey could not be prepared");
    return;
  }
  const bool bfgs = state.range(1) != 0;
  Likelihood lik = make_likelihood(s.data, s.cov, s.dims, 1, 0);
  Workspace w = make_workspace(s.dims);
  GradientWork gw = make_gradient_work(lik);
  const Objective objective = [&](const double* p1) { return func(lik, p1, w); };
  const ObjectiveWithGradient fg = [&](const double* x1, double* g1) {
    return func_gradient(lik, x1, g1, w, gw);
  };
  long evaluations = 0;
  const Objective counted = [&](const double* p1) {
    ++evaluations;
    return objective(p1);
  };
  Fit fit;
  for (auto _ : state) {
    state.PauseTiming();
    fit = Fit();
    fit.params.npar = s.dims.npar();
    fit.params.p = nr::vector(1, fit.params.npar);
    for (int k = 1; k <= fit.params.npar; ++k) {
      const int c = (k - 1) % s.dims.ncovmodel + 1;
      fit.params.p[k] = c == 1 ? s.p[k] + 0.5 : 0.9 * s.p[k];
    }
    evaluations = 0;
    Sink out;
    out.quiet = true;
    TimeVal curr = now();
    state.ResumeTiming();
    const Status st = bfgs ? mlikeli_bfgs(fit, 1e-8, fg, objective, now(), curr, {}, out)
                           : mlikeli(fit, 1e-8, counted, now(), curr, {}, out);
    if (!st.is_ok()) state.SkipWithError("the maximisation failed");
  }
  state.counters["m2LL"] = fit.m2logl;
  state.counters["iterations"] = fit.iterations;
  state.counters["evaluations"] = bfgs ? fit.evaluations : static_cast<double>(evaluations);
  state.counters["threads"] = lik.nthreads;
}
BENCHMARK(BM_WholeFit)
    ->ArgsProduct({{1, 12}, {0, 1}})
    ->ArgNames({"stepm", "bfgs"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
