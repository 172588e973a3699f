// Overhead of the minimiser and of the Hessian around the objective: with a
// trivial objective, the time per evaluation is what the line state, the
// progress output and the step searches add to every likelihood evaluation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "model/estimation.h"
#include "model/hessian.h"
#include "numeric/powell.h"

namespace movra {
namespace {

// Sends the progress output (console) to /dev/null while it lives.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// A bowl with correlated axes in n variables, minimum at x_i = 1/i.
double bowl(const double* x, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = x[i] - 1.0 / (i + 1);
    s += (i + 1) * a * a;
    if (i > 0) s += 0.5 * a * (x[i - 1] - 1.0 / i);
  }
  return s;
}

void BM_Powell(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  long evals = 0;
  const Objective func = [n, &evals](const double* x) {
    ++evals;
    return bowl(x, n);
  };
  nr::Vector p = nr::vector(1, n);
  nr::Matrix xi = nr::matrix(1, n, 1, n);
  QuietStdout quiet;
  Sink out;  // the console only
  for (auto _ : state) {
    p.fill(0.0);
    xi.fill(0.0);
    for (int i = 1; i <= n; ++i) xi[i][i] = 1.0;
    PowellIo io;
    int iter = 0;
    double fret = 0.0;
    powell(p, xi, n, 1e-10, &iter, &fret, func, io, progress_of(out));
    benchmark::DoNotOptimize(fret);
  }
  state.counters["evals"] =
      benchmark::Counter(static_cast<double>(evals), benchmark::Counter::kAvgIterations);
  state.counters["ns_per_eval"] = benchmark::Counter(
      static_cast<double>(evals), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Powell)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_Hesscov(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  long evals = 0;
  const Objective func = [n, &evals](const double* x) {
    ++evals;
    return bowl(x, n);
  };
  nr::Vector p = nr::vector(1, n);
  for (int i = 1; i <= n; ++i) p[i] = 1.0 / i;
  nr::Vector delta = nr::vector(1, n);
  nr::Matrix cov = nr::matrix(1, n, 1, n);
  QuietStdout quiet;
  Sink out;  // the console only
  for (auto _ : state) {
    static_cast<void>(hesscov(cov, p, n, delta, 1e-8, func, out));
    benchmark::DoNotOptimize(cov[1][1]);
  }
  state.counters["evals"] =
      benchmark::Counter(static_cast<double>(evals), benchmark::Counter::kAvgIterations);
  state.counters["ns_per_eval"] = benchmark::Counter(
      static_cast<double>(evals), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Hesscov)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
