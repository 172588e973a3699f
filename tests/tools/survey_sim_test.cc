#include "sim/survey_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "model/transition.h"
#include "sim/options.h"
#include "sim_run.h"
#include "survey_lines.h"

namespace movra::sim {
namespace {

using testsupport::Tolerance;
// A rate estimated from a simulated sample.
constexpr Tolerance kSampledRate{.abs = 0.02};

using testing_support::DataLine;
using testing_support::parse_line;
using testing_support::run_sim;
using testing_support::ScratchDir;
using testing_support::slurp;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

SimSetup setup_for(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"movra-sim"};
  for (const auto& a : args) argv.push_back(a.c_str());
  SimOptions opt;
  bool help = false;
  std::string err;
  SimSetup setup;
  EXPECT_TRUE(parse_options(static_cast<int>(argv.size()), argv.data(), &opt, &help, &err)) << err;
  EXPECT_TRUE(build_setup(opt, {}, &setup, &err)) << err;
  return setup;
}

// Every line of a survey with missed interviews, weights, three live and two
// death states keeps the layout, and its dates tell one consistent story.
TEST(SimSurvey, DataLinesFollowTheLayoutAndDatesAgree) {
  ScratchDir dir;
  const auto run = run_sim(
      dir.path(), {"--n",        "3000", "--nlstate", "3", "--ndeath",  "2",   "--waves", "5",
                   "--interval", "18",   "--jitter",  "3", "--missing", "0.2", "--ncov",  "2",
                   "--weights",  "7",    "--seed",    "11"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(slurp(dir.path() + "/sim.txt"));
  ASSERT_EQ(lines.size(), 3000u);
  long live_later = 0, missed = 0, dead = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    SCOPED_TRACE(lines[n]);
    DataLine d;
    ASSERT_EQ(parse_line(lines[n], 2, 5, &d), "");
    EXPECT_EQ(d.id, static_cast<long>(n + 1));
    for (int c = 1; c <= 2; ++c) EXPECT_TRUE(d.cov[c] == 0 || d.cov[c] == 1);
    EXPECT_GE(d.weight, 1);
    EXPECT_LE(d.weight, 7);
    // The first wave is always an interview in a live state, at 50 to 95.
    ASSERT_FALSE(d.interview[1].unknown());
    EXPECT_GE(d.status[1], 1);
    EXPECT_LE(d.status[1], 3);
    const int age1 = d.interview[1].index() - d.birth.index();
    EXPECT_GE(age1, 12 * 50);
    EXPECT_LE(age1, 12 * 95);
    int death_wave = 0, last_seen = d.interview[1].index();
    for (int w = 2; w <= 5; ++w) {
      if (death_wave > 0) {  // nothing after the wave that records the death
        EXPECT_TRUE(d.interview[w].unknown());
        EXPECT_EQ(d.status[w], -1);
        continue;
      }
      if (d.status[w] == -1) {
        EXPECT_TRUE(d.interview[w].unknown());
        ++missed;
        continue;
      }
      ASSERT_FALSE(d.interview[w].unknown());
      EXPECT_GT(d.interview[w].index(), last_seen);
      if (d.status[w] >= 4) {
        EXPECT_LE(d.status[w], 5);
        death_wave = w;
        // The death falls after the last interview and by this wave's date.
        ASSERT_FALSE(d.death.unknown());
        EXPECT_GT(d.death.index(), last_seen);
        EXPECT_LE(d.death.index(), d.interview[w].index());
      } else {
        EXPECT_GE(d.status[w], 1);
        ++live_later;
      }
      last_seen = d.interview[w].index();
    }
    if (death_wave == 0) {
      EXPECT_TRUE(d.death.unknown());
    }
    dead += death_wave > 0;
  }
  // About a fifth of the interviews of the living are missed.
  EXPECT_CLOSE(static_cast<double>(missed) / (missed + live_later), 0.2, kSampledRate);
  EXPECT_GT(dead, 300);
}

TEST(SimSurvey, TheSameSeedGivesTheSameBytes) {
  ScratchDir a, b, c;
  const std::vector<std::string> args = {"--n", "500",   "--ncov", "1",      "--missing",
                                         "0.1", "--out", "s",      "--seed", "2026"};
  ASSERT_EQ(run_sim(a.path(), args).status, 0);
  ASSERT_EQ(run_sim(b.path(), args).status, 0);
  for (const char* f : {"/s.txt", "/s.par", "/s-truth.par"}) {
    SCOPED_TRACE(f);
    const std::string first = slurp(a.path() + f);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, slurp(b.path() + f));
  }
  std::vector<std::string> other = args;
  other.back() = "2027";
  ASSERT_EQ(run_sim(c.path(), other).status, 0);
  EXPECT_NE(slurp(a.path() + "/s.txt"), slurp(c.path() + "/s.txt"));

  // Each individual has a stream of its own: a shorter run is a prefix.
  std::vector<std::string> shorter = args;
  shorter[1] = "200";
  ASSERT_EQ(run_sim(c.path(), shorter).status, 0);
  const std::string full = slurp(a.path() + "/s.txt");
  const std::string part = slurp(c.path() + "/s.txt");
  EXPECT_EQ(full.compare(0, part.size(), part), 0);
}

// examples/README.md states the command that wrote the bundled example; it
// must still write exactly the committed files.
TEST(SimSurvey, TheBundledExampleIsWhatItsReadmeCommandWrites) {
  const std::string root = std::string(MOVRA_SOURCE_DIR) + "/";
  const std::string readme = slurp(root + "examples/README.md");
  const std::string prefix = "    ./build/tools/movra-sim ";
  const std::size_t at = readme.find(prefix);
  ASSERT_NE(at, std::string::npos) << "no command in examples/README.md";
  std::istringstream words(
      readme.substr(at + prefix.size(), readme.find('\n', at) - at - prefix.size()));
  std::vector<std::string> args;
  for (std::string w; words >> w;) args.push_back(w);
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir.path() + "/examples").c_str(), 0755), 0);
  const auto run = run_sim(dir.path(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* f :
       {"examples/example.txt", "examples/example.par", "examples/example-truth.par"}) {
    SCOPED_TRACE(f);
    const std::string committed = slurp(root + f);
    EXPECT_FALSE(committed.empty());
    EXPECT_TRUE(committed == slurp(dir.path() + "/" + f))
        << "regenerate the example with the command of examples/README.md";
  }
}

