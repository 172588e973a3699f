// --bootstrap on the bundled example: the same bytes on one thread, on
// several, and from three parts joined by merge-bootstrap; the parts that
// merge-bootstrap refuses, each named.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kBoot = {"--bootstrap", "12", "--seed", "5", "--strata", "V1"};

class BootstrapRun : public ScratchDirTest {
 protected:
  // A folder dir_/sub holding the example's files.
  std::string folder(const std::string& sub) {
    const std::string d = dir_ + "/" + sub;
    fs::create_directories(d);
    for (const char* f : {"example.par", "example.txt"})
      fs::copy_file(std::string(MOVRA_EXAMPLES) + "/" + f, d + "/" + f,
                    fs::copy_options::overwrite_existing);
    return d;
  }
  // Runs movra --batch --no-graphs `extra` example.par in dir_/sub.
  int run(const std::string& sub, const std::vector<std::string>& extra) {
    const std::string d = folder(sub);
    std::vector<std::string> args = {"--batch", "--no-graphs"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("example.par");
    return run_movra_args(d, args, d + "/console.txt");
  }
  // The part files of three part runs, in the order of `order`.
  std::vector<std::string> three_parts(const std::vector<int>& order) {
    std::vector<std::string> parts;
    for (int k : order) {
      const std::string sub = "part" + std::to_string(k);
      const std::string name =
          dir_ + "/" + sub + "/example/bootstrap-part-" + std::to_string(k) + "-of-3.csv";
      if (!fs::exists(name)) {
        std::vector<std::string> a = kBoot;
        a.insert(a.end(), {"--part", std::to_string(k) + "/3"});
        EXPECT_EQ(run(sub, a), 0) << read_binary(dir_ + "/" + sub + "/console.txt");
      }
      parts.push_back(name);
    }
    return parts;
  }
  // Runs movra merge-bootstrap `parts` in a fresh folder dir_/sub.
  int merge(const std::string& sub, const std::vector<std::string>& parts, std::string* console) {
    const std::string d = folder(sub);
    std::vector<std::string> args = {"merge-bootstrap"};
    args.insert(args.end(), parts.begin(), parts.end());
    const int rc = run_movra_args(d, args, d + "/console.txt");
    *console = read_binary(d + "/console.txt");
    return rc;
  }
};

// The tidy tables that carry bootstrap columns, and the replicates.
const char* const kTables[] = {"expectancies.csv", "mortality.csv", "prevalence_stable.csv",
                               "probabilities_onestep.csv", "bootstrap_replicates.csv"};

TEST_F(BootstrapRun, ThreadsAndMergedPartsGiveTheSameBytes) {
  ASSERT_EQ(run("one",
                [] {
                  std::vector<std::string> a = kBoot;
                  a.insert(a.end(), {"-j", "1"});
                  return a;
                }()),
            0);
  ASSERT_EQ(run("four",
                [] {
                  std::vector<std::string> a = kBoot;
                  a.insert(a.end(), {"-j", "4"});
                  return a;
                }()),
            0);
  std::string console;
  ASSERT_EQ(merge("merged", three_parts({2, 3, 1}), &console), 0) << console;
  const std::string con1 = read_binary(dir_ + "/one/console.txt");
  EXPECT_NE(con1.find("\nBootstrap: 12 replicates (seed 5, 2 strata of V1), 0 failed\n"),
            std::string::npos)
      << con1;
  for (const char* t : kTables) {
    SCOPED_TRACE(t);
    const std::string one = read_binary(dir_ + "/one/example/csv/" + t);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, read_binary(dir_ + "/four/example/csv/" + t));
    EXPECT_EQ(one, read_binary(dir_ + "/merged/example/csv/" + t));
  }
  // The columns are filled: the total expectancy at 50 lies within its
  // bootstrap interval, whose SE is near the delta method's.
  std::ifstream in(dir_ + "/one/example/csv/expectancies.csv");
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(",sim_lower,sim_upper,boot_lower,boot_upper,boot_se"), std::string::npos);
  int checked = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    if (f.size() < 14 || f[1] != "50" || f[3] != "all" || !f[8].empty()) continue;
    const double e = std::stod(f[4]), se = std::stod(f[5]);
    const double lo = std::stod(f[11]), hi = std::stod(f[12]), bse = std::stod(f[13]);
    EXPECT_LT(lo, e) << line;
    EXPECT_GT(hi, e) << line;
    EXPECT_GT(bse, se / 3) << line;
    EXPECT_LT(bse, se * 3) << line;
    ++checked;
  }
  EXPECT_EQ(checked, 4);  // two combinations of V1, two states of origin
}

