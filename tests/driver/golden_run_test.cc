// The golden run: a small simulated survey (300 people, one covariate, three
// waves, yearly steps, smoothed prevalences, population-based variances and
// a forecast) goes through the movra program, and every file it writes, its
// console output included, must equal the stored copy byte for byte once the
// clock is masked (dates, seconds used, the working directory).
//
// After a deliberate change of an output, MOVRA_UPDATE_GOLDEN=1 rewrites the
// stored copies; the diff of tests/fixtures/golden/expected is then the
// change to review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenDir = std::string(MOVRA_FIXTURES) + "/golden";
const std::string kExpectedDir = kGoldenDir + "/expected";

// Masks what depends on the clock and on the directory of the run: the
// 24-character dates, the seconds of the progress and time lines, and the
// scratch directory's name.
std::string masked(std::string text, const std::string& dir) {
  for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at))
    text.replace(at, dir.size(), "DIR");
  static const std::regex kDate(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] \d\d:\d\d:\d\d \d{4})");
  static const std::regex kDuration(
      R"(\d+ day\(s\) \d+ hour\(s\) \d+ minute\(s\) \d+ second\(s\))");
  static const std::regex kSec(R"(\d+ sec\.)");
  static const std::regex kSeconds(R"(: \d+ seconds,)");
  static const std::regex kTotal(R"(Total time was \d+ Sec\.)");
  text = std::regex_replace(text, kDate, "DATE");
  text = std::regex_replace(text, kDuration, "D day(s) H hour(s) M minute(s) S second(s)");
  text = std::regex_replace(text, kSec, "N sec.");
  text = std::regex_replace(text, kSeconds, ": N seconds,");
  text = std::regex_replace(text, kTotal, "Total time was N Sec.");
  return text;
}

// The goodness of fit's bootstrap lines, which another --seed changes
// (the statistic and its cells do not depend on it).
std::string masked_bootstrap(const std::string& text) {
  static const std::regex kBootstrap(R"((^|\n)(Bootstrap: |Goodness of fit verdict: )[^\n]*)");
  return std::regex_replace(text, kBootstrap, "$1$2SEEDED");
}

// The "pow" file's third column is the seconds of each iteration.
std::string masked_pow(const std::string& text) {
  static const std::regex kIterSeconds(R"((^|\n)(\d+ \S+) \d+ )");
  return std::regex_replace(text, kIterSeconds, "$1$2 N ");
}

