// Start-up cost of the observations: reading a large data file, then the
// ages, checks and wave intervals (these print their two summary lines at
// each iteration).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "data/ages.h"
#include "data/data_file.h"
#include "data/wave_intervals.h"

namespace movra {
namespace {

// A data file of `n` individuals, two covariates and four waves.
std::string write_data_file(int n) {
  // mkstemp overwrites the XXXXXX in place, so the template must be a writable array and not a
  // string literal. It also creates the file, which the benchmarks remove by name after their
  // loop.
  char name[] = "/tmp/movra-bench-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  close(fd);
  std::FILE* f = std::fopen(name, "w");
  // The fixed seed repeats the same draws on each run. The order in which the fprintf arguments
  // below call rng() is unspecified, so another compiler may give a different file.
  std::mt19937 rng(7);
  for (int i = 1; i <= n; ++i) {
    const int by = 1910 + static_cast<int>(rng() % 30);
    std::fprintf(f, "%d %d %d 1 %02d/%d 99/9999", i, static_cast<int>(rng() % 2),
                 static_cast<int>(rng() % 2), 1 + static_cast<int>(rng() % 12), by);
    // Interview years run from 1990 (w = 1) to 1996 (w = 4), two years apart with a random month.
    // The state drawn is 1 or 2, within the nlstate = 2 of bench_settings.
    for (int w = 1; w <= 4; ++w)
      std::fprintf(f, " %02d/%d %d", 1 + static_cast<int>(rng() % 12), 1988 + 2 * w,
                   1 + static_cast<int>(rng() % 2));
    std::fputc('\n', f);
  }
  std::fclose(f);
  return name;
}

// These must agree with the layout that write_data_file produces: n records, two covariate
// columns, four waves.
Settings bench_settings(const std::string& file, int n) {
  Settings set;
  set.datafile = file;
  set.lastobs = n;
  set.ncovcol = 2;
  set.maxwav = 4;
  set.firstpass = 1;
  set.lastpass = 4;
  set.nlstate = 2;
  set.ndeath = 1;
  set.stepm = 1;
  set.mle = 1;
  set.model = "V1+V2";
  return set;
}

void BM_ReadDataFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string file = write_data_file(n);
  const Settings set = bench_settings(file, n);
  Sink out;  // the log is not open: its messages go nowhere
  for (auto _ : state) {
    // A new Survey for each pass, so its construction and destruction count in the time.
    Survey d;
    if (!read_data_file(set, &d, out).is_ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(d.imx);
  }
  state.SetItemsProcessed(state.iterations() * n);
  std::remove(file.c_str());
}
BENCHMARK(BM_ReadDataFile)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_AgesAndIntervals(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string file = write_data_file(n);
  const Settings set = bench_settings(file, n);
  Sink out;
  for (auto _ : state) {
    // The timed steps change the survey in place, so each pass needs a freshly read one; the
    // reading is kept out of the time.
    state.PauseTiming();
    Survey d;
    if (!read_data_file(set, &d, out).is_ok()) state.SkipWithError("read failed");
    state.ResumeTiming();
    // Same order as make_setup in bench_survey.h.
    recode_unknown_dates(set, &d, out);
    if (!compute_ages_and_check(set, &d, out).is_ok()) state.SkipWithError("ages failed");
    if (!concatwav(set, &d, out).is_ok()) state.SkipWithError("intervals failed");
    recode_deaths_without_year(set, &d);
    benchmark::DoNotOptimize(d.jmean);
  }
  state.SetItemsProcessed(state.iterations() * n);
  std::remove(file.c_str());
}
BENCHMARK(BM_AgesAndIntervals)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace movra

BENCHMARK_MAIN();
