// The health expectancies estimated from a simulated survey against the
// truth: the simulator's true parameter file, run with mle = 0, gives the
// true expectancies; the estimates from the data must lie within three of
// their standard errors of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/old_age_model.h"
#include "movra_program.h"

namespace movra {
namespace {

using testsupport::lines_of;
using testsupport::read_file;
using testsupport::ScratchDir;

// Runs `prog` with `args` in the working directory, stdin from /dev/null,
// output into `log`; returns the exit status (-1 when it did not exit).
int run_program(const std::string& prog, const std::vector<std::string>& args,
                const std::string& log) {
  return run_program_args(prog, "", args, log);
}

struct Expectancy {
  double e[5];  // pairs 1-1, 1-2, 2-1, 2-2
  double se[5];
};

// The rows of every block of an "e" file: [combination][age].
std::map<int, std::map<int, Expectancy>> read_expectancies(const std::string& name) {
  std::map<int, std::map<int, Expectancy>> out;
  int k = 0;
  for (const std::string& l : lines_of(read_file(name))) {
    if (l.rfind("#******", 0) == 0) ++k;
    if (l.empty() || l[0] == '#') continue;
    Expectancy x{};
    int age = 0;
    if (std::sscanf(l.c_str(), "%d %lf (%lf) %lf (%lf) %lf (%lf) %lf (%lf)", &age, &x.e[1],
                    &x.se[1], &x.e[2], &x.se[2], &x.e[3], &x.se[3], &x.e[4], &x.se[4]) == 9)
      out[k][age] = x;
  }
  return out;
}

// The survey's size: smaller in the sanitizer build, whose programs run
// twenty times slower; the standard errors grow accordingly.
#ifdef MOVRA_SANITIZED
constexpr const char* kPeople = "500";
#else
constexpr const char* kPeople = "1500";
#endif

TEST(ExpectanciesAgainstTheTruth, EstimatesLieWithinThreeStandardErrorsAtAges60To80) {
  ScratchDir dir;
  const std::string bin = MOVRA_BINARY_DIR;
  ASSERT_EQ(run_program(bin + "/tools/movra-sim",
                        {"--out", "sim", "--n", kPeople, "--ncov", "1", "--waves", "3",
                         "--interval", "24", "--stepm", "12", "--seed", "2026"},
                        "sim.log"),
            0)
      << read_file("sim.log");
  // Tables over the ages compared only, to keep the runs short.
  for (const char* par : {"sim.par", "sim-truth.par"}) {
    std::string text = read_file(par);
    const size_t at = text.find("agemin=");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find(" estepm=", at) - at, "agemin=60 agemax=80 bage=60 fage=80");
    std::FILE* out = std::fopen(par, "w");
    ASSERT_NE(out, nullptr);
    std::fputs(text.c_str(), out);
    std::fclose(out);
  }
  ASSERT_EQ(run_program(bin + "/src/driver/movra", {"sim-truth.par"}, "truth.log"), 0)
      << read_file("truth.log");
  ASSERT_EQ(run_program(bin + "/src/driver/movra", {"sim.par"}, "fit.log"), 0)
      << read_file("fit.log");
  const auto truth = read_expectancies("sim-truth/ersim-truth.txt");
  const auto fit = read_expectancies("sim/ersim.txt");
  ASSERT_EQ(truth.size(), 2u);
  ASSERT_EQ(fit.size(), 2u);
  for (int k = 1; k <= 2; ++k)
    for (int age : {60, 70, 80}) {
      ASSERT_TRUE(truth.at(k).count(age) && fit.at(k).count(age)) << k << " " << age;
      const Expectancy& t = truth.at(k).at(age);
      const Expectancy& f = fit.at(k).at(age);
      for (int m = 1; m <= 4; ++m) {
        SCOPED_TRACE(::testing::Message()
                     << "combination " << k << " age " << age << " pair " << m);
        EXPECT_GT(f.se[m], 0.0);
        EXPECT_LT(std::fabs(f.e[m] - t.e[m]), 3 * f.se[m])
            << "estimate " << f.e[m] << " truth " << t.e[m];
      }
    }
}

}  // namespace
}  // namespace movra
