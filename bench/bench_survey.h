// The survey the likelihood benchmarks share: 10,000 individuals (or
// another size) from the simulator, interviewed at 4 waves about 24 months
// apart, model V1 (one covariate with values 0 and 1), written to a scratch
// file and read back through the data file reader, the ages and checks and
// the wave intervals as a run reads it, with the simulator's true
// parameters.
#ifndef MOVRA_BENCH_BENCH_SURVEY_H_
#define MOVRA_BENCH_BENCH_SURVEY_H_

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "config/model_formula.h"
#include "data/ages.h"
#include "data/covariate_coding.h"
#include "data/data_file.h"
#include "data/wave_intervals.h"
#include "model/likelihood.h"
#include "sim/survey_sim.h"

namespace movra::bench {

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
inline std::unique_ptr<Setup> make_setup(int stepm, int people) {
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
inline const Setup& setup_for(int stepm, int people = 10000) {
  static std::map<std::pair<int, int>, std::unique_ptr<Setup>> cache;
  std::unique_ptr<Setup>& s = cache[{stepm, people}];
  if (!s) s = make_setup(stepm, people);
  return *s;
}

}  // namespace movra::bench

#endif  // MOVRA_BENCH_BENCH_SURVEY_H_
