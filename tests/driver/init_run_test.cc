// `movra init`: from a CSV table to a run, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kCavDir = std::string(MOVRA_EXAMPLES) + "/cav";
const std::string kCavLong = std::string(MOVRA_EXAMPLES) + "/../../shared/data/cav/cav_long.csv";

// Binary mode keeps the bytes as given, line ends and byte order mark included, which the
// byte-for-byte comparisons below rely on. An existing file is overwritten, and the stream closes
// on return, so a program started afterwards reads the whole text.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// The -2 log L of the iterations line "... -2 Log likelihood = X" of a run.
double minus_two_log_l(const std::string& console) {
  // The last occurrence is the one wanted: a run prints this line once per iteration, and the
  // final one belongs to the maximum. Without such a line the result is NAN, which the caller's
  // isfinite check turns into a failure.
  const std::string key = "-2 Log likelihood = ";
  const std::size_t at = console.rfind(key);
  return at == std::string::npos ? NAN : std::strtod(console.c_str() + at + key.size(), nullptr);
}

// Both helpers run movra with the scratch folder, or one below it, as working directory, so
// relative names in the arguments resolve there and tests cannot disturb each other's files.
class InitRun : public ScratchDirTest {
 protected:
  int init(const std::vector<std::string>& args, std::string* console) {
    std::vector<std::string> a = {"init"};
    a.insert(a.end(), args.begin(), args.end());
    const std::string out = dir_ + "/init-console.txt";
    const int status = run_movra_args(dir_, a, out);
    *console = read_binary(out);
    // The captured console lies in the same folder as the files that init writes. It is removed
    // once read, so that files() lists just the inputs and what init itself left behind.
    fs::remove(out);
    return status;
  }
  // `args` is taken by value because the two options go in front of it; the parameter file name
  // therefore stays last. The console file goes into `dir` and is left there, so runs in different
  // folders keep their own.
  int run(const std::string& dir, std::vector<std::string> args, std::string* console) {
    args.insert(args.begin(), {"--batch", "--no-graphs"});
    const std::string out = dir + "/console.txt";
    const int status = run_movra_args(dir, args, out);
    *console = read_binary(out);
    return status;
  }
  // A directory iterator gives names in no fixed order. Sorting them lets a test compare the
  // result with a literal list.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The cav survey as its package ships it, through init, gives the data file
// converted by hand (the first visit of everyone in January 2000, ages to
// the month) and the same maximum of the likelihood from other starting
// values.
TEST_F(InitRun, TheCavTableGivesTheHandConvertedSurveyAndItsFit) {
  // The table lies outside the examples folder and may be absent. The counts and the converted
  // file expected below hold for that table alone, so there is nothing to check without it.
  if (!fs::exists(kCavLong)) GTEST_SKIP() << kCavLong << " is not there";
  std::string console;
  ASSERT_EQ(init({kCavLong, "--covariates", "sex", "--stepm", "12", "-o", "cav12.par"}, &console),
            0)
      << console;
  for (const char* guess : {"Guessed: --id PTNUM", "Guessed: --age age",
                            "Guessed: --death-states 4", "Note: age-only data"})
    EXPECT_NE(console.find(guess), std::string::npos) << guess << "\n" << console;
  EXPECT_NE(console.find("People: 622, interviews: 2846 (at most 15 a person)"), std::string::npos)
      << console;
  EXPECT_EQ(read_binary(dir_ + "/cav12.txt"), read_binary(kCavDir + "/cav.txt"));

  // No woman moves from 3 to 2: c32 held at the limit its estimate runs to.
  const std::string from_init = dir_;
  // Both parameter files are called cav12.par, so the converted pair needs a folder of its own;
  // otherwise its copy would replace the file that init has just written.
  const std::string by_hand = dir_ + "/hand";
  fs::create_directories(by_hand);
  fs::copy_file(kCavDir + "/cav.txt", by_hand + "/cav.txt");
  fs::copy_file(kCavDir + "/cav12.par", by_hand + "/cav12.par");
  std::string c1, c2;
  EXPECT_EQ(run(from_init, {"--fix", "c32=-20", "cav12.par"}, &c1), 0) << c1;
  EXPECT_EQ(run(by_hand, {"--fix", "c32=-20", "cav12.par"}, &c2), 0) << c2;
  const double a = minus_two_log_l(c1), b = minus_two_log_l(c2);
  ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << c1;
  // The bound is relative to the size of the likelihood: with b = 3000 the two maxima may differ
  // by less than 0.003. This leaves room for two searches that stop at slightly different points
  // of the same maximum.
  EXPECT_LT(std::fabs(a - b) / b, 1e-6) << a << " vs " << b;
}

// One row per person, the waves' columns numbered, gives the files of the
// same survey written one row per interview; a wave without state and age
// is an interview that did not happen.
TEST_F(InitRun, TheWideFormGivesTheFilesOfTheLongForm) {
  // The same survey in both forms. Empty `wide_options` means that init has to recognise the wide
  // form by itself, and the loop below then also looks for the guess on the console.
  struct Case {
    const char* name;
    std::string long_text, wide_text;
    std::vector<std::string> wide_options;
  };
  // The first case mixes the spellings state1, state_2 and State.3, which must all be taken as
  // numbered waves. Its person 2 has NA in both cells of wave 3 and correspondingly two rows, not
  // three, in the long text. The second case has semicolons between cells and a state column under
  // another name, so it passes options.
  std::vector<Case> cases = {
      {"ages, one wave missing, the form found",
       "id,sex,age,state\n1,0,60.2,1\n1,0,62.1,2\n1,0,63.0,3\n2,1,70.5,1\n2,1,72.4,1\n"
       "3,0,65,2\n3,0,67.1,1\n3,0,69.2,2\n",
       "id,sex,state1,age1,state_2,age_2,State.3,AGE.3\n1,0,1,60.2,2,62.1,3,63.0\n"
       "2,1,1,70.5,1,72.4,NA,NA\n3,0,2,65,1,67.1,2,69.2\n",
       {}},
      {"dates with a birth column, asked",
       "id,birth,date,state\n7,1931-05,2001-03,1\n7,1931-05,2003-04,2\n8,1940-02,2001-06,1\n"
       "8,1940-02,2002-07,3\n",
       "id;birth;date1;status1;date2;status2\n7;1931-05;2001-03;1;2003-04;2\n"
       "8;1940-02;2001-06;1;2002-07;3\n",
       {"--wide", "--state", "status", "--birth", "birth"}},
  };
  // Without the table the two small cases still run, so this test drops one case rather than being
  // skipped as a whole.
  if (fs::exists(kCavLong)) {
    // The cav panel pivoted: PTNUM, sex, then state_k, age_k per visit.
    std::ifstream in(kCavLong);
    std::string line, wide, long_text = "PTNUM,sex,age,state\n";
    std::getline(in, line);
    std::map<std::string, std::vector<std::string>> visits;  // "state,age" by person
    // The people in order of first appearance. Walking the map instead would sort the numbers as
    // text, 10 before 9, and the rows of the wide table could then come in another order than
    // those of the long one.
    std::vector<std::string> order;
    std::map<std::string, std::string> sex;
    std::size_t most = 0;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
      // This must come before the next line, whose operator[] inserts the person: after it,
      // contains() would be true for everyone and `order` would stay empty.
      if (!visits.contains(f[0])) order.push_back(f[0]);
      // Cell 7 is the state and cell 1 the age. They are stored in that order because each wave of
      // the wide header has its state column before its age column.
      visits[f[0]].push_back(f[7] + "," + f[1]);
      sex[f[0]] = f[4];
      most = std::max(most, visits[f[0]].size());
      long_text += f[0] + "," + f[4] + "," + f[1] + "," + f[7] + "\n";
    }
    wide = "PTNUM,sex";
    for (std::size_t k = 1; k <= most; ++k)
      wide += ",state" + std::to_string(k) + ",age" + std::to_string(k);
    wide += "\n";
    for (const std::string& id : order) {
      wide += id + "," + sex[id];
      // Each person gets `most` pairs of cells, so that rows are as long as the header. A missing
      // visit adds a comma and then a lone comma, that is, an empty state and an empty age: two
      // visits out of three end the row in ",,".
      for (std::size_t k = 0; k < most; ++k)
        wide += "," + (k < visits[id].size() ? visits[id][k] : std::string(","));
      wide += "\n";
    }
    cases.push_back({"the cav panel", long_text, wide, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes the same names, and init refuses to replace existing files without
    // --force, so both folders start empty.
    fs::remove_all(dir_ + "/l");
    fs::remove_all(dir_ + "/w");
    fs::create_directories(dir_ + "/l");
    fs::create_directories(dir_ + "/w");
    write_text(dir_ + "/long.csv", c.long_text);
    write_text(dir_ + "/wide.csv", c.wide_text);
    std::vector<std::string> covariate;
    if (c.long_text.find("sex") != std::string::npos) covariate = {"--covariates", "sex"};
    // Both outputs are named run.par and differ only in their folder. The parameter files can then
    // be compared byte for byte, with no difference from the file names.
    std::vector<std::string> long_args = {dir_ + "/long.csv", "-o", dir_ + "/l/run.par"};
    std::vector<std::string> wide_args = {dir_ + "/wide.csv", "-o", dir_ + "/w/run.par"};
    long_args.insert(long_args.end(), covariate.begin(), covariate.end());
    wide_args.insert(wide_args.end(), covariate.begin(), covariate.end());
    wide_args.insert(wide_args.end(), c.wide_options.begin(), c.wide_options.end());
    // The wide options of the dated case already contain --birth; the long call needs it added
    // here to describe the same survey.
    if (c.long_text.find("birth") != std::string::npos)
      long_args.insert(long_args.end(), {"--birth", "birth"});
    std::string console;
    ASSERT_EQ(init(long_args, &console), 0) << console;
    ASSERT_EQ(init(wide_args, &console), 0) << console;
    // `console` now holds the output of the second call, the one on the wide table.
    if (c.wide_options.empty()) {
      EXPECT_NE(console.find("Guessed: the wide form, one row per person"), std::string::npos)
          << console;
    }
    EXPECT_EQ(read_binary(dir_ + "/w/run.txt"), read_binary(dir_ + "/l/run.txt"));
    EXPECT_EQ(read_binary(dir_ + "/w/run.par"), read_binary(dir_ + "/l/run.par"));
  }
  // A wave with a state but no time column is named.
  write_text(dir_ + "/bad.csv", "id,state1,age1,state2\n1,1,60,2\n");
  std::string console;
  EXPECT_EQ(init({dir_ + "/bad.csv", "-o", dir_ + "/bad.par"}, &console), 2);
  EXPECT_NE(console.find("bad.csv:1: expected a column age2 for the wave of state2, found none"),
            std::string::npos)
      << console;
  EXPECT_FALSE(fs::exists(dir_ + "/bad.par"));
}

// -o into a folder that does not exist yet makes it (the README's
// "-o cav/run1.par"), but only once the table has been read whole.
TEST_F(InitRun, TheFolderOfTheParameterFileIsMadeWhenMissing) {
  write_text(dir_ + "/s.csv", "id,age,state\n1,60,1\n1,61,2\n2,70,1\n2,71,3\n");
  std::string console;
  // The table has no column "nope", so init fails after the output path is known. The missing
  // folder shows that nothing is created on that path before the columns are settled.
  EXPECT_EQ(init({dir_ + "/s.csv", "--age", "nope", "-o", dir_ + "/bad/run1.par"}, &console), 2);
  EXPECT_FALSE(fs::exists(dir_ + "/bad"));
  ASSERT_EQ(init({dir_ + "/s.csv", "-o", dir_ + "/new/deeper/run1.par"}, &console), 0) << console;
  EXPECT_TRUE(fs::exists(dir_ + "/new/deeper/run1.par"));
  EXPECT_TRUE(fs::exists(dir_ + "/new/deeper/run1.txt"));
}

// A small dated survey with named states and a factor runs as written.
TEST_F(InitRun, AWrittenParameterFileRunsWithItsNames) {
  // The header starts with a UTF-8 byte order mark and has quoted names. If the mark were kept as
  // part of the first name, --id person would not match it.
  std::string csv = "\xEF\xBB\xBF\"person\";\"visit\";\"born\";\"health\";\"group\"\n";
  // 40 people seen yearly, 5 times or until they die; moves by a fixed rule.
  for (int p = 1; p <= 40; ++p) {
    const char* group = p % 2 == 0 ? "north" : "south";
    for (int w = 0; w < 5; ++w) {
      // Death is tested first and so wins when both rules hold. Person 6 has 6 % 7 = 6 and 18 % 4
      // = 2 at the first visit, hence "well"; at the second 7 % 7 = 0, hence "dead", and the break
      // leaves two rows. Person 7 is dead at the first visit and has one row.
      const int code = (p + w) % 7 == 0 ? 3 : (p * 3 + w) % 4 == 0 ? 2 : 1;
      // The month is 1 + p % 9, from 1 to 9, so the fixed "0" before it always gives two digits.
      // Person 6 is seen first on 1990-07-15 and was born in 1936-06.
      csv += std::to_string(p) + ";" + std::to_string(1990 + w) + "-0" + std::to_string(1 + p % 9) +
             "-15;" + std::to_string(1930 + p % 20) + "-06;" +
             (code == 1   ? "well"
              : code == 2 ? "ill"
                          : "dead") +
             ";" + group + "\n";
      if (code == 3) break;
    }
  }
  write_text(dir_ + "/s.csv", csv);
  std::string console;
  ASSERT_EQ(init({"s.csv", "--id", "person", "--date", "visit", "--birth", "born", "--state",
                  "health", "--states", "well,ill,dead", "--covariates", "group", "--stepm", "12",
                  "-o", "run1.par"},
                 &console),
            0)
      << console;
  EXPECT_NE(console.find("Guessed: --death-states 3"), std::string::npos) << console;
  EXPECT_NE(console.find("Guessed: --factor group (guessed: its values are not numbers)"),
            std::string::npos)
      << console;
  const std::string par = read_binary(dir_ + "/run1.par");
  EXPECT_NE(par.find("states=well,ill,dead\n"), std::string::npos) << par;
  // The first person of the table is in "south", yet "north" has code 0: the codes do not follow
  // the order of appearance. South being level 1 is why the coefficient below is named
  // group=south.
  EXPECT_NE(par.find("covariate=V1 name=group levels=0:north,1:south factor\n"), std::string::npos)
      << par;
  std::string out;
  // With so few people some transition may not be observed, and the run would then stop before the
  // fit; the option makes it go on.
  const int status = run(dir_, {"--allow-unidentified", "run1.par"}, &out);
  // 0, or 3 when so few data leave the Hessian singular.
  EXPECT_TRUE(status == 0 || status == 3) << out;
  EXPECT_NE(out.find("-2 Log likelihood = "), std::string::npos) << out;

  // The names in every modern output, and no V1 left: the terms, the
  // covariate columns and their labels, the states.
  const std::string est = read_binary(dir_ + "/run1/csv/estimates.csv");
  // The rows end in CR LF. Starting the searched text with that pair ties the match to the
  // beginning of a row.
  EXPECT_NE(est.find("\r\nwell,ill,group=south,c12,"), std::string::npos) << est;
  const std::string pl = read_binary(dir_ + "/run1/csv/prevalence_stable.csv");
  EXPECT_TRUE(pl.starts_with("group,age,state,")) << pl.substr(0, 80);
  EXPECT_NE(pl.find("\r\nnorth,"), std::string::npos);
  EXPECT_NE(pl.find("\r\nsouth,"), std::string::npos);
  const std::string tr = read_binary(dir_ + "/run1/csv/transitions.csv");
  // A covariate named as a column of the table ("group") is told apart.
  EXPECT_TRUE(tr.starts_with("group,covariate_group,from,to,")) << tr.substr(0, 80);
  EXPECT_NE(tr.find("\r\n1,north,well,dead,"), std::string::npos) << tr;
  const std::string page = read_binary(dir_ + "/run1-summary.html");
  EXPECT_NE(page.find("group = south"), std::string::npos);
  for (const auto& e : fs::directory_iterator(dir_ + "/run1/csv")) {
    SCOPED_TRACE(e.path().filename().string());
    EXPECT_EQ(read_binary(e.path()).find("V1"), std::string::npos);
  }
  EXPECT_EQ(page.find("V1"), std::string::npos);
  EXPECT_NE(out.find("group=south"), std::string::npos) << out;  // the summary of the fit
}

TEST_F(InitRun, ABadTableOrCommandLineWritesNothing) {
  write_text(dir_ + "/s.csv", "id,age,state\n1,50,1\n1,49,2\n");
  write_text(dir_ + "/ok.csv", "id,age,state\n1,50,1\n1,51,2\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"s.csv", "-o", "run1.par"},
       "s.csv:3:age: expected the interviews of person 1 in time order: an age after that of line "
       "2 "
       "('50'), found '49'\n"},
      {{"missing.csv", "-o", "run1.par"}, "cannot open missing.csv: No such file or directory\n"},
      {{"ok.csv"}, "movra init: expected -o RUN.par, the parameter file to write, found none\n"},
      {{"ok.csv", "-o", "run1"},
       "movra init: -o run1: expected a file name with an extension (run1.par)\n"},
      {{"ok.csv", "-o", "run1.txt"},
       "movra init: -o run1.txt: expected an extension other than .txt (the data file is "
       "run1.txt)\n"},
      {{"ok.csv", "--colour", "red", "-o", "run1.par"},
       "movra init: unknown option --colour (movra init --help lists them)\n"},
      {{"ok.csv", "--stepm", "0", "-o", "run1.par"},
       "movra init: --stepm 0: expected a whole number 1 to 120\n"},
      {{"ok.csv", "-o", "run1.par", "--id"},
       "movra init: --id: expected a value, found the end of the line\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::string console;
    EXPECT_EQ(init(c.args, &console), 2);
    // Only the first line is compared, its line end included. If the console had no line end, npos
    // + 1 wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(console.substr(0, console.find('\n') + 1), c.message);
    // The list is the same for every case because each must leave the folder as it found it:
    // neither a parameter file nor a data file, not even a partial one.
    EXPECT_EQ(files(), (std::vector<std::string>{"ok.csv", "s.csv"}));
  }
}

TEST_F(InitRun, ExistingFilesAreReplacedOnlyWithForce) {
  write_text(dir_ + "/ok.csv", "id,age,state\n1,50,1\n1,51,2\n");
  // Only the data file is in the way, not the file given with -o. The refusal must therefore cover
  // both outputs before either is written, or a new run1.par would be left beside the old data.
  write_text(dir_ + "/run1.txt", "mine\n");
  std::string console;
  EXPECT_EQ(init({"ok.csv", "-o", "run1.par"}, &console), 2);
  EXPECT_EQ(console.substr(0, console.find('\n')),
            "movra init: " + std::string("run1.txt") + " exists: give --force to replace it");
  EXPECT_FALSE(fs::exists(dir_ + "/run1.par"));
  EXPECT_EQ(read_binary(dir_ + "/run1.txt"), "mine\n");
  EXPECT_EQ(init({"ok.csv", "-o", "run1.par", "--force"}, &console), 0) << console;
  // Ages become dates by putting the first visit in 01/2000: age 50 there gives the birth 01/1950,
  // and age 51 puts the second visit in 01/2001.
  EXPECT_EQ(read_binary(dir_ + "/run1.txt"), "1 1 01/1950 01/2001 01/2000 1 01/2001 2\n");
  EXPECT_TRUE(fs::exists(dir_ + "/run1.par"));
}

}  // namespace
}  // namespace movra