// Every regular file under `root`, as paths relative to it, sorted; the
// tidy tables (the folder csv/ of the result directory) and the run's
// manifest (manifest.txt in the result directory) are left out: they are
// not legacy files and are checked by their own tests.
std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path rel = fs::relative(e.path(), root);
    if (rel.parent_path().filename() == "csv") continue;
    if (rel == fs::path("golden") / "manifest.txt") continue;
    if (e.is_regular_file()) names.push_back(rel.string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The fields of one CSV record of the tidy tables, whose state names and
// numbers hold no comma or quote (the record's CR LF removed).
std::vector<std::string> split_csv_line(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

class GoldenRun : public ScratchDirTest {
 protected:
  // Runs movra with `options` before the parameter file, and compares every
  // file of the run with its stored copy.
  // With `console` false the console is left out of the comparison.
  void expect_stored_files(const std::vector<std::string>& options, bool console = true);
};

void GoldenRun::expect_stored_files(const std::vector<std::string>& options, bool compare_console) {
  const fs::path work = fs::path(dir_) / "run";
  const bool other_seed = std::find(options.begin(), options.end(), "--seed") != options.end();
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy_file(kGoldenDir + "/golden.par", work / "golden.par");
  fs::copy_file(kGoldenDir + "/golden.txt", work / "golden.txt");
  const std::string console = dir_ + "/console.txt";
  std::vector<std::string> args = options;
  args.push_back("golden.par");
  ASSERT_EQ(run_movra_args(work.string(), args, console), 0) << read_binary(console);
  fs::remove(work / "golden.par");
  fs::remove(work / "golden.txt");
  if (compare_console) fs::rename(console, work / "console.txt");

  // The summary page is new beside the legacy files and carries the run's
  // date and version: it is tested on its own (summary_page_test, the
  // end-to-end check), so it is left out here.
  fs::remove(work / "golden-summary.html");
  const std::vector<std::string> produced = files_under(work);
  if (std::getenv("MOVRA_UPDATE_GOLDEN") != nullptr && options.empty()) {
    fs::remove_all(kExpectedDir);
    for (const auto& name : produced) {
      std::string text = masked(read_binary(work / name), work.string());
      if (name.starts_with("golden/pow")) text = masked_pow(text);
      fs::create_directories((fs::path(kExpectedDir) / name).parent_path());
      std::ofstream(fs::path(kExpectedDir) / name, std::ios::binary) << text;
    }
    GTEST_SKIP() << "stored copies rewritten in " << kExpectedDir;
  }
  std::vector<std::string> expected_files = files_under(kExpectedDir);
  if (!compare_console) std::erase(expected_files, std::string("console.txt"));
  ASSERT_EQ(produced, expected_files) << "the run wrote other files than the stored run";
  for (const auto& name : produced) {
    SCOPED_TRACE(name);
    std::string text = masked(read_binary(work / name), work.string());
    if (name.starts_with("golden/pow")) text = masked_pow(text);
    std::string expected = read_binary(fs::path(kExpectedDir) / name);
    if (other_seed) {
      text = masked_bootstrap(text);
      expected = masked_bootstrap(expected);
    }
    if (text == expected) continue;
    // Name the first line that differs rather than printing whole files.
    size_t at = 0;
    while (at < text.size() && at < expected.size() && text[at] == expected[at]) ++at;
    const size_t line = 1 + std::count(text.begin(), text.begin() + at, '\n');
    const size_t from = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t efrom = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t s = from == std::string::npos ? 0 : from + 1;
    const size_t es = efrom == std::string::npos ? 0 : efrom + 1;
    ADD_FAILURE() << "line " << line
                  << " differs:\n  run:    " << text.substr(s, text.find('\n', s) - s)
                  << "\n  stored: " << expected.substr(es, expected.find('\n', es) - es);
  }
}

TEST_F(GoldenRun, EveryFileOfTheRunEqualsItsStoredCopy) { expect_stored_files({}); }

// The likelihood's thread count changes no byte of any file, the console
// included: one thread, four and sixteen (the default is one for this small
// survey).
TEST_F(GoldenRun, EveryThreadCountWritesTheStoredFiles) {
  for (const char* n : {"1", "4", "16"}) {
    SCOPED_TRACE(std::string("-j ") + n);
    expect_stored_files({"-j", n});
  }
}

// --quiet changes the console only: every file, the log included, is the
// stored one; the console keeps the warnings, the summary of the fit and the
// end of run, and drops the progress.
TEST_F(GoldenRun, QuietKeepsEveryFileAndShowsOnlyWarningsAndTheSummary) {
  expect_stored_files({"--batch", "-q"}, false);
  const std::string console = read_binary(dir_ + "/console.txt");
  for (const char* shown :
       {"Warning: transition 2->1 has only 16 observed events", "\nSummary of the fit",
        "\na12   1->2 ", "\nConvergence: Powell stopped", "\nHessian: positive definite",
        "\nHessian: smallest eigenvalue(s) 0.0548, 0.106, 0.154; largest 2.43e+05.\n",
        "\nEnd of Movra\n", "See log file on"})
    EXPECT_NE(console.find(shown), std::string::npos) << shown << "\n" << console;
  for (const char* hidden : {"Powell iter", "pathtot=", "Computing", "title=", "Delay (in months)",
                             "Observed transitions", "begin-prev-date", "condition number",
                             "Total expectancy from each starting state"})
    EXPECT_EQ(console.find(hidden), std::string::npos) << hidden << "\n" << console;
}

// The tidy tables of the golden run with named states: the same bytes on one
// thread, four and sixteen (fit.csv included), but for the run's own record
// run.csv, and the names in every table that names states.
TEST_F(GoldenRun, TidyTablesAreTheSameForEveryThreadCountAndNameTheStates) {
  std::map<std::string, std::string> first;
  for (const char* n : {"1", "4", "16"}) {
    SCOPED_TRACE(std::string("-j ") + n);
    const fs::path work = fs::path(dir_) / (std::string("run") + n);
    fs::create_directories(work);
    fs::copy_file(kGoldenDir + "/golden.par", work / "golden.par");
    fs::copy_file(kGoldenDir + "/golden.txt", work / "golden.txt");
    const std::string console = dir_ + "/console.txt";
    ASSERT_EQ(run_movra_args(work.string(),
                             {"--batch", "-j", n, "--states", "healthy,sick,dead", "golden.par"},
                             console),
              0)
        << read_binary(console);
    std::map<std::string, std::string> tables;
    for (const auto& e : fs::directory_iterator(work / "golden" / "csv"))
      tables[e.path().filename().string()] = read_binary(e.path());
    // Beside the tables, the note that points to their dictionary.
    ASSERT_TRUE(tables.count("README.txt"));
    EXPECT_NE(tables["README.txt"].find("docs/formats.md"), std::string::npos);
    tables.erase("README.txt");
    EXPECT_EQ(tables.size(), 13u);  // run.csv among them
    // Every field of a state column (from, to, state) is a name or "all".
    const std::set<std::string> kNames = {"healthy", "sick", "dead", "all"};
    const std::set<std::string> kStateColumns = {"from", "to", "state"};
    for (const auto& [name, text] : tables) {
      SCOPED_TRACE(name);
      std::istringstream lines(text);
      std::string line;
      std::getline(lines, line);
      std::vector<std::string> header = split_csv_line(line);
      int checked = 0;
      while (std::getline(lines, line)) {
        const std::vector<std::string> fields = split_csv_line(line);
        for (size_t c = 0; c < header.size() && c < fields.size(); ++c)
          if (kStateColumns.count(header[c]) != 0) {
            EXPECT_EQ(kNames.count(fields[c]), 1u) << header[c] << " = " << fields[c];
            ++checked;
          }
      }
      if (name != "covariance.csv" && name != "fit.csv" && name != "run.csv") {
        EXPECT_GT(checked, 0);
      }
    }
    // run.csv holds the run's own facts, the threads among them; every
    // other table, fit.csv included, is the same bytes whatever their count.
    const std::string run = tables["run.csv"];
    ASSERT_TRUE(run.starts_with("version,started,options,threads,seconds\r\n")) << run;
    const std::string options_and_threads =
        std::string(",\"--batch -j ") + n + " --states healthy,sick,dead\"," + n + ",";
    EXPECT_NE(run.find(options_and_threads), std::string::npos) << run;
    tables.erase("run.csv");
    if (first.empty())
      first = tables;
    else
      EXPECT_TRUE(tables == first) << "the tables differ between thread counts";
  }
}

// The tidy tables of derived figures of the run in dir_/run, each checked
// for the bounds in the column `lower` and the one after it: present for
// every figure that the table has, ordered, holding the figure, at least 0
// (at most 1 for the probabilities). Returns their texts by name.
std::map<std::string, std::string> bounded_tables(const std::string& dir,
                                                  const std::string& lower) {
  std::map<std::string, std::string> tables;
  for (const char* t : {"expectancies.csv", "mortality.csv", "prevalence_stable.csv",
                        "probabilities_onestep.csv", "forecast.csv"}) {
    SCOPED_TRACE(t);
    const std::string text = read_binary(fs::path(dir) / "run" / "golden" / "csv" / t);
    tables[t] = text;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = split_csv_line(line);
    const auto lo_col = std::find(header.begin(), header.end(), lower);
    EXPECT_TRUE(lo_col != header.end() && lo_col + 1 != header.end()) << line;
    if (lo_col == header.end() || lo_col + 1 == header.end()) continue;
    const std::size_t ilo = static_cast<std::size_t>(lo_col - header.begin());
    const bool probability = std::string(t) != "expectancies.csv";
    const auto value = std::find_if(header.begin(), header.end(), [](const std::string& c) {
      return c == "expectancy" || c == "probability" || c == "prevalence";
    });
    EXPECT_NE(value, header.end());
    if (value == header.end()) continue;
    int rows = 0;
    while (std::getline(lines, line)) {
      const std::vector<std::string> f = split_csv_line(line);
      EXPECT_EQ(f.size(), header.size()) << line;
      if (f.size() != header.size()) break;
      // A figure missing at the estimates (no observed prevalence at
      // that age) has no bounds either.
      if (f[static_cast<size_t>(value - header.begin())].empty()) continue;
      ++rows;
      const std::string& lo = f[ilo];
      const std::string& hi = f[ilo + 1];
      EXPECT_FALSE(lo.empty() || hi.empty()) << line;
      if (lo.empty() || hi.empty()) break;
      EXPECT_LE(std::stod(lo), std::stod(hi)) << line;
      // The bounds of each record are those of its own figure: they hold
      // its estimate (a shifted table would put them around another).
      const double v = std::stod(f[static_cast<size_t>(value - header.begin())]);
      EXPECT_LE(std::stod(lo), v + 1e-12) << line;
      EXPECT_GE(std::stod(hi), v - 1e-12) << line;
      EXPECT_GE(std::stod(lo), 0.0) << line;
      if (probability) {
        EXPECT_LE(std::stod(hi), 1.0) << line;
      }
    }
    EXPECT_GT(rows, 0);
  }
  return tables;
}

// --draws adds the simulation bounds to the tidy tables and changes no
// legacy file (the console gains one line); the bounds are the same bytes
// on one thread and four, and every derived figure of the golden run has
// them, between 0 and 1 for the probabilities.
TEST_F(GoldenRun, DrawsLeaveTheLegacyFilesAsStoredAndGiveTheSameBoundsOnAnyThreadCount) {
  std::map<std::string, std::string> first;
  for (const char* n : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + n);
    expect_stored_files({"--batch", "--draws", "200", "--seed", "5", "-j", n}, false);
    const std::string console = read_binary(dir_ + "/console.txt");
    EXPECT_NE(console.find("Simulation intervals: 200 parameter vectors drawn (seed 5) over the "
                           "12 free parameters\n"),
              std::string::npos)
        << console;
    // The console's totals from each state carry their simulation interval.
    EXPECT_NE(console.find("(years, 95 % interval on the log scale; sim: the percentiles over "
                           "the draws):\nV1=0\n"),
              std::string::npos);
    EXPECT_NE(console.find("\n   60  21.26 [18.23, 24.80] sim ["), std::string::npos) << console;
    const std::map<std::string, std::string> tables = bounded_tables(dir_, "sim_lower");
    if (first.empty())
      first = tables;
    else
      EXPECT_TRUE(tables == first) << "the bounds differ between thread counts";
  }
}

// --bootstrap adds its bounds beside them and changes no legacy file; the
// bounds are the same bytes on one thread and four.
TEST_F(GoldenRun, BootstrapLeavesTheLegacyFilesAsStoredAndGivesTheSameBoundsOnAnyThreadCount) {
  std::map<std::string, std::string> first;
  for (const char* n : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + n);
    expect_stored_files({"--batch", "--bootstrap", "40", "--seed", "5", "-j", n}, false);
    const std::string console = read_binary(dir_ + "/console.txt");
    EXPECT_NE(console.find("\nBootstrap: 40 replicates (seed 5), 0 failed\n"), std::string::npos)
        << console;
    const std::map<std::string, std::string> tables = bounded_tables(dir_, "boot_lower");
    if (first.empty())
      first = tables;
    else
      EXPECT_TRUE(tables == first) << "the bounds differ between thread counts";
  }
}

}  // namespace
}  // namespace movra
