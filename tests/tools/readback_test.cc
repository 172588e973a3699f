// The files movra-sim writes go through Movra's own readers (parameter
// file, data file, model formula, ages and checks, wave intervals, covariate
// coding, trailing lines) without a single error, warning or problem.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/mem_sink.h"
#include "config/file_names.h"
#include "config/model_formula.h"
#include "config/parameter_file.h"
#include "config/parameters.h"
#include "data/ages.h"
#include "data/covariate_coding.h"
#include "data/data_file.h"
#include "data/wave_intervals.h"
#include "sim_run.h"

namespace movra {
namespace {

using sim::testing_support::run_sim;
using sim::testing_support::ScratchDir;
using sim::testing_support::slurp;

// Collects what the readers produce from one parameter file. ok stays false if read_back returns
// early, so a caller can tell a broken read from a finished one.
struct ReadBack {
  Settings s;
  CovTables cov;
  Parameters par;
  Survey data;
  std::string console, log;
  bool ok = false;
};

// Reads `parfile` in `dir` the way a run does, steps 6 to 13 and 24.
void read_back(const std::string& dir, const std::string& parfile, ReadBack* rb) {
  char old[4096];
  // A failed ASSERT leaves only this helper, not the calling test, which is why the results carry
  // an ok flag of their own.
  ASSERT_EQ(getcwd(old, sizeof old), old);
  // The parameter file names its data file without a directory, so the readers have to run inside
  // dir.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  FileNames names;
  ASSERT_EQ(split_names(parfile, dir, &names), SplitStatus::kOk);
  testsupport::MemSink mem;
  Sink& out = mem.sink();
  ParFile pf;
  File ficparo, ficres;
  // From here r keeps the first failure and each later step is skipped, so control still reaches
  // the lines that save the messages and restore the working directory.
  Status r = open_parameter_file(names, pf, ficparo, out);
  if (r.is_ok()) r = read_parameter_header(pf, ficparo, out, rb->s);
  if (r.is_ok()) {
    // Must come before the blocks are read, because ncovmodel tells the reader how many numbers
    // follow each label.
    count_model_terms(rb->s, rb->cov.terms);
    r = read_parameter_blocks(rb->s, rb->cov.terms.ncovmodel, pf, ficparo, out, rb->par);
  }
  if (r.is_ok()) r = create_result_parameter_file(names, ficres, out);
  if (r.is_ok()) r = read_data_file(rb->s, &rb->data, out);
  if (r.is_ok()) r = parse_model(rb->s, rb->cov, out);
  // Needs both the data columns and the parsed terms, so it follows read_data_file and
  // parse_model.
  if (r.is_ok()) r = fill_product_columns(rb->s, rb->cov.terms, &rb->data, out);
  if (r.is_ok()) {
    recode_unknown_dates(rb->s, &rb->data, out);
    r = compute_ages_and_check(rb->s, &rb->data, out);
  }
  if (r.is_ok()) r = concatwav(rb->s, &rb->data, out);
  if (r.is_ok()) {
    recode_deaths_without_year(rb->s, &rb->data);
    r = code_covariates(rb->s, rb->data, rb->cov.terms, &rb->cov.coding, out);
  }
  // Continues in ficparo where the parameter blocks ended, so that file stays open through all the
  // data steps.
  if (r.is_ok()) r = read_trailing_lines(pf, ficparo, ficres, out, rb->s);
  // The sink is local to this function, so its text is copied out, after a failure as well.
  rb->console = mem.console();
  rb->ok = r.is_ok();
  rb->log = mem.log();
  ASSERT_EQ(chdir(old), 0);
}

TEST(SimReadBack, MovrasReadersTakeTheFilesWithoutAMessage) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  // The second formula lists V3 after the product V1*V3, so a factor may follow the product that
  // needs it.
  const Case kCases[] = {
      {"the example's settings",
       {"--n", "2000", "--ncov", "1", "--model", "V1", "--missing", "0.05", "--stepm", "12"}},
      {"three covariates, age interaction and product, weights, two deaths",
       {"--n",       "2000",    "--nlstate", "3",          "--ndeath",
        "2",         "--ncov",  "3",         "--model",    "V1+V2*age+V1*V3+V3",
        "--missing", "0.2",     "--weights", "4",          "--stepm",
        "6",         "--waves", "6",         "--interval", "12",
        "--jitter",  "4"}},
      {"one live state, no covariate, short interval",
       {"--n", "500", "--nlstate", "1", "--waves", "8", "--interval", "3", "--jitter", "1",
        "--age-min", "60", "--age-max", "100"}},
      {"lines of 500 characters: 40 waves three months apart",
       {"--n", "300", "--waves", "40", "--interval", "3", "--jitter", "1", "--missing", "0.1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    const auto run = run_sim(dir.path(), c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Both files describe the same data but differ in stepm, mle and parameter values, so each has
    // to pass by itself.
    for (const char* parfile : {"sim.par", "sim-truth.par"}) {
      SCOPED_TRACE(parfile);
      ReadBack rb;
      read_back(dir.path(), parfile, &rb);
      ASSERT_TRUE(rb.ok) << rb.console;
      // The clipped words also catch the lower-case spellings, as in "error" or "warning".
      for (const char* word : {"Error", "Warning", "Problem", "rror", "arning"}) {
        EXPECT_EQ(rb.console.find(word), std::string::npos) << word << "\n" << rb.console;
        EXPECT_EQ(rb.log.find(word), std::string::npos) << word << "\n" << rb.log;
      }
      EXPECT_EQ(rb.data.nberr, 0);
      EXPECT_EQ(rb.data.nbwarn, 0);
      // Equality means that the reader kept every individual the header announces.
      EXPECT_EQ(rb.data.imx, rb.s.lastobs);
      // Every usable interval is at least one month long, and the trailing
      // lines hold the observed ages and every interview date.
      EXPECT_GE(rb.data.jmin, 1);
      EXPECT_LE(rb.s.agemin, rb.data.agemin_obs);
      EXPECT_GE(rb.s.agemax, rb.data.agemax_obs);
      // Waves and individuals both count from 1, and the wave is the first index. Month 99 marks
      // an interview without a date, which has no place in the period.
      for (int i = 1; i <= rb.data.imx; ++i)
        for (int w = 1; w <= rb.s.maxwav; ++w) {
          if (rb.data.mint[w][i] == 99) continue;
          const double y = rb.data.mint[w][i] / 12 + rb.data.anint[w][i];
          ASSERT_LE(rb.s.prevdatebeg, y);
          ASSERT_LE(y, rb.s.prevdateend);
        }
    }
    // The truth file's parameters are those simulated, read back exactly.
    ReadBack truth;
    read_back(dir.path(), "sim-truth.par", &truth);
    EXPECT_EQ(truth.s.mle, 0);
    EXPECT_EQ(truth.s.stepm, 1);
    const std::string text = slurp(dir.path() + "/sim-truth.par");
    const std::size_t block = text.find("# Parameters");
    ASSERT_NE(block, std::string::npos);
    // Starts just after the "# Parameters" line, so the first word read is a label.
    std::istringstream lines(text.substr(text.find('\n', block) + 1));
    // k runs over all parameters from 1 and moves on only in the inner loop. With three numbers
    // per label, the first label fills p[1] to p[3] and the second p[4] to p[6]. The outer loop
    // ends once npar values are used, before it can take a covariance line for a label.
    int k = 1;
    for (std::string label; k <= truth.par.npar && lines >> label;)
      for (int term = 1; term <= truth.cov.terms.ncovmodel; ++term, ++k) {
        double v;
        lines >> v;
        // No tolerance is needed: both sides are read from the same decimal text, so they must
        // give the same double.
        EXPECT_EQ(truth.par.p[k], v) << label;
      }
  }
}

}  // namespace
}  // namespace movra
