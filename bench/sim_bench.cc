// Speed of the survey simulator: simulating and formatting individuals, and
// writing a whole survey to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/survey_sim.h"

namespace {

movra::sim::SimSetup make_setup(long n) {
  movra::sim::SimOptions opt;
  const char* argv[] = {"movra-sim", "--ncov", "1", "--model", "V1", "--missing", "0.05"};
  bool help = false;
  std::string err;
  movra::sim::parse_options(7, argv, &opt, &help, &err);
  // Set after parsing, so that nothing parsed replaces the size asked for, and before build_setup,
  // which takes its options from opt.
  opt.n = n;
  movra::sim::SimSetup setup;
  movra::sim::build_setup(opt, {}, &setup, &err);
  return setup;
}

void BM_SimulateAndFormatIndividual(benchmark::State& state) {
  const movra::sim::SimSetup setup = make_setup(1);
  movra::sim::Record rec;
  // Sized once from the longest line these options can give and reused, so the loop allocates no
  // buffer of its own.
  std::vector<char> line(static_cast<std::size_t>(movra::sim::max_line_length(setup.opt)) + 1);
  char* buf = line.data();
  long id = 1;
  for (auto _ : state) {
    // The id moves on at each pass, so the time is an average over different individuals rather
    // than one repeated.
    movra::sim::simulate_individual(setup, id++, &rec);
    benchmark::DoNotOptimize(movra::sim::format_record(setup, rec, buf));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimulateAndFormatIndividual);

void BM_WriteSurvey(benchmark::State& state) {
  const movra::sim::SimSetup setup = make_setup(state.range(0));
  for (auto _ : state) {
    // Output to /dev/null is discarded, which leaves disk speed out of the figure; opening and
    // closing the stream are timed.
    std::FILE* f = std::fopen("/dev/null", "w");
    movra::sim::SurveySummary sum;
    std::string err;
    benchmark::DoNotOptimize(movra::sim::write_survey(setup, f, &sum, &err));
    std::fclose(f);
  }
  // Counts individuals, so the rate reads as people per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteSurvey)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
