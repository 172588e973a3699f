// movra-sim: writes a simulated longitudinal survey, a parameter file to
// estimate it and a parameter file holding the truth. See --help.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/param_file.h"
#include "sim/survey_sim.h"

namespace {

// The returned 2 is the exit status of a failed run, so main can leave through this call at each
// error.
int fail(const std::string& msg) {
  std::fprintf(stderr, "movra-sim: %s\n", msg.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace movra::sim;
  SimOptions opt;
  bool help = false;
  std::string err;
  if (!parse_options(argc, argv, &opt, &help, &err)) return fail(err + "\n(see movra-sim --help)");
  if (help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }

  // Without --truth this stays empty and is still handed to build_setup.
  std::vector<double> truth;
  if (!opt.truth.empty()) {
    // The shape of the block depends on the model; parse it first.
    ModelTerms model;
    if (!sim_model(opt, &model, &err)) return fail(err);
    if (!read_truth_block(opt.truth, opt.nlstate, opt.ndeath, model.ncovmodel(), model.text, &truth,
                          &err))
      return fail(err);
  }
  SimSetup setup;
  if (!build_setup(opt, truth, &setup, &err)) return fail(err);

  const std::string data_path = opt.out + ".txt";
  std::FILE* data = std::fopen(data_path.c_str(), "w");
  if (data == nullptr) return fail("cannot create '" + data_path + "': " + std::strerror(errno));
  SurveySummary sum;
  // Fills sum, which both parameter files and the closing message use, so the data must be written
  // first.
  const bool written = write_survey(setup, data, &sum, &err);
  // The file is closed even after a failed write, and the result counts: buffered output may reach
  // the disk only here, so a full disk can first show up as a failed close.
  const bool closed = std::fclose(data) == 0;
  if (!written || !closed) return fail("writing '" + data_path + "' failed");

  std::string cmd = "movra-sim";
  for (int a = 1; a < argc; ++a) cmd += std::string(" ") + argv[a];
  // A long command is cut to 237 characters plus three dots, 240 in all.
  if (cmd.size() > 240) cmd = cmd.substr(0, 237) + "...";
  const std::string settings =
      " Simulated survey: seed=" + std::to_string(opt.seed) + " n=" + std::to_string(opt.n) +
      " waves=" + std::to_string(opt.waves) + " interval=" + std::to_string(opt.interval) +
      " jitter=" + std::to_string(opt.jitter) + " missing=" + shortest(opt.missing) +
      " model=" + setup.model.text;

  ParFile est;
  est.path = opt.out + ".par";
  // Only the base name is stored, since the data and parameter files share a directory: --out d/s
  // writes d/s.txt and d/s.par, and the latter names s.txt.
  est.datafile = base_name(data_path);
  est.mle = 1;
  est.stepm = opt.stepm;
  est.comments = {" " + cmd, settings,
                  " Starting values, not the truth (see " + base_name(opt.out) + "-truth.par)"};
  if (!write_parameter_file(est, setup, sum, starting_values(setup, opt.stepm), &err))
    return fail(err);

  // Starts as a copy, so both parameter files name the same data file; path, mle, stepm and
  // comments are then replaced.
  ParFile tru = est;
  tru.path = opt.out + "-truth.par";
  tru.mle = 0;
  tru.stepm = 1;  // the true parameters are those of a one-month step
  tru.comments = {" " + cmd, settings,
                  " The true parameters (one-month step): mle=0 gives the true prevalences and "
                  "expectancies"};
  if (!write_parameter_file(tru, setup, sum, setup.truth, &err)) return fail(err);

  std::printf("movra-sim: %ld individuals, %ld deaths, %ld missed interviews\n", sum.individuals,
              sum.deaths, sum.missed);
  std::printf("movra-sim: wrote %s, %s and %s\n", data_path.c_str(), est.path.c_str(),
              tru.path.c_str());
  return 0;
}
