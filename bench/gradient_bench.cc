// The analytic gradient of the likelihood against one evaluation of func,
// and a whole maximisation by Powell's method against BFGS with that
// gradient, on surveys from the simulator (4 waves about 24 months apart,
// model V1) read as a run reads them, measured in the same run so that the
// figures are ratios: one gradient (with its value) at 10,000 people and
// monthly steps against one func there, on one thread; and the two
// minimisers from the same start (the truth moved away: intercepts + 0.5,
// slopes x 0.9) at 3,000 people, monthly and yearly steps. Reports the
// value reached, the iterations and the evaluations.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/model_formula.h"
#include "data/ages.h"
#include "data/covariate_coding.h"
#include "data/data_file.h"
#include "data/wave_intervals.h"
#include "model/estimation.h"
#include "model/likelihood.h"
#include "model/likelihood_gradient.h"
#include "sim/survey_sim.h"

namespace movra {
namespace {

// The survey set-up of bench_likelihood.cc.
struct Setup {
  Settings set;
  ModelDims dims;
  CovTables cov;
  Survey data;
  nr::Vector p;
  long steps = 0;  // model steps of one evaluation
  bool ok = false;
};

// Simulates the survey into a scratch file and reads it as a run does.
std::unique_ptr<Setup> make_setup(int stepm, int people) {
  auto s = std::make_unique<Setup>();
  const std::string step = std::to_string(stepm);
  const std::string n = std::to_string(people);
  const char* argv[] = {"movra-sim", "--n",     n.c_str(),    "--ncov",     "1",   "--model",
                        "V1",        "--waves", "4",          "--interval", "24",  "--jitter",
                        "2",         "--stepm", step.c_str(), "--seed",     "2026"};
  sim::SimOptions opt;
  bool help = false;
  std::string err;
  if (!sim::parse_options(static_cast<int>(std::size(argv)), argv, &opt, &help, &err)) return s;
  sim::SimSetup sim_setup;
  if (!sim::build_setup(opt, {}, &sim_setup, &err)) return s;
  char tmpl[] = "/tmp/movra-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return s;
  const std::string dir = tmpl;
  const std::string datafile = dir + "/survey.txt";
  std::FILE* f = std::fopen(datafile.c_str(), "w");
  if (f == nullptr) return s;
  sim::SurveySummary summary;
  const bool written = sim::write_survey(sim_setup, f, &summary, &err);
  std::fclose(f);
  if (!written) return s;

  Settings& set = s->set;
  set.title = "bench";
  set.datafile = datafile;
  set.lastobs = static_cast<int>(opt.n);
  set.firstpass = 1;
  set.lastpass = opt.waves;
  set.stepm = stepm;
  set.ncovcol = 1;
  set.maxwav = opt.waves;
  set.mle = 1;
  set.model = "V1";
  Sink out;
  out.log = File(dir + "/bench.log", "w", kLogMissingToken);
  count_model_terms(set, s->cov.terms);
  Status r = read_data_file(set, &s->data, out);
  if (r.is_ok()) r = parse_model(set, s->cov, out);
  if (r.is_ok()) r = fill_product_columns(set, s->cov.terms, &s->data, out);
  if (r.is_ok()) {
    recode_unknown_dates(set, &s->data, out);
    r = compute_ages_and_check(set, &s->data, out);
  }
  if (r.is_ok()) r = concatwav(set, &s->data, out);
  if (r.is_ok()) {
    recode_deaths_without_year(set, &s->data);
    r = code_covariates(set, s->data, s->cov.terms, &s->cov.coding, out);
  }
  out.log = File();
  std::filesystem::remove_all(dir);
  if (!r.is_ok()) return s;

  s->dims.nlstate = set.nlstate;
  s->dims.ndeath = set.ndeath;
  s->dims.ncovmodel = s->cov.terms.ncovmodel;
  s->dims.stepm = stepm;
  s->p = nr::vector(1, s->dims.npar());
  for (int k = 1; k <= s->dims.npar(); ++k) s->p[k] = sim_setup.truth[k - 1];
  for (int i = 1; i <= s->data.imx; ++i)
    for (int mi = 1; mi < s->data.wav[i]; ++mi) s->steps += s->data.dh[mi][i];
  s->ok = true;
  return s;
}

// The survey of each step length and size, simulated and read once for all
// the thread counts.
const Setup& setup_for(int stepm, int people = 10000) {
  static std::map<std::pair<int, int>, std::unique_ptr<Setup>> cache;
  std::unique_ptr<Setup>& s = cache[{stepm, people}];
  if (!s) s = make_setup(stepm, people);
  return *s;
}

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