TEST_F(BootstrapRun, MergeRefusesPartsThatDoNotMakeOneRun) {
  const std::vector<std::string> p = three_parts({1, 2, 3});
  // A part of another run: the same share with another seed.
  ASSERT_EQ(run("other", {"--bootstrap", "12", "--seed", "6", "--strata", "V1", "--part", "2/3"}),
            0);
  const std::string other = dir_ + "/other/example/bootstrap-part-2-of-3.csv";
  // A part cut short.
  const std::string cut = dir_ + "/cut.csv";
  {
    std::string text = read_binary(p[2]);
    text.erase(text.rfind("end,"));
    std::ofstream(cut, std::ios::binary) << text;
  }
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    std::string message;
  };
  const Case cases[] = {
      {"missing", {p[0], p[2]}, "part 2 of 3 (bootstrap-part-2-of-3.csv) is missing"},
      {"twice", {p[0], p[1], p[1], p[2]}, "part 2 of 3 given twice: " + p[1] + " and " + p[1]},
      {"other run", {p[0], other, p[2]}, other + " is a part of another run than " + p[0]},
      {"cut", {p[0], p[1], cut}, cut + ":"},
      {"a folder", {p[0], p[1], dir_}, dir_ + ": not a regular file (a directory)"},
      {"none", {}, "no part file given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string console;
    EXPECT_EQ(merge(std::string("m-") + c.name, c.parts, &console), 2);
    EXPECT_NE(console.find("movra merge-bootstrap: " + c.message), std::string::npos) << console;
    // Nothing of the run is written.
    EXPECT_FALSE(fs::exists(dir_ + "/m-" + c.name + "/example"));
  }
}

// Parts joined where the data have changed since are of another run: the
// joined run fails at the bootstrap and writes no bootstrap table.
TEST_F(BootstrapRun, MergeRefusesPartsOfOtherData) {
  const std::vector<std::string> p = three_parts({1, 2, 3});
  const std::string d = folder("changed");
  std::string data = read_binary(d + "/example.txt");
  data.erase(data.rfind('\n', data.size() - 2) + 1);  // the last person left out
  std::ofstream(d + "/example.txt", std::ios::binary) << data;
  std::vector<std::string> args = {"merge-bootstrap"};
  args.insert(args.end(), p.begin(), p.end());
  EXPECT_EQ(run_movra_args(d, args, d + "/console.txt"), 2);
  const std::string con = read_binary(d + "/console.txt");
  EXPECT_NE(con.find("merge-bootstrap: the parts are of another run: the estimates, the data, "
                     "the seed, B or the strata of this run differ from theirs"),
            std::string::npos)
      << con;
  EXPECT_FALSE(fs::exists(d + "/example/csv/bootstrap_replicates.csv"));
}

TEST_F(BootstrapRun, UnknownStrataColumnIsRefused) {
  EXPECT_EQ(run("bad", {"--bootstrap", "3", "--strata", "sex"}), 2);
  const std::string con = read_binary(dir_ + "/bad/console.txt");
  EXPECT_NE(con.find("Option '--strata sex': no covariate column of that name: expected V1 to "
                     "V1 or a covariate name of the names block"),
            std::string::npos)
      << con;
}

}  // namespace
}  // namespace movra
