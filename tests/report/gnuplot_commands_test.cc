/*
 * Checks the gnuplot command file first as text and then as input that gnuplot can run. The text
 * tests take settings and covariate tables from the fixtures, let commands() write into a memory
 * file and compare blocks cut out by between() with the expected commands. The parameters hold
 * recognisable values, so a wrong index shows in the output. One test runs an installed gnuplot
 * over invented tables and looks for the PNG files the HTML report refers to. The last two cover
 * the functions that list the pictures a command file draws and a page shows.
 */
#include "report/gnuplot_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "../support/mem_sink.h"
#include "../support/scoped_temp_dir.h"
#include "report/html_report.h"
#include "report_fixtures.h"

namespace movra {
namespace {

using testing_report::count;
using testing_report::MemFile;
using testsupport::MemSink;

// p[1..n] = 0.1, 0.2, ...: every value shows which parameter it is.
nr::Vector numbered_parameters(int n) {
  // The vector is indexed from 1 to n, so p[i] lines up with the gnuplot name of the same number:
  // p[3] becomes the line p3=0.300000.
  nr::Vector p = nr::vector(1, n);
  for (int i = 1; i <= n; ++i) p[i] = i / 10.0;
  return p;
}

std::string commands(const Settings& s, const CovTables& cov, const std::string& dir = "/data") {
  MemFile gp;
  // Each transition from a live state to another state takes ncovmodel parameters: two live
  // states, one death state and the terms constant and age give 2 * 2 * 2 = 8. A shorter vector
  // makes printinggnuplot leave out the curves, so this size must follow the settings.
  const int npar = s.nlstate * (s.nstates() - 1) * cov.terms.ncovmodel;
  const nr::Vector p = numbered_parameters(npar);
  printinggnuplot(gp.file(), testing_report::run1_names(), s, cov, dir, p);
  return gp.text();
}

// The text from the first occurrence of `from` up to (not including) the
// next occurrence of `to` after it.
std::string between(const std::string& t, const std::string& from, const std::string& to) {
  const std::size_t a = t.find(from);
  // A missing start gives a marker text instead of an exception from substr, so the failed
  // comparison names what was sought.
  if (a == std::string::npos) return "<" + from + " not found>";
  // The search for the end starts behind the opening text, which may itself begin with the end
  // marker, as the set out blocks do. With no later marker substr runs to the end of the text.
  return t.substr(a, t.find(to, a + from.size()) - a);
}

TEST(GnuplotCommands, HeaderNamesTheMissingTokenTheWayGnuplot5ReadsIt) {
  MemFile gp;
  write_gnuplot_header(gp.file(), "run1.gp");
  EXPECT_EQ(gp.text(),
            "\n# Movra version 0.96b, June 2003, KAPE-VELDROMUS \n# run1.gp\n"
            "set datafile missing 'NaNq'\n");
}

TEST(GnuplotCommands, AFileThatCannotBeCreatedIsSkippedWithAMessage) {
  struct Case {
    const char* base;  // optionfilefiname
    const char* file;  // optionfilegnuplot
    const char* says;
  };
  // The first case fails when the file is created. In the second the command file has an ordinary
  // name, but the base name, from which the picture names are built, holds a quote.
  const Case kCases[] = {
      {"run1", "/nonexistent-movra-test/run1.gp",
       "Problem with file /nonexistent-movra-test/run1.gp"},
      {"run\"1", "run1.gp",
       "The name run\"1 holds a double quote, a backslash, a backquote or a control character, "
       "which gnuplot cannot take in its file names: no gnuplot file is written and no graph is "
       "drawn.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    FileNames names = testing_report::run1_names();
    names.optionfilefiname = c.base;
    names.optionfilegnuplot = c.file;
    File gp;
    MemSink sink;
    EXPECT_TRUE(open_gnuplot_file(gp, names, sink.sink()).is_ok());  // the run goes on
    EXPECT_EQ(sink.console(), c.says);
    EXPECT_EQ(sink.log(), "");
    EXPECT_FALSE(gp.is_open());
    // Every later command is skipped without harm.
    const nr::Vector p = numbered_parameters(8);
    printinggnuplot(gp, names, testing_report::two_state_settings(),
                    testing_report::no_covariates(), "/data", p);
    EXPECT_FALSE(gp.is_open());
  }
}

TEST(GnuplotCommands, ParameterLinesAndTheFourFittedCurves) {
  const std::string t =
      commands(testing_report::two_state_settings(), testing_report::no_covariates());
  EXPECT_EQ(between(t, "p1=", "\nset out"),
            "p1=0.100000 \np2=0.200000 \np3=0.300000 \np4=0.400000 \np5=0.500000 \n"
            "p6=0.600000 \np7=0.700000 \np8=0.800000 \n");
  // A p9 line would mean that the parameters were written past npar = 8.
  EXPECT_EQ(count(t, "p9="), 0);
  // Parameters go in pairs, constant and age slope, in the order 12, 13, 21, 23. The denominator
  // sums both exits from the state of origin, and the 1 stands for staying, so curves 12 and 13
  // share d1 and curves 21 and 23 share d2.
  const std::string d1 = "/(1+exp(p1+p2*x)+exp(p3+p4*x))";
  const std::string d2 = "/(1+exp(p5+p6*x)+exp(p7+p8*x))";
  EXPECT_EQ(between(t, "\nset out \"run1/perun111.png\" \n", "\nset out"),
            "\nset out \"run1/perun111.png\" \n\nset title \"Probability\"\n\nset ter png small\n"
            "set size 0.65,0.65\nset log y\nplot  [70:100] "
            " exp(p1+p2*x)" +
                d1 + " t \"p12\" ," + " exp(p3+p4*x)" + d1 + " t \"p13\" ," + " exp(p5+p6*x)" + d2 +
                " t \"p21\" ," + " exp(p7+p8*x)" + d2 + " t \"p23\" ");
  // The per-year picture multiplies each curve by 12/stepm and is the last.
  EXPECT_EQ(t.substr(t.find("\nset out \"run1/perun112.png\" \n")),
            "\nset out \"run1/perun112.png\" \n\nset ylabel \"Quasi-incidence per year\"\n"
            "\nset ter png small\nset size 0.65,0.65\nset log y\nplot  [70:100] "
            " 12.000000*exp(p1+p2*x)" +
                d1 + " t \"p12\" ," + " 12.000000*exp(p3+p4*x)" + d1 + " t \"p13\" ," +
                " 12.000000*exp(p5+p6*x)" + d2 + " t \"p21\" ," + " 12.000000*exp(p7+p8*x)" + d2 +
                " t \"p23\" ");
}

TEST(GnuplotCommands, CovariateTermsCarryTheCodesOfTheirCombination) {
  // Model V1+V2*age; combination 2 has V1=1, V2=0; combination 4 has both 1.
  const std::string t =
      commands(testing_report::two_state_settings(), testing_report::two_binary_covariates(true));
  // In perun121 the digits after the base name run1 are the combination, 2, and the picture, 1.
  // Each transition now has four parameters (constant, age, V1, V2*age), so 12 uses p1 to p4 and
  // 23 uses p13 to p16. A code of 0 stays in the formula as a factor.
  const std::string c2 = between(t, "\nset out \"run1/perun121.png\" \n", "\nset out");
  EXPECT_NE(c2.find(" exp(p1+p2*x+p3*1+p4*0*x)/(1+exp(p1+p2*x+p3*1+p4*0*x)"
                    "+exp(p5+p6*x+p7*1+p8*0*x)) t \"p12\" ,"),
            std::string::npos)
      << c2;
  const std::string c4 = between(t, "\nset out \"run1/perun141.png\" \n", "\nset out");
  EXPECT_NE(c4.find(" exp(p13+p14*x+p15*1+p16*1*x)/(1+exp(p9+p10*x+p11*1+p12*1*x)"
                    "+exp(p13+p14*x+p15*1+p16*1*x)) t \"p23\" "),
            std::string::npos)
      << c4;
  // Four combinations of each kind of picture.
  EXPECT_EQ(count(t, "\nset out \"run1/erun1"), 4);
  // Block 3 is read by the v (2 pictures of 4 curves), e (9 curves) and
  // exp (2 pictures of 2 curves) commands of combination 4.
  EXPECT_EQ(count(t, "every :::3::3"), 2 * 4 + 9 + 2 * 2);
  // gnuplot counts data blocks from 0, so combination 4 reads block 3 and a request for block 4
  // would lie past the last one.
  EXPECT_EQ(count(t, "every :::4::4"), 0);
}

TEST(GnuplotCommands, WithoutAParameterVectorTheCurvesAreLeftOut) {
  const Settings s = testing_report::two_state_settings();
  const CovTables cov = testing_report::no_covariates();
  const std::string full = commands(s, cov);
  for (const int hi : {0, 7}) {  // no vector, and one short of npar = 8
    SCOPED_TRACE(hi);
    MemFile gp;
    nr::Vector p;
    if (hi > 0) p = numbered_parameters(hi);
    // Seven values lack just the slope p8, yet none of them is written: the formulas name p8, and
    // gnuplot stops at an undefined variable.
    printinggnuplot(gp.file(), testing_report::run1_names(), s, cov, "/data", p);
    // Everything up to the parameter values, and nothing after.
    EXPECT_EQ(gp.text(), full.substr(0, full.find("p1=")));
  }
}

TEST(GnuplotCommands, EveryDeathStateEntersTheDenominator) {
  Settings s = testing_report::two_state_settings();
  // Two death states make four states, so each live state has three exits and npar = 2 * 3 * 2 =
  // 12. Transition 24 is the sixth and last and takes p11 and p12.
  s.ndeath = 2;
  const std::string t = commands(s, testing_report::no_covariates());
  EXPECT_NE(t.find(" exp(p1+p2*x)/(1+exp(p1+p2*x)+exp(p3+p4*x)+exp(p5+p6*x)) t \"p12\" ,"),
            std::string::npos);
  // The very last curve, p24, has no comma after it.
  EXPECT_NE(t.find("+exp(p11+p12*x)) t \"p24\" \n"), std::string::npos);
  // The count covers both probability pictures; after a trailing comma gnuplot would look for one
  // more curve.
  EXPECT_EQ(count(t, "t \"p24\" ,"), 0);
}

TEST(GnuplotCommands, SelectorsOfStateTwoAndTheObservedColumn) {
  // The first argument is the pair to read, the second the number of pairs in a row. gnuplot scans
  // and drops a %*lf, so the chosen value and its deviation arrive as neighbouring columns
  // whatever their place.
  EXPECT_EQ(pair_selector(1, 2), " %lf (%lf) %*lf (%*lf)");
  EXPECT_EQ(pair_selector(2, 2), " %*lf (%*lf) %lf (%lf)");
  EXPECT_EQ(pair_selector(3, 3), " %*lf (%*lf) %*lf (%*lf) %lf (%lf)");
  const std::string t =
      commands(testing_report::two_state_settings(), testing_report::no_covariates());
  // The format leaves age as column 1, the prevalence of state 2 as column 2 and its deviation as
  // column 3, from which the 1.96 limits are computed. The observed table is read without a format
  // and has four columns per state, so state 2 starts at 1 + 4 + 1 = 6.
  EXPECT_EQ(between(t, "\nset out \"run1/vrun121.png\" \n", "\nset out"),
            "\nset out \"run1/vrun121.png\" \n\n#set out \"vrun121.png\" \n"
            "set xlabel \"Age\" \nset ylabel \"Probability\" \nset ter png small\n"
            "set size 0.65,0.65\n"
            "plot [70:100] \"run1/vplrrun1.txt\" every :::0::0 u 1:2 \"%lf %*lf (%*lf) %lf "
            "(%lf)\" t\"Stable prevalence\" w l lt 0,"
            "\"run1/vplrrun1.txt\" every :::0::0 u 1:($2+1.96*$3) \"%lf %*lf (%*lf) %lf (%lf)\" "
            "t\"95% CI\" w l lt 1,"
            "\"run1/vplrrun1.txt\" every :::0::0 u 1:($2-1.96*$3) \"%lf %*lf (%*lf) %lf (%lf)\" "
            "t\"\" w l lt 1,"
            "\"run1/prrun1.txt\" every :::0::0 u 1:($6) t\"Observed prevalence \" w l lt 2");
  // gnuplot 5 rejects a bare line type after "w l".
  for (const char* bad : {"w l 0", "w l 1", "w l 2"}) EXPECT_EQ(count(t, bad), 0) << bad;
}

TEST(GnuplotCommands, ExpectancyAndHStepPictures) {
  const std::string t =
      commands(testing_report::two_state_settings(), testing_report::no_covariates());
  // After the age the table has two columns per pair of states: e11 at 2, e12 at 4, e21 at 6 and
  // e22 at 8.
  EXPECT_EQ(between(t, "\nset out \"run1/exprun121.png\" \n", "\nset out"),
            "\nset out \"run1/exprun121.png\" \nset ter png small\nset size 0.65,0.65\n"
            "plot [70:100] \"run1/errun1.txt\" every :::0::0 u 1:6 t \"e21\" w l"
            " ,\"run1/errun1.txt\" every :::0::0 u 1:8 t \"e22\" w l");
  // Column 1 is the combination, column 3 the age, and the nine probabilities follow row by row
  // from column 4. So prev(2,3) divides $6 by the live states $4 and $5. Rows of other
  // combinations get 1/0 as x, which gnuplot takes as undefined and does not draw.
  EXPECT_EQ(between(t, "\nset out \"run1/prun121.png\" \n", "p1="),
            "\nset out \"run1/prun121.png\" \nset xlabel \"Age\" \nset ylabel \"Probability\" \n"
            "set ter png small\nset size 0.65,0.65\nunset log y\n"
            "plot [70:100] \"run1/pijrrun1.txt\" u ($1==1 ? ($3):1/0):($6/($4+$5)) "
            "t\"prev(2,3)\" w l,\"run1/pijrrun1.txt\" u ($1==1 ? ($3):1/0):($12/($10+$11)) "
            "t\"prev(3,3)\" w l\n");
}

TEST(GnuplotCommands, TheDirectoryIsQuotedSoGnuplotRunsNothingFromIt) {
  struct Case {
    const char* dir;
    const char* line;
  };
  // In a single-quoted gnuplot string backslashes and backquotes are plain characters and a single
  // quote is doubled; within double quotes the backquotes would run a command. A line break would
  // split the command, so that directory gets a comment line instead.
  const Case kCases[] = {
      {"/home/ana/survey", "cd '/home/ana/survey' \n"},
      {"/home/ana/it's \"here\"", "cd '/home/ana/it''s \"here\"' \n"},
      {"/tmp/a`touch x`b/c\\d", "cd '/tmp/a`touch x`b/c\\d' \n"},
      {"/tmp/two\nlines",
       "# no cd: the directory name holds a line break; gnuplot is started "
       "in it\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dir);
    const std::string t =
        commands(testing_report::two_state_settings(), testing_report::no_covariates(), c.dir);
    EXPECT_EQ(t.substr(0, t.find('\n') + 1), c.line);
  }
  EXPECT_TRUE(gnuplot_safe_name("run1"));
  for (const char* bad : {"a\"b", "a`b", "a\\b", "a\nb"}) EXPECT_FALSE(gnuplot_safe_name(bad));
}

// Writes `rows` lines of `cols` numbers after the age (ages 70, 71, ...),
// as "%f" or, with `pairs`, as "v (sd)" pairs.
void write_table(const std::string& name, int rows, int cols, bool pairs, bool lead = false) {
  std::ofstream f(name);
  f << "# a result table\n";
  for (int r = 0; r < rows; ++r) {
    const double age = 70 + r;
    if (lead) f << "1 0 ";  // combination number and one more column before the age
    f << age;
    for (int c = 1; c <= cols; ++c) {
      // Values run from 0.10 to 0.16 and change from row to row, so the curves are positive and
      // not flat.
      const double v = 0.1 + 0.01 * ((r + c) % 7);
      if (pairs)
        f << " " << v << " (" << v / 10 << ")";
      else
        f << " " << v;
    }
    f << "\n";
  }
}

// gnuplot 5 draws every picture that the report shows from the command file
// of a run with two live states and no covariates.
TEST(GnuplotCommands, GnuplotDrawsEveryPictureTheReportShows) {
  // The shell returns a nonzero status when gnuplot is not installed, and the test is then skipped
  // instead of failed.
  if (std::system("gnuplot --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnuplot";
  const testsupport::ScopedTempCwd scratch("movra-gp");
  ASSERT_TRUE(scratch.ok());
  const std::string dir = scratch.path();
  ASSERT_EQ(mkdir("run1", 0755), 0);
  FileNames names;
  ASSERT_EQ(split_names("run1.par", dir, &names), SplitStatus::kOk);
  const Settings s = testing_report::two_state_settings();
  const CovTables cov = testing_report::no_covariates();
  const int nl = s.nlstate, w = s.nstates();
  // 31 rows give the ages 70 to 100, the range of the plot commands. The column counts must cover
  // what those commands read, such as $12 in the last table: three leading columns and 3 * 3
  // probabilities.
  write_table("run1/vplrrun1.txt", 31, nl, true);
  write_table("run1/prrun1.txt", 31, 4 * nl, false);
  write_table("run1/trrun1.txt", 31, nl + 1, true);
  write_table("run1/errun1.txt", 31, 2 * nl * nl, false);
  write_table("run1/pijrrun1.txt", 31, w * w, false, true);
  {
    // Both files must be closed before gnuplot and the page check open them, as buffered text may
    // not have reached the disk yet.
    File gp(names.optionfilegnuplot, "w");
    write_gnuplot_header(gp, names.optionfilegnuplot);
    const nr::Vector p = numbered_parameters(8);
    nr::Vector q = nr::vector(1, 8);
    // Odd entries are constants, even ones age slopes. For transition 12 the exponent is -5.9 +
    // 0.05 * 70 = -2.4 at age 70 and -0.9 at age 100, where the numbered values would already give
    // 14.1 at age 70.
    for (int i = 1; i <= 8; ++i) q[i] = (i % 2 == 1) ? -6 + p[i] : 0.05;  // small probabilities
    printinggnuplot(gp, names, s, cov, dir, q);
    ASSERT_TRUE(gp.close());
    File htm(names.optionfilehtm, "w");
    printinghtml(htm, names, s, cov);
    ASSERT_TRUE(htm.close());
  }
  const int rc = std::system("gnuplot run1.gp >gnuplot.out 2>&1");
  std::ifstream log("gnuplot.out");
  const std::string messages((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << messages;
  std::ifstream page(names.optionfilehtm);
  const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  const std::regex img("<img src=\"([^\"]*)\">");
  std::set<std::string> pictures;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), img); it != std::sregex_iterator();
       ++it)
    pictures.insert((*it)[1]);
  // Two probability pictures, one of stable prevalence, two of expectancies by state, one of
  // totals and two with confidence limits make 8 distinct files.
  EXPECT_EQ(pictures.size(), 8u);
  for (const std::string& pic : pictures) {
    SCOPED_TRACE(pic);
    std::ifstream f(pic, std::ios::binary);
    // The buffer starts as zeros, so a missing or short file fails the comparison with the 8-byte
    // PNG signature.
    char magic[8] = {};
    f.read(magic, 8);
    EXPECT_EQ(std::string(magic, 8), "\x89PNG\r\n\x1a\n");
  }
}

// The golden run's pages and command file: every picture a page shows is
// one the commands draw (the end of a run checks exactly those), and the
// commands draw the "p" pictures of the last state that no page shows.
TEST(Pictures, TheGoldenPagesShowPicturesTheCommandsDraw) {
  const std::string expected = std::string(MOVRA_FIXTURES) + "/golden/expected/";
  auto read = [](const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::vector<std::string> drawn = drawn_pictures(read(expected + "golden.gp"));
  std::vector<std::string> shown = page_pictures(read(expected + "golden.htm"));
  const std::vector<std::string> cov = page_pictures(read(expected + "golden-cov.htm"));
  // A file that cannot be opened reads as empty text, so these counts also keep the loop below
  // from passing on nothing.
  EXPECT_EQ(shown.size(), 20u);
  EXPECT_EQ(cov.size(), 12u);
  shown.insert(shown.end(), cov.begin(), cov.end());
  const std::set<std::string> drawn_set(drawn.begin(), drawn.end());
  EXPECT_EQ(drawn_set.size(), drawn.size()) << "each once";
  for (const std::string& pic : shown) EXPECT_TRUE(drawn_set.count(pic)) << pic;
  EXPECT_TRUE(drawn_set.count("golden/pgolden21.png"));
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "golden/pgolden21.png"), shown.end());
}

// The entities of the escaped names are decoded, and a commented picture
// is not drawn.
TEST(Pictures, NamesAreDecodedAndCommentedPicturesAreNotDrawn) {
  EXPECT_EQ(page_pictures(
                "<img src=\"a&amp;b.png\"> x <img src=\"c&#39;d.png\"><img src=\"a&amp;b.png\">"),
            (std::vector<std::string>{"a&b.png", "c'd.png"}));
  // A semicolon within quotes does not end a command, and a # hides the rest of its line, so d.png
  // is set but never plotted. Single quotes and splot count too, and the lone quote in the last
  // comment opens no string.
  EXPECT_EQ(drawn_pictures("set out \"a;b.png\";plot 1\n# set out \"c.png\";replot\n"
                           "set out \"d.png\" # plot\nset out 'e.png'\nsplot x # \"\n"),
            (std::vector<std::string>{"a;b.png", "e.png"}));
}

}  // namespace
}  // namespace movra
