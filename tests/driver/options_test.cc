/*
 * Checks how command-line words become run options, and the exact text given when they cannot. The
 * command-line tests send word lists through parse, which builds an argument vector as a C main
 * receives it, and then compare the resulting action, options or error. The fix-file tests hand
 * their text straight to parse_fix_lines, so they need no file on disk. The state-name tests pass
 * the numbers of live and death states to resolve_state_names and read what was printed from a
 * memory sink. The tests share no state, so they can run in any order.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "../support/mem_sink.h"

namespace movra {
namespace {

using Action = CommandLine::Action;

// Parses `args` as the arguments after the program's name.
CommandLine parse(std::initializer_list<const char*> args) {
  // The program's name takes slot 0, as in a real argument vector, so the words under test begin
  // at index 1.
  std::vector<std::string> words = {"movra"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once words is complete: adding a word later could reallocate the
  // vector and leave them dangling. The strings die when this function returns, so nothing the
  // tests read from the result may point into them.
  for (std::string& w : words) argv.push_back(w.data());
  // The vector ends in a null pointer, as C guarantees for main, but the count leaves it out:
  // {"-j", "4", "run1.par"} gives a count of 4 and 5 entries.
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(words.size()), argv.data());
}

// Turns a list into one string so that a whole list is compared in a single expectation; an empty
// list gives "", which is what the rows without --states expect.
std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
  return s;
}

TEST(CommandLine, EachOptionSetsItsFieldInEveryForm) {
  struct Case {
    // The array behind each list lives as long as kCases only because the list is initialised in
    // place there. A Case copied to somewhere that outlives the table would refer to a dead array.
    std::initializer_list<const char*> args;
    const char* file;  // nullptr: no file argument
    int threads;
    bool batch, graphs;
    const char* states;
  };
  // A thread count of 0 stands for no -j at all: the accepted range is 1 to 1024, so 0 cannot come
  // from the user. The rows with 1 and 1024 are the two ends of that range.
  const Case kCases[] = {
      {{}, nullptr, 0, false, true, ""},
      {{"run1.par"}, "run1.par", 0, false, true, ""},
      {{"-j", "4", "run1.par"}, "run1.par", 4, false, true, ""},
      {{"-j4", "run1.par"}, "run1.par", 4, false, true, ""},
      {{"--threads", "1", "run1.par"}, "run1.par", 1, false, true, ""},
      {{"--threads=1024", "run1.par"}, "run1.par", 1024, false, true, ""},
      {{"--thr=3", "run1.par"}, "run1.par", 3, false, true, ""},             // unique abbreviation
      {{"-j", "2", "-j", "5", "run1.par"}, "run1.par", 5, false, true, ""},  // the last wins
      {{"--batch", "run1.par"}, "run1.par", 0, true, true, ""},
      {{"--no-graphs"}, nullptr, 0, false, false, ""},
      {{"--states", "healthy,disabled,dead"}, nullptr, 0, false, true, "healthy,disabled,dead"},
      {{"--states=a b,c"}, nullptr, 0, false, true, "a b,c"},
      // Options after the file, and the file between options.
      {{"run1.par", "--batch", "-j", "2"}, "run1.par", 2, true, true, ""},
      {{"--no-graphs", "run1.par", "--states", "x,y,z"}, "run1.par", 0, false, false, "x,y,z"},
      // "--" ends the options: a file beginning with '-', or named like one.
      {{"--", "-x.par"}, "-x.par", 0, false, true, ""},
      {{"--batch", "--", "--help"}, "--help", 0, true, true, ""},
      {{"-"}, "-", 0, false, true, ""},
      {{""}, "", 0, false, true, ""},
  };
  for (const Case& c : kCases) {
    std::string trace;
    // The brackets make an empty argument visible: the row {""} is traced as "[] ", the row {} as
    // nothing. The loop also copes with that empty row, where reading the first argument would not
    // be valid.
    for (const char* a : c.args) trace += std::string("[") + a + "] ";
    SCOPED_TRACE(trace);
    const CommandLine cl = parse(c.args);
    // A wrong action makes the options meaningless, so this ends the test, later rows included,
    // and prints the parser's message.
    ASSERT_EQ(cl.action, Action::kRun) << cl.error;
    const RunOptions& o = cl.options;
    // An empty file name is still a file argument: {""} must give a value that is present and
    // empty, while {} must give none.
    EXPECT_EQ(o.parameter_file.has_value(), c.file != nullptr);
    // The second condition keeps a missing value from being dereferenced after the expectation
    // above has already failed.
    if (c.file != nullptr && o.parameter_file) {
      EXPECT_EQ(*o.parameter_file, c.file);
    }
    EXPECT_EQ(o.threads, c.threads);
    EXPECT_EQ(o.batch, c.batch);
    EXPECT_EQ(o.graphs, c.graphs);
    EXPECT_EQ(joined(o.state_names), c.states);
  }
}

// Words are taken from left to right and the first help or version request decides: "--version"
// before "-h" shows the version, and so does the V in the cluster "-Vh". A file or a valid option
// ahead of the request does not prevent it.
TEST(CommandLine, HelpAndVersionActWhereTheyStand) {
  struct Case {
    std::initializer_list<const char*> args;
    Action action;
  };
  const Case kCases[] = {
      {{"-h"}, Action::kShowHelp},
      {{"--help"}, Action::kShowHelp},
      {{"run1.par", "--he"}, Action::kShowHelp},
      {{"-h", "--no-such-option", "a", "b"}, Action::kShowHelp},  // the rest is not read
      {{"-V"}, Action::kShowVersion},
      {{"--version", "-h"}, Action::kShowVersion},
      {{"-Vh"}, Action::kShowVersion},
      {{"-j", "2", "-V"}, Action::kShowVersion},
  };
  for (const Case& c : kCases) {
    // Reading the first argument requires a row with at least one, which holds for this table; a
    // row without arguments would need the longer trace used above.
    SCOPED_TRACE(*c.args.begin());
    const CommandLine cl = parse(c.args);
    EXPECT_EQ(cl.action, c.action) << cl.error;
  }
}

// The messages are compared whole, so a change of wording in the parser has to be made here too.
TEST(CommandLine, EachFaultIsOneLineNamingIt) {
  struct Case {
    std::initializer_list<const char*> args;
    const char* error;
  };
  // A bad value is reported under the long name even after "-j", but a missing value under the
  // spelling used. Control characters are shown escaped, which keeps a message on one line. The
  // rule that --batch needs a file can be judged only after the last word, since "--batch
  // run1.par" is valid. The --fix-file row relies on its path not existing.
  const Case kCases[] = {
      {{"--frobnicate", "run1.par"}, "unknown option '--frobnicate'"},
      {{"--frob=1"}, "unknown option '--frob'"},
      {{"--par\na12=1"}, "unknown option '--par\\na12'"},
      {{"--fix", "a12=\x1b[2J"}, "option '--fix': in 'a12=\\x1b[2J', '\\x1b[2J' is not a number"},
      {{"-x"}, "unknown option '-x' (a file name that begins with '-' goes after '--')"},
      {{"-x.par"},
       "unknown option '-x' in '-x.par' (a file name that begins with '-' goes after '--')"},
      {{"-j"}, "option '-j' needs a value"},
      {{"run1.par", "--threads"}, "option '--threads' needs a value"},
      {{"--states"}, "option '--states' needs a value"},
      {{"--states="}, "option '--states' needs a value"},
      {{"-j", "x"}, "option '--threads': 'x' is not a whole number from 1 to 1024"},
      {{"-j", "0"}, "option '--threads': '0' is not a whole number from 1 to 1024"},
      {{"-j", "-3"}, "option '--threads': '-3' is not a whole number from 1 to 1024"},
      {{"-j", "1025"}, "option '--threads': '1025' is not a whole number from 1 to 1024"},
      {{"--threads=4x"}, "option '--threads': '4x' is not a whole number from 1 to 1024"},
      {{"-j", ""}, "option '--threads': '' is not a whole number from 1 to 1024"},
      {{"--batch=yes", "run1.par"}, "option '--batch' takes no value"},
      {{"--no-graphs=1"}, "option '--no-graphs' takes no value"},
      {{"--help=1"}, "option '--help' takes no value"},
      {{"--states", "a,,c"}, "option '--states': empty state name in 'a,,c'"},
      {{"--states", "a,b,"}, "option '--states': empty state name in 'a,b,'"},
      {{"--states", "a,b,a"}, "option '--states': state name 'a' given twice in 'a,b,a'"},
      {{"a.par", "b.par"},
       "a second file argument 'b.par' after 'a.par': a run reads one "
       "parameter file"},
      {{"a.par", "--", "-b.par"},
       "a second file argument '-b.par' after 'a.par': a run reads "
       "one parameter file"},
      {{"--batch"}, "option '--batch' needs a PARAMFILE: nothing is asked at the console"},
      {{"--batch", "--"}, "option '--batch' needs a PARAMFILE: nothing is asked at the console"},
      {{"--fix"}, "option '--fix' needs a value"},
      {{"--fix", "c32"}, "option '--fix': 'c32' is not LABEL=VALUE (--fix c32=0)"},
      {{"--fix", "=0"}, "option '--fix': '=0' is not LABEL=VALUE (--fix c32=0)"},
      {{"--fix", "c32="}, "option '--fix': in 'c32=', '' is not a number"},
      {{"--fix", "c32=0x"}, "option '--fix': in 'c32=0x', '0x' is not a number"},
      {{"--fix", "c32= 1"}, "option '--fix': in 'c32= 1', ' 1' is not a number"},
      {{"--fix", "c32=nan"}, "option '--fix': in 'c32=nan', 'nan' is not a number"},
      {{"--equal", "c12,,c13"}, "option '--equal': empty label in 'c12,,c13' (--equal c12,c13)"},
      {{"--equal="}, "option '--equal': empty label in '' (--equal c12,c13)"},
      {{"--fix-file", "/no/such/dir/fixes.txt"},
       "option '--fix-file': /no/such/dir/fixes.txt: No such file or directory"},
      {{"--draws", "0"}, "option '--draws': '0' is not a whole number from 1 to 100000"},
      {{"--draws", "100001"}, "option '--draws': '100001' is not a whole number from 1 to 100000"},
      {{"--draws=1e3"}, "option '--draws': '1e3' is not a whole number from 1 to 100000"},
      {{"--draws", ""}, "option '--draws': '' is not a whole number from 1 to 100000"},
      {{"--seed", "-1"},
       "option '--seed': '-1' is not a whole number from 0 to 18446744073709551615"},
      {{"--seed", "18446744073709551616"},
       "option '--seed': '18446744073709551616' is not a whole number from 0 to "
       "18446744073709551615"},
      {{"--report-ages", "60,,70"}, "option '--report-ages': '' is not a whole age from 0 to 150"},
      {{"--report-ages", "65.5"}, "option '--report-ages': '65.5' is not a whole age from 0 to 150"},
      {{"--report-ages=151"}, "option '--report-ages': '151' is not a whole age from 0 to 150"},
      {{"--report-ages", "-1"}, "option '--report-ages': '-1' is not a whole age from 0 to 150"},
      {{"--report-ages", "60,70,"}, "option '--report-ages': '' is not a whole age from 0 to 150"},
      {{"--report-ages", "60,70,60"}, "option '--report-ages': age 60 is given twice"},
  };
  for (const Case& c : kCases) {
    std::string trace;
    for (const char* a : c.args) trace += std::string("[") + a + "] ";
    SCOPED_TRACE(trace);
    const CommandLine cl = parse(c.args);
    // Neither check ends the test, so one run shows the outcome of each row.
    EXPECT_EQ(cl.action, Action::kError);
    EXPECT_EQ(cl.error, c.error);
  }
}

TEST(CommandLine, DrawsAndSeedAreReadWhole) {
  struct Case {
    std::initializer_list<const char*> args;
    int draws;
    // The type must hold 64 unsigned bits: the largest seed tested is 2^64 - 1, which a signed or
    // narrower field would change.
    std::uint64_t seed;
  };
  // Without options draws is 0, below the smallest accepted value of 1, so it marks the option as
  // absent. The seed has no such mark: its default is 1, and 0 is a valid seed.
  const Case kCases[] = {
      {{"run1.par"}, 0, 1},
      {{"--draws", "1000", "run1.par"}, 1000, 1},
      {{"--draws=100000", "--seed", "0"}, 100000, 0},
      {{"--seed=18446744073709551615", "--draws", "1"}, 1, 18446744073709551615ULL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(*c.args.begin());
    const CommandLine cl = parse(c.args);
    ASSERT_EQ(cl.action, Action::kRun) << cl.error;
    EXPECT_EQ(cl.options.draws, c.draws);
    EXPECT_EQ(cl.options.seed, c.seed);
  }
}

// The key-result ages keep their order; the default is 50, 65, 80.
TEST(CommandLine, ReportAgesAreReadInTheirOrder) {
  struct Case {
    std::initializer_list<const char*> args;
    std::vector<int> ages;
  };
  // Ages given replace the default list instead of adding to it, and they are not sorted:
  // "80,0,150" stays 80, 0, 150. Its last two values are the ends of the accepted range.
  const Case kCases[] = {
      {{"run1.par"}, {50, 65, 80}},
      {{"--report-ages", "60,70", "run1.par"}, {60, 70}},
      {{"--report-ages=80,0,150"}, {80, 0, 150}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(*c.args.begin());
    const CommandLine cl = parse(c.args);
    ASSERT_EQ(cl.action, Action::kRun) << cl.error;
    EXPECT_EQ(cl.options.report_ages, c.ages);
  }
}

// --fix and --equal accumulate in their order; the labels are not checked
// here (the parser does not know the model).
TEST(CommandLine, FixesAndGroupsAccumulateInTheirOrder) {
  // The two options are interleaved to show that each list keeps its own order. In
  // "--fix=a21=-1.5e1" the first '=' ends the option's name and the next one ends the label,
  // leaving -1.5e1, which is -15.
  const CommandLine cl = parse({"--fix", "c32=0", "--equal", "c12,c13", "--fix=a21=-1.5e1",
                                "--equal=b12,b13,zz9", "--fix", "q=+2", "run1.par"});
  ASSERT_EQ(cl.action, Action::kRun) << cl.error;
  const ParameterRequests& r = cl.options.parameters;
  // The size is asserted because indexing past the end of a shorter list would be undefined
  // behaviour, not a test failure.
  ASSERT_EQ(r.fixed.size(), 3u);
  // The extra parentheses are needed: without them the preprocessor would split the macro's
  // arguments at the comma inside the template's angle brackets.
  EXPECT_EQ(r.fixed[0], (std::pair<std::string, double>("c32", 0.0)));
  EXPECT_EQ(r.fixed[1], (std::pair<std::string, double>("a21", -15.0)));
  EXPECT_EQ(r.fixed[2], (std::pair<std::string, double>("q", 2.0)));
  ASSERT_EQ(r.equal.size(), 2u);
  EXPECT_EQ(joined(r.equal[0]), "c12,c13");
  EXPECT_EQ(joined(r.equal[1]), "b12,b13,zz9");
  EXPECT_TRUE(parse({"run1.par"}).options.parameters.empty());
}

TEST(FixFile, ReadsBothFormsSkippingCommentsAndBlankLines) {
  // The list starts with one entry so that the test can tell appending from replacing: three fixes
  // are read, and the size must become 4.
  std::vector<std::pair<std::string, double>> fixed = {{"a12", 1.0}};
  std::string err;
  ASSERT_TRUE(
      parse_fix_lines("# fixes of the V1 run\n\nc32=0\n  c21 -0.5   # no event\n"
                      "b23 = 1e-3\r\n\t\n",
                      "fixes.txt", &fixed, &err))
      << err;
  ASSERT_EQ(fixed.size(), 4u);  // appended
  EXPECT_EQ(fixed[1], (std::pair<std::string, double>("c32", 0.0)));
  EXPECT_EQ(fixed[2], (std::pair<std::string, double>("c21", -0.5)));
  EXPECT_EQ(fixed[3], (std::pair<std::string, double>("b23", 1e-3)));
}

TEST(FixFile, ABomAndALastLineWithoutItsEndAreRead) {
  std::vector<std::pair<std::string, double>> fixed;
  std::string err;
  // The literal is split after the byte order mark because a hexadecimal escape takes in every hex
  // digit that follows, and the 'c' of c32 is one.
  ASSERT_TRUE(
      parse_fix_lines("\xEF\xBB\xBF"
                      "c32=0\r\nc21 -20",
                      "f.txt", &fixed, &err))
      << err;
  ASSERT_EQ(fixed.size(), 2u);
  EXPECT_EQ(fixed[0].first, "c32");  // not "\xEF\xBB\xBF" "c32"
  EXPECT_EQ(fixed[1], (std::pair<std::string, double>("c21", -20.0)));
}

TEST(FixFile, EachFaultNamesTheFileAndTheLine) {
  struct Case {
    // This is a std::string, not a C string, so that a row can carry a NUL byte within its text.
    std::string text;
    const char* err;
  };
  const Case kCases[] = {
      {std::string("c32=0\nc21=\0-1\n", 14), "f.txt:2: expected text, found a NUL byte"},
      {"c32=nan\n", "f.txt:1: the value of c32, 'nan', is not a number"},
      {"c32=-inf\n", "f.txt:1: the value of c32, '-inf', is not a number"},
      {"c32=1e309\n", "f.txt:1: the value of c32, '1e309', is not a number"},
      {"c32=0\nc21\n", "f.txt:2: expected LABEL=VALUE or LABEL VALUE, found 'c21' alone"},
      {"c32=0 1\n", "f.txt:1: expected LABEL=VALUE or LABEL VALUE, found '1' after '0'"},
      {"\n\n= 3\n", "f.txt:3: '=' without a label"},
      {"c32 zero\n", "f.txt:1: the value of c32, 'zero', is not a number"},
      {"# ok\nc32=1,5\n", "f.txt:2: the value of c32, '1,5', is not a number"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Both outputs are new for each row, so an error left by one row cannot satisfy the next.
    std::vector<std::pair<std::string, double>> fixed;
    std::string err;
    EXPECT_FALSE(parse_fix_lines(c.text, "f.txt", &fixed, &err));
    EXPECT_EQ(err, c.err);
  }
}

TEST(CommandLine, QuietIsOffUnlessAsked) {
  EXPECT_FALSE(parse({"run1.par"}).options.quiet);
  EXPECT_TRUE(parse({"-q", "run1.par"}).options.quiet);
  EXPECT_TRUE(parse({"run1.par", "--quiet"}).options.quiet);
  EXPECT_EQ(parse({"--quiet=1"}).action, Action::kError);
}

// Zero replicates are accepted, unlike --draws, whose range begins at 1. The word "-1" after
// either option is taken as its value and refused by the range, not read as another option.
TEST(CommandLine, GofReplicatesAndSeedTakeWholeNumbersInRange) {
  EXPECT_EQ(parse({"run1.par"}).options.gof_replicates, 200);
  EXPECT_EQ(parse({"run1.par"}).options.seed, 1u);
  EXPECT_EQ(parse({"--gof-replicates", "0", "run1.par"}).options.gof_replicates, 0);
  EXPECT_EQ(parse({"--gof-replicates=100000"}).options.gof_replicates, 100000);
  EXPECT_EQ(parse({"--seed", "18446744073709551615"}).options.seed, 18446744073709551615u);
  for (const char* bad : {"-1", "100001", "2.5", "", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse({"--gof-replicates", bad}).error,
              std::string("option '--gof-replicates': '") + bad +
                  "' is not a whole number from 0 to 100000");
  }
  for (const char* bad : {"-1", "18446744073709551616", "1e3", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse({"--seed", bad}).error,
              std::string("option '--seed': '") + bad +
                  "' is not a whole number from 0 to 18446744073709551615");
  }
}

TEST(CommandLine, OptimizerIsPowellUnlessBfgsIsAsked) {
  EXPECT_EQ(parse({"run1.par"}).options.optimizer, Optimizer::kPowell);
  EXPECT_EQ(parse({"--optimizer", "bfgs", "run1.par"}).options.optimizer, Optimizer::kBfgs);
  // When the option is repeated the last value wins, so powell can undo an earlier bfgs.
  EXPECT_EQ(parse({"--optimizer=bfgs", "--optimizer=powell"}).options.optimizer,
            Optimizer::kPowell);
  EXPECT_EQ(parse({"--optim=bfgs"}).options.optimizer, Optimizer::kBfgs);
  // The method's name is matched with its case: "BFGS" is refused although "bfgs" is accepted.
  const CommandLine wrong = parse({"--optimizer", "BFGS"});
  EXPECT_EQ(wrong.action, Action::kError);
  EXPECT_EQ(wrong.error, "option '--optimizer': 'BFGS' is neither 'powell' nor 'bfgs'");
  EXPECT_EQ(parse({"--optimizer"}).error, "option '--optimizer' needs a value");
  EXPECT_NE(help_text().find("--optimizer M"), std::string::npos);
}

TEST(CommandLine, HelpNamesEveryOptionTheStatusesAndTheFormats) {
  const std::string help = help_text();
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the help begins with the usage line.
  EXPECT_EQ(help.rfind(usage_line(), 0), 0u);
  EXPECT_EQ(usage_line(), "Usage: movra [OPTIONS] [PARAMFILE]\n");
  // The statuses are looked for with the line break and indent before them, so that a digit
  // elsewhere in the help does not count. The loop after this one measures each line without its
  // line break and allows at most 79 characters.
  for (const char* s :
       {"-h, --help", "-V, --version", "-j, --threads N", "-q, --quiet", "--batch", "--no-graphs",
        "--states NAMES", "--allow-unidentified", "--fix LABEL=VALUE", "--fix-file FILE",
        "--equal L1,L2[,...]", "--draws N", "--seed S", "--report-ages A,B,...", "(movra -- -x.par)", "Exit statuses:\n  0 ",
        "\n  1 ", "\n  2 ", "docs/formats.md"})
    EXPECT_NE(help.find(s), std::string::npos) << s;
  // Lines fit a terminal of 80 columns.
  for (std::size_t from = 0, nl; (nl = help.find('\n', from)) != std::string::npos; from = nl + 1)
    EXPECT_LT(nl - from, 80u) << help.substr(from, nl - from);
}

TEST(CommandLine, VersionIsTheProjectsWithTheCompilerAndTheBuildType) {
  const std::string v = version_text();
  // The macro has to expand to something that can be appended to a std::string, such as a string
  // literal. The text is matched as a prefix because what follows "Compiler: " depends on the
  // build.
  EXPECT_EQ(v.rfind(std::string("movra ") + MOVRA_TEST_PROJECT_VERSION + "\nCompiler: ", 0), 0u)
      << v;
  EXPECT_NE(v.find("\nBuild type: "), std::string::npos) << v;
}

TEST(StateNames, DefaultNamesAreTheNumbersOfTheStates) {
  testsupport::MemSink mem;
  RunOptions o;
  // Three live and two death states make five names, written into the options passed in; the names
  // chosen by default are not announced on the console.
  EXPECT_TRUE(resolve_state_names(o, 3, 2, mem.sink()).is_ok());
  EXPECT_EQ(joined(o.state_names), "1,2,3,4,5");
  EXPECT_EQ(mem.console(), "");
}

TEST(StateNames, TheCountMustBeThatOfTheLiveAndDeathStates) {
  struct Case {
    const char* names;
    bool ok;
  };
  const Case kCases[] = {
      {"healthy,disabled,dead", true}, {"healthy,dead", false}, {"a,b,c,d", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.names);
    const CommandLine cl = parse({"--states", c.names});
    ASSERT_EQ(cl.action, Action::kRun);
    // A copy is needed because resolve_state_names may fill in the names of the options it is
    // given, and cl is const.
    RunOptions o = cl.options;
    testsupport::MemSink mem;
    const Status st = resolve_state_names(o, 2, 1, mem.sink());
    EXPECT_EQ(joined(o.state_names), c.names);  // never changed
    if (c.ok) {
      EXPECT_TRUE(st.is_ok());
      EXPECT_EQ(mem.console(), "");
      // An accepted list ends here; the checks below describe the refusal only.
      continue;
    }
    EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
    // The message is built from the row, so the count follows the names: 2 for "healthy,dead" and
    // 4 for "a,b,c,d", against the 2 + 1 = 3 states of the model.
    const std::string msg = std::string("--states ") + c.names + ": " +
                            std::to_string(o.state_names.size()) +
                            " names given, but the model has 3 states (nlstate=2 live, ndeath=1 "
                            "death): give 3 names, the live states first\n";
    // The refusal must reach the console and the log with the same text.
    EXPECT_EQ(mem.console(), msg);
    EXPECT_EQ(mem.log(), msg);
  }
}

}  // namespace
}  // namespace movra