// The shares of deaths, of state 2 and of deaths in the first half of an
// interval, by age band at the interview that opens the interval, agree with
// the probabilities that the true model gives for the exact months of each
// interval (one-month steps of pmij at the ages read back from the dates).
TEST(SimSurvey, ObservedTransitionsMatchTheTrueProbabilities) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  const Case kCases[] = {
      {"two live states, model V1, waves two years apart",
       {"--n", "20000", "--ncov", "1", "--model", "V1", "--seed", "5"}},
      {"three live states, two deaths, V1+V2*age, waves three months apart",
       {"--n",        "40000",   "--nlstate", "3",       "--ndeath",  "2",       "--ncov",
        "2",          "--share", "0.3,0.6",   "--model", "V1+V2*age", "--waves", "5",
        "--interval", "3",       "--jitter",  "1",       "--seed",    "6"}},
  };
  constexpr double kSd = 4.0;  // allowed distance in standard errors
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const SimSetup setup = setup_for(c.args);
    const SimOptions& o = setup.opt;
    const ModelDims& dims = setup.dims;
    const int ns = dims.nstates();
    Workspace work = make_workspace(dims);
    Record rec;
    std::vector<char> line(static_cast<std::size_t>(max_line_length(o)) + 1);
    char* buf = line.data();
    // Per age band: observed and expected counts, and the variance sums, for
    // the three indicators (dead at the next wave, in state 2 there, dead by
    // the middle of the interval).
    const int kBands[] = {50, 65, 75, 85, 200};
    double obs[4][3] = {}, expct[4][3] = {}, var[4][3] = {};
    std::vector<double> v(ns + 1), nv(ns + 1);
    for (long id = 1; id <= o.n; ++id) {
      simulate_individual(setup, id, &rec);
      const int len = format_record(setup, rec, buf);
      DataLine d;
      ASSERT_EQ(parse_line(std::string(buf, len - 1), o.ncov, o.waves, &d), "");
      int a = 1;  // the last wave with a live interview
      for (int b = 2; b <= o.waves; ++b) {
        if (d.status[b] == -1) continue;  // a missed interview
        const int start = d.interview[a].index(), end = d.interview[b].index();
        const int months = end - start, half = months / 2;
        const int age0 = start - d.birth.index();
        std::fill(v.begin(), v.end(), 0.0);
        v[d.status[a]] = 1.0;
        double dead_half = 0.0;
        for (int k = 0; k < months; ++k) {
          const double age = (age0 + k) / 12.0;
          work.modelcov[1] = 1.0;
          work.modelcov[2] = age;
          for (std::size_t t = 0; t < setup.model.terms.size(); ++t) {
            const Term& term = setup.model.terms[t];
            work.modelcov[3 + t] =
                term.kind == Term::Kind::kAgeInteraction ? d.cov[term.v1] * age : d.cov[term.v1];
          }
          pmij(work.pmmij, work.modelcov, dims, setup.truth.data());
          for (int j = 1; j <= ns; ++j) {
            nv[j] = 0.0;
            for (int i = 1; i <= ns; ++i) nv[j] += v[i] * work.pmmij[i][j];
          }
          v.swap(nv);
          if (k + 1 == half)
            for (int j = dims.nlstate + 1; j <= ns; ++j) dead_half += v[j];
        }
        double dead = 0.0;
        for (int j = dims.nlstate + 1; j <= ns; ++j) dead += v[j];
        const bool is_dead = d.status[b] > dims.nlstate;
        const double p[3] = {dead, v[2], dead_half};
        const bool hit[3] = {is_dead, d.status[b] == 2, is_dead && d.death.index() <= start + half};
        int band = 0;
        while (age0 >= 12 * kBands[band + 1]) ++band;
        for (int s = 0; s < 3; ++s) {
          obs[band][s] += hit[s];
          expct[band][s] += p[s];
          var[band][s] += p[s] * (1.0 - p[s]);
        }
        if (is_dead) break;
        a = b;
      }
    }
    const char* kNames[] = {"deaths", "state 2", "deaths by mid-interval"};
    for (int band = 0; band < 4; ++band)
      for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(std::string(kNames[s]) + " from age " + std::to_string(kBands[band]));
        ASSERT_GT(expct[band][s], 30.0);  // enough events for the normal approximation
        EXPECT_LE(std::fabs(obs[band][s] - expct[band][s]), kSd * std::sqrt(var[band][s]))
            << "observed " << obs[band][s] << ", expected " << expct[band][s];
      }
  }
}

}  // namespace
}  // namespace movra::sim
