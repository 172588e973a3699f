/*
 * Turns the command line of a run into a CommandLine and holds the texts that go with it: usage,
 * help, version and the record of the options in effect. parse_command_line walks the arguments
 * with getopt_long and passes option values to small parsers, which check the whole value and
 * return the reason for a refusal; failure turns that reason into the result. What depends on
 * several options is checked after the scan. The number of state names can be checked only once
 * the model's size is known, so resolve_state_names is a separate, later step.
 */
#include "driver/options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "base/input_files.h"
#include "base/textio.h"
#include "config/run_labels.h"

// MOVRA_VERSION (CMake's project version), MOVRA_COMPILER and
// MOVRA_BUILD_TYPE come from the build (src/driver/CMakeLists.txt).

namespace movra {
namespace {

// The codes of the options that have no short form.
enum : int {
  // Starting at 256 keeps these codes clear of the values of a char: the short letters, the code 1
  // of a file argument, and the ':' and '?' that getopt_long returns for faults.
  kBatch = 256,
  kNoGraphs,
  kStates,
  kAllowUnidentified,
  kOptimizer,
  kFix,
  kFixFile,
  kEqual,
  kForbid,
  kDraws,
  kGofReplicates,
  kSeed,
  kReportAges,
  kBootstrap,
  kStrata,
  kPart
};

// The leading '-' makes getopt_long return each file argument in place
// (code 1) instead of moving the options first, whatever POSIXLY_CORRECT
// says; the ':' after it makes it return ':' for a missing value and keeps
// it silent, so that every message is ours.
constexpr char kShortOptions[] = "-:hVj:q";
// The last field of a row is what getopt_long returns, and so the case label in
// parse_command_line; the null before it is what makes it return the code rather than store it. An
// option with a short letter uses that letter, so "--quiet" and "-q" share a case. The row of
// nulls must stay last: it ends the table both for getopt_long and for long_name.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"threads", required_argument, nullptr, 'j'},
    {"batch", no_argument, nullptr, kBatch},
    {"quiet", no_argument, nullptr, 'q'},
    {"no-graphs", no_argument, nullptr, kNoGraphs},
    {"states", required_argument, nullptr, kStates},
    {"allow-unidentified", no_argument, nullptr, kAllowUnidentified},
    {"optimizer", required_argument, nullptr, kOptimizer},
    {"fix", required_argument, nullptr, kFix},
    {"fix-file", required_argument, nullptr, kFixFile},
    {"equal", required_argument, nullptr, kEqual},
    {"forbid", required_argument, nullptr, kForbid},
    {"draws", required_argument, nullptr, kDraws},
    {"gof-replicates", required_argument, nullptr, kGofReplicates},
    {"seed", required_argument, nullptr, kSeed},
    {"report-ages", required_argument, nullptr, kReportAges},
    {"bootstrap", required_argument, nullptr, kBootstrap},
    {"strata", required_argument, nullptr, kStrata},
    {"part", required_argument, nullptr, kPart},
    {nullptr, 0, nullptr, 0},
};

// The long name of the option with code `code`, with its dashes; empty for
// a code that is no option.
std::string long_name(int code) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (o->val == code) return std::string("--") + o->name;
  // parse_command_line uses this empty result to tell a known option with a fault from an unknown
  // one.
  return "";
}

// The option as the user wrote it in `arg`: "--name" without its "=value",
// else the short form of `code`.
std::string as_written(const char* arg, int code) {
  // The user's own spelling is kept, including an abbreviation that getopt_long accepts: "--dra=5"
  // is quoted as "--dra".
  if (std::strncmp(arg, "--", 2) == 0) {
    const char* eq = std::strchr(arg, '=');
    return eq == nullptr ? std::string(arg) : std::string(arg, eq);
  }
  // Reached for short options only, whose codes are characters. In a cluster such as "-qj" this
  // names the one option concerned, "-j", and not the whole word.
  return std::string("-") + static_cast<char>(code);
}

// Starts from a fresh CommandLine, so the options read before the fault are dropped and the caller
// sees just the error.
CommandLine failure(const std::string& error) {
  CommandLine c;
  c.action = CommandLine::Action::kError;
  // The message quotes the arguments as given; a control character in one
  // (a line feed, an escape sequence) is shown as \n or \xNN, so that the
  // message stays one line and cannot act on the terminal.
  for (const char ch : error) {
    // Without the cast, the bytes of a UTF-8 letter would be negative where char is signed, fall
    // below 0x20 and be escaped. As unsigned values they are 0x80 or more and pass through
    // unchanged.
    const auto u = static_cast<unsigned char>(ch);
    if (u == '\n')
      c.error += "\\n";
    else if (u < 0x20 || u == 0x7f)
      c.error += spf("\\x%02x", u);
    else
      c.error += ch;
  }
  return c;
}

// Reads the value of --threads: a whole number 1..kMaxThreadsOption.
bool parse_threads(const char* text, int* n) {
  // from_chars takes no leading blank and no '+', and reports a number too large for an int as an
  // error. "4x" stops at the x, so ptr differs from end and the value is refused.
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, *n);
  return ec == std::errc() && ptr == end && *n >= 1 && *n <= kMaxThreadsOption;
}

// Reads a whole number, the whole of `text`, into *n.
template <typename T>
bool parse_whole(const char* text, T* n) {
  // T sets the range: a number that does not fit is an error rather than wrapped, and for an
  // unsigned T a minus sign is refused. On failure *n keeps its old value, and callers add their
  // own limits.
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, *n);
  return ec == std::errc() && ptr == end && ptr != text;
}

// Reads the value of --report-ages: whole ages from 0 to kMaxReportAge,
// comma-separated, none twice; fails with the reason in `err`.
bool parse_report_ages(const std::string& text, std::vector<int>* ages, std::string* err) {
  // The list given replaces the default ages, and those of an earlier --report-ages.
  ages->clear();
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos
                                                                          : comma - from);
    // An empty item fails in parse_whole, so "50,,65" and "50,65," are refused without a test of
    // their own.
    int a = 0;
    if (!parse_whole(item.c_str(), &a) || a < 0 || a > kMaxReportAge) {
      *err = "option '--report-ages': '" + item + "' is not a whole age from 0 to " +
             std::to_string(kMaxReportAge);
      return false;
    }
    // Numbers are compared and not their text, so "50,050" is a repeated age. The list is left in
    // the order given.
    for (const int b : *ages)
      if (b == a) {
        *err = "option '--report-ages': age " + item + " is given twice";
        return false;
      }
    ages->push_back(a);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// Splits the value of --states at its commas; fails on an empty name or a
// name given twice, with the reason in `err`.
bool parse_state_names(const std::string& text, std::vector<std::string>* names, std::string* err) {
  // Without this test an empty value would be reported below as an empty state name.
  if (text.empty()) {
    *err = "option '--states' needs a value";
    return false;
  }
  // The set serves only to find repeats. The names themselves go into the vector, whose order
  // matters: live states first, then death states.
  std::set<std::string> seen;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string name = text.substr(from, comma == std::string::npos ? comma : comma - from);
    if (name.empty()) {
      *err = "option '--states': empty state name in '" + text + "'";
      return false;
    }
    if (!seen.insert(name).second) {
      *err = "option '--states': state name '" + name + "' given twice in '" + text + "'";
      return false;
    }
    // Names are appended, so the caller has to empty the list first. After a failure it holds the
    // names before the faulty one.
    names->push_back(name);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// Reads a parameter value: a finite number, the whole of `text`.
bool parse_value(const std::string& text, double* v) {
  // strtod would skip leading blanks, so they are refused here. Trailing ones need no test: strtod
  // stops before them and the comparison with the end of the text fails.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // Cleared because strtod sets errno when a number is out of range, as for "1e999", but does not
  // reset it on success.
  errno = 0;
  *v = std::strtod(text.c_str(), &end);
  // The finite test is needed besides the others because strtod reads "inf" and "nan" as valid
  // numbers.
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(*v);
}

// Reads "LABEL=VALUE" (the value of --fix); fails with the reason in `err`.
bool parse_fix(const std::string& text, std::vector<std::pair<std::string, double>>* fixed,
               std::string* err) {
  // For "c32=0" the '=' is at 3, giving the label "c32" and the value 0. Only the first '='
  // separates, so "c32=0=1" fails because "0=1" is not a number, and "c32=" fails on its empty
  // value.
  const std::size_t eq = text.find('=');
  double v = 0;
  if (eq == std::string::npos || eq == 0) {
    *err = "option '--fix': '" + text + "' is not LABEL=VALUE (--fix c32=0)";
    return false;
  }
  if (!parse_value(text.substr(eq + 1), &v)) {
    *err = "option '--fix': in '" + text + "', '" + text.substr(eq + 1) + "' is not a number";
    return false;
  }
  // Appended, so repeated --fix options and the lines of a --fix-file collect in one list, in the
  // order of the command line. Whether the label exists or occurs twice is not looked at here.
  fixed->emplace_back(text.substr(0, eq), v);
  return true;
}

// Splits the value of --equal at its commas; fails on an empty label.
bool parse_equal(const std::string& text, std::vector<std::vector<std::string>>* groups,
                 std::string* err) {
  // The group is built apart and added once it is complete, so a faulty value leaves *groups as it
  // was. Each --equal makes a group of its own.
  std::vector<std::string> g;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string label = text.substr(from, comma == std::string::npos ? comma : comma - from);
    if (label.empty()) {
      *err = "option '--equal': empty label in '" + text + "' (--equal c12,c13)";
      return false;
    }
    g.push_back(label);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  groups->push_back(std::move(g));
  return true;
}

// Reads the --fix-file `name`.
bool read_fix_file(const std::string& name, std::vector<std::pair<std::string, double>>* fixed,
                   std::string* err) {
  // A directory, a FIFO or an endless line (/dev/zero) is refused by name.
  if (std::string why; !check_input_file(name, &why)) {
    *err = "option '--fix-file': " + why;
    return false;
  }
  std::ifstream in(name);
  if (!in) {
    *err = "option '--fix-file': cannot open '" + name + "'";
    return false;
  }
  // The file is read whole and parsed as text; an empty one adds no fix and is no error.
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    *err = "option '--fix-file': cannot read '" + name + "'";
    return false;
  }
  return parse_fix_lines(text.str(), name, fixed, err);
}

}  // namespace

// Each line holds one fix, a comment or nothing, and the first faulty line ends the reading with
// false. Fixes from the lines before it are already in *fixed by then, so a caller must not use
// the list after a failure; parse_command_line drops it with the rest of the options.
bool parse_fix_lines(const std::string& text, const std::string& name,
                     std::vector<std::pair<std::string, double>>* fixed, std::string* err) {
  // A byte-order mark, which editors put before the first label, is skipped.
  std::istringstream in(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
  std::string line;
  // Blank and comment lines are counted too, so that the number in a message is the one an editor
  // shows.
  for (int n = 1; std::getline(in, line); ++n) {
    const std::string where = name + ":" + std::to_string(n) + ": ";
    // A NUL would cut the label short in every message that names it.
    if (line.find('\0') != std::string::npos) {
      *err = where + "expected text, found a NUL byte";
      return false;
    }
    // The comment has to go before the search for '=', or the one in "c12 0 # was c12=1" would be
    // taken for the separator.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    // LABEL=VALUE or LABEL VALUE: the '=' becomes one more blank.
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      // The '=' is itself not a blank, so the first such character lies at eq or before it. Being
      // equal means that nothing stands in front of the '='.
      if (line.find_first_not_of(" \t\r") >= eq) {
        *err = where + "'=' without a label";
        return false;
      }
      // "c12 = 0.5" and "c12=0.5" both become two words. A second '=' stays in the text, so
      // "c12=0=1" gives the value "0=1", which is refused as not a number.
      line[eq] = ' ';
    }
    // Reading by words also drops the carriage return that lines ending in CR LF keep after
    // getline.
    std::istringstream words(line);
    std::string label, value, extra;
    if (!(words >> label)) continue;  // blank or comment
    if (!(words >> value)) {
      *err = where + "expected LABEL=VALUE or LABEL VALUE, found '" + label + "' alone";
      return false;
    }
    // A third word is an error rather than ignored, so two fixes on one line cannot pass as one.
    if (words >> extra) {
      *err = where + "expected LABEL=VALUE or LABEL VALUE, found '" + extra + "' after '" + value +
             "'";
      return false;
    }
    double v = 0;
    if (!parse_value(value, &v)) {
      *err = where + "the value of " + label + ", '" + value + "', is not a number";
      return false;
    }
    fixed->emplace_back(label, v);
  }
  return true;
}

// Arguments are handled from left to right and the first one that decides ends the scan: a fault
// before --help is reported, while one after it is not seen. argv must hold at least the program
// name, as the copy of the arguments starts behind it. The result's action stays as CommandLine
// sets it unless help, version or an error is found.
CommandLine parse_command_line(int argc, char* const* argv) {
  CommandLine cl;
  RunOptions& o = cl.options;
  // getopt_long keeps its position in the C library's globals: optind = 0
  // starts a fresh scan, opterr = 0 silences its own messages.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The element being read: getopt_long moves optind past it once its
    // last character is used, so an unknown short option inside a cluster
    // ("-x.par") is still in argv[optind].
    const int before = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    // Comes at the end of the arguments or after "--". optind is then the first argument not yet
    // read, where the loop after the scan goes on.
    if (c == -1) break;
    // For "-x.par" as the first argument, before is 1 and optind is still 1 after the unknown x,
    // so the element is argv[1]. Had the x been the last letter, optind would be 2 and argv[optind
    // - 1] the same word.
    const char* element = optind > before ? argv[optind - 1] : argv[before];
    switch (c) {
      case 1:  // a file argument
        // This is tested again after the scan, because file names behind "--" do not come through
        // this case.
        if (o.parameter_file)
          return failure("a second file argument '" + std::string(optarg) + "' after '" +
                         *o.parameter_file + "': a run reads one parameter file");
        o.parameter_file = optarg;
        break;
      case 'h':
        cl.action = CommandLine::Action::kShowHelp;
        return cl;
      case 'V':
        cl.action = CommandLine::Action::kShowVersion;
        return cl;
      case 'j':
        if (!parse_threads(optarg, &o.threads))
          return failure("option '--threads': '" + std::string(optarg) +
                         "' is not a whole number from 1 to " + std::to_string(kMaxThreadsOption));
        break;
      case kGofReplicates:
        if (!parse_whole(optarg, &o.gof_replicates) || o.gof_replicates < 0 ||
            o.gof_replicates > kMaxGofReplicates)
          return failure("option '--gof-replicates': '" + std::string(optarg) +
                         "' is not a whole number from 0 to " + std::to_string(kMaxGofReplicates));
        break;
      case kBatch:
        o.batch = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      case kNoGraphs:
        o.graphs = false;
        break;
      case kAllowUnidentified:
        o.allow_unidentified = true;
        break;
      case kOptimizer:
        if (std::strcmp(optarg, "powell") == 0) {
          o.optimizer = Optimizer::kPowell;
        } else if (std::strcmp(optarg, "bfgs") == 0) {
          o.optimizer = Optimizer::kBfgs;
        } else {
          return failure("option '--optimizer': '" + std::string(optarg) +
                         "' is neither 'powell' nor 'bfgs'");
        }
        break;
      case kStates: {
        std::string err;
        // parse_state_names appends, so without this a second --states would add to the first
        // instead of replacing it.
        o.state_names.clear();
        if (!parse_state_names(optarg, &o.state_names, &err)) return failure(err);
        break;
      }
      case kFix: {
        std::string err;
        if (!parse_fix(optarg, &o.parameters.fixed, &err)) return failure(err);
        break;
      }
      case kFixFile: {
        std::string err;
        // Goes into the same list as --fix, so nothing later depends on which of the two a fix
        // came from.
        if (!read_fix_file(optarg, &o.parameters.fixed, &err)) return failure(err);
        break;
      }
      case kEqual: {
        std::string err;
        if (!parse_equal(optarg, &o.parameters.equal, &err)) return failure(err);
        break;
      }
      case kForbid:
        // The result is the reason for a refusal, empty on success. All --forbid options pass the
        // same list.
        if (const std::string why = parse_moves(optarg, &o.parameters.forbidden); !why.empty())
          return failure("option '--forbid': " + why);
        break;
      case kDraws:
        if (!parse_whole(optarg, &o.draws) || o.draws < 1 || o.draws > kMaxDrawsOption)
          return failure("option '--draws': '" + std::string(optarg) +
                         "' is not a whole number from 1 to " + std::to_string(kMaxDrawsOption));
        break;
      case kReportAges: {
        std::string err;
        if (!parse_report_ages(optarg, &o.report_ages, &err)) return failure(err);
        break;
      }
      case kSeed:
        // There is no test of limits here as for the other counts: the type of the seed is the
        // limit, and parse_whole refuses what does not fit.
        if (!parse_whole(optarg, &o.seed))
          return failure("option '--seed': '" + std::string(optarg) +
                         "' is not a whole number from 0 to 18446744073709551615");
        break;
      case kBootstrap:
        if (!parse_whole(optarg, &o.bootstrap) || o.bootstrap < 1 ||
            o.bootstrap > kMaxBootstrapOption)
          return failure("option '--bootstrap': '" + std::string(optarg) +
                         "' is not a whole number from 1 to " +
                         std::to_string(kMaxBootstrapOption));
        break;
      case kStrata:
        // An empty column name has to be refused, because an empty o.strata stands for an option
        // not given in the check after the scan.
        if (*optarg == '\0') return failure("option '--strata': the column name is empty");
        o.strata = optarg;
        break;
      case kPart: {
        const std::string v = optarg;
        // "2/8" gives k = 2 and n = 8. "2/8/1" fails because "8/1" is not a whole number, and
        // "0/8" and "9/8" fail the limits. Since N is at least 1, a part_count of 0 can stand for
        // an option not given.
        const std::size_t slash = v.find('/');
        int k = 0, n = 0;
        if (slash == std::string::npos || !parse_whole(v.substr(0, slash).c_str(), &k) ||
            !parse_whole(v.substr(slash + 1).c_str(), &n) || n < 1 || k < 1 || k > n)
          return failure("option '--part': '" + v +
                         "' is not K/N with whole numbers 1 <= K <= N");
        o.part = k;
        o.part_count = n;
        break;
      }
      case ':':
        // An option without its value is the last argument, and getopt_long has already moved past
        // it, hence optind - 1.
        return failure("option '" + as_written(argv[optind - 1], optopt) + "' needs a value");
      default:  // '?'
        // getopt_long reports three faults alike and optopt tells them apart. The code of an
        // option in the table means that it was given a value it does not take, as in "--quiet=1";
        // another character is an unknown short option; 0 is a long name it cannot resolve.
        if (!long_name(optopt).empty())
          return failure("option '" + long_name(optopt) + "' takes no value");
        if (optopt != 0) {
          // For "-x.par" the message names '-x' and adds "in '-x.par'"; for a plain "-x" the
          // option and the element are equal and the addition is left out.
          const std::string opt = std::string("-") + static_cast<char>(optopt);
          return failure("unknown option '" + opt + "'" +
                         (opt == element ? std::string() : " in '" + std::string(element) + "'") +
                         " (a file name that begins with '-' goes after '--')");
        }
        // A long option is used up as a whole, so it is always the element just before optind. It
        // begins with "--", so as_written does not use the code 0.
        return failure("unknown option '" + as_written(argv[optind - 1], 0) + "'");
    }
  }
  // After "--" every argument is a file argument.
  for (int i = optind; i < argc; ++i) {
    if (o.parameter_file)
      return failure("a second file argument '" + std::string(argv[i]) + "' after '" +
                     *o.parameter_file + "': a run reads one parameter file");
    o.parameter_file = argv[i];
  }
  // This check and those below wait for the end of the scan, so that the options may come in
  // either order: "--batch run1.par" and "run1.par --batch" are the same.
  if (o.batch && !o.parameter_file)
    return failure("option '--batch' needs a PARAMFILE: nothing is asked at the console");
  // Kept word for word without the program's name, unlike options_text, which writes the options
  // anew from their values.
  o.arguments.assign(argv + 1, argv + argc);
  // A replicate count of 0 means that --bootstrap was not given, since the option itself refuses
  // anything below 1.
  if (o.bootstrap == 0 && !o.strata.empty())
    return failure("option '--strata' needs '--bootstrap B'");
  if (o.bootstrap == 0 && o.part_count > 0)
    return failure("option '--part' needs '--bootstrap B'");
  // With --bootstrap 3 and --part 1/5, five parts would share three replicates and some would be
  // empty, so every part of such a split is refused, whichever K is asked for.
  if (o.part_count > o.bootstrap && o.bootstrap > 0)
    return failure("option '--part': " + std::to_string(o.part_count) + " parts of " +
                   std::to_string(o.bootstrap) + " replicates leave a part without any");
  return cl;
}

// Ends with a line feed of its own: main prints it last after an error, and help_text puts its
// description right behind it.
std::string usage_line() { return "Usage: movra [OPTIONS] [PARAMFILE]\n"; }

// The limits and defaults in this text are written out, while the error messages above take theirs
// from the kMax constants. A change to a constant has to be repeated here by hand.
std::string help_text() {
  return usage_line() +
         "Estimates the multi-state Markov model of health transitions that the\n"
         "parameter file PARAMFILE describes, from the survey it names, and writes the\n"
         "result files beside it and in a directory named after it. Without PARAMFILE\n"
         "its name is asked for at the console.\n"
         "\n"
         "       movra init DATA.csv [OPTIONS] -o RUN.par\n"
         "writes RUN.par and its data file RUN.txt from a CSV table of one row per\n"
         "interview (movra init --help lists its options).\n"
         "\n"
         "       movra compare A B [--out FILE]\n"
         "compares two fits of the same data (result folders or their csv/fit.csv):\n"
         "the likelihood-ratio test, the AIC and the BIC of each, written to\n"
         "compare.csv (status 0; 2 when the fits are not comparable).\n"
         "\n"
         "Options:\n"
         "  -h, --help          print this help and end (status 0)\n"
         "  -V, --version       print the version, the compiler and the build type and\n"
         "                      end (status 0)\n"
         "  -j, --threads N     evaluate the likelihood on N threads (1 to 1024). By\n"
         "                      default: one while an evaluation is estimated at under\n"
         "                      2 ms (surveys of some ten thousand people), else one per\n"
         "                      0.5 ms of it, at most 16 and at most the machine's cores.\n"
         "                      The expectancies and the variances of the derived tables\n"
         "                      are computed age by age on N threads too (by default the\n"
         "                      machine's cores, at most 16). Every result file is the\n"
         "                      same, byte for byte, for any N.\n"
         "      --batch         ask nothing at the console: no prompt for the file name\n"
         "                      (PARAMFILE is then required), no exit prompt after a\n"
         "                      failure, no final menu; the run ends with its status\n"
         "  -q, --quiet         the console shows only warnings, errors, the prompts and\n"
         "                      the final summary (the log is unchanged)\n"
         "      --no-graphs     do not start gnuplot at the end of the run; the command\n"
         "                      file is still written (gnuplot run1.gp draws them later)\n"
         "      --states NAMES  comma-separated names of the live states, then of the\n"
         "                      death states, as many as nlstate + ndeath\n"
         "                      (healthy,disabled,dead); by default 1,2,...\n"
         "      --allow-unidentified\n"
         "                      fit even when the observed transitions cannot identify\n"
         "                      some parameters (a transition never observed, or never\n"
         "                      with some level of a covariate); without it the run\n"
         "                      names them and stops before the fit\n"
         "      --optimizer M   the minimiser of -2 log L: powell (the default, no\n"
         "                      derivatives) or bfgs (quasi-Newton with the analytic\n"
         "                      gradient; far fewer evaluations, the same optimum)\n"
         "      --fix LABEL=VALUE\n"
         "                      hold parameter LABEL (a12, b12, c32, ... as in the result\n"
         "                      parameter file) at VALUE: it is not estimated and has no\n"
         "                      standard error (its covariance is 0); repeatable\n"
         "      --fix-file FILE read fixes from FILE, one LABEL=VALUE or LABEL VALUE a\n"
         "                      line ('#' starts a comment)\n"
         "      --equal L1,L2[,...]\n"
         "                      one estimate shared by the parameters L1, L2, ...,\n"
         "                      starting at the value of L1; repeatable\n"
         "      --forbid I-J[,K-L...]\n"
         "                      moves the model does not allow: the probability of\n"
         "                      I -> J is 0 at every age and its parameters are not\n"
         "                      estimated (I a live state, J another state); repeatable,\n"
         "                      added to the forbid= line of the parameter file\n"
         "      --draws N       simulation intervals: draw N parameter vectors (1 to\n"
         "                      100000) from the normal with the estimated covariance\n"
         "                      of the free parameters, recompute every derived table\n"
         "                      for each, and write the 2.5 % and 97.5 % percentiles\n"
         "                      as the columns sim_lower and sim_upper of the tidy\n"
         "                      tables\n"
         "      --gof-replicates N\n"
         "                      surveys simulated from the fitted model for the p-value\n"
         "                      of the goodness of fit (0 to 100000; default 200; 0: no\n"
         "                      p-value); on the threads, the same for any thread count\n"
         "      --seed S        the seed of the draws, of --bootstrap and of the goodness\n"
         "                      of fit's bootstrap (0 to 2^64 - 1, default 1): the same\n"
         "                      seed gives the same results for any thread count\n"
         "      --report-ages A,B,...\n"
         "                      the ages of the key results of the summary page\n"
         "                      (whole ages 0 to 150, default 50,65,80)\n"
         "      --bootstrap B   bootstrap intervals: B replicates (1 to 100000), each\n"
         "                      resampling the individuals with replacement and refitted\n"
         "                      by BFGS from the estimates; the 2.5 % and 97.5 %\n"
         "                      percentiles and the SE over them as the columns\n"
         "                      boot_lower, boot_upper and boot_se of the tidy tables,\n"
         "                      each replicate in csv/bootstrap_replicates.csv; the\n"
         "                      streams come from --seed\n"
         "      --strata COLUMN resample within the strata of the covariate COLUMN (V1,\n"
         "                      V2, ... or its name in the names block)\n"
         "      --part K/N      compute only the K-th of N shares of the replicates and\n"
         "                      write them to bootstrap-part-K-of-N.csv in the result\n"
         "                      directory (movra merge-bootstrap joins the parts)\n"
         "  --                  end of the options: what follows is the file name\n"
         "                      (movra -- -x.par)\n"
         "\n"
         "Exit statuses:\n"
         "  0  the run ended normally, mle=-1 wrote a template, or --help or --version\n"
         "  1  memory exhausted, a numerical failure of the minimiser, or a wrong\n"
         "     label in the parameter or scale block (\"ERREUR ...\" on standard\n"
         "     error and in the log)\n"
         "  2  the run stopped on a failure, named on the console and in the log (at\n"
         "     the exit prompt, or at once with --batch); a result file could not be\n"
         "     created or written completely; or the command line is wrong (nothing is\n"
         "     written then)\n"
         "  3  the run wrote every table, but the Hessian is singular, not positive\n"
         "     definite or nearly singular: the covariance matrix is not valid, and the\n"
         "     standard errors and intervals that need it are missing or not sound\n"
         "     (the summary of the fit, the log and the report say which and why)\n"
         "\n"
         "movra merge-bootstrap PART... joins the part files of --part K/N into the\n"
         "results of one --bootstrap run (docs/bootstrap.md).\n"
         "\n"
         "The parameter file, the data file and every result file are described in\n"
         "docs/formats.md; README.md tells how to build and run Movra.\n";
}

// The first line must hold the program's name and version and nothing else, because version_line
// cuts the text at its first line feed.
std::string version_text() {
  return std::string("movra ") + MOVRA_VERSION + "\nCompiler: " + MOVRA_COMPILER +
         "\nBuild type: " + MOVRA_BUILD_TYPE + "\n";
}

// Runs once nlstate and ndeath are known, which the command line cannot tell. On success
// options.state_names has exactly one name per state, live states first.
Status resolve_state_names(RunOptions& options, int nlstate, int ndeath, Sink& out) {
  const int nstates = nlstate + ndeath;
  std::vector<std::string>& names = options.state_names;
  // Without --states the numbers are filled in: nlstate = 2 and ndeath = 1 give "1", "2", "3".
  if (names.empty()) {
    for (int i = 1; i <= nstates; ++i) names.push_back(std::to_string(i));
    return Status::ok();
  }
  if (static_cast<int>(names.size()) == nstates) return Status::ok();
  // The names are joined again with commas so that the message shows the value much as it was
  // typed.
  std::string given;
  for (const std::string& n : names) given += (given.empty() ? "" : ",") + n;
  out.alert_and_log(
      "--states %s: %d names given, but the model has %d states (nlstate=%d live, ndeath=%d "
      "death): give %d names, the live states first\n",
      given.c_str(), static_cast<int>(names.size()), nstates, nlstate, ndeath, nstates);
  return Status::exit_prompt();
}

// Writes the options back as command-line words, built from their values and in a fixed order,
// whatever order they were given in. Each piece begins with a blank, and the first blank is taken
// off at the end.
std::string options_text(const RunOptions& options) {
  std::string t;
  if (options.batch) t += " --batch";
  if (!options.graphs) t += " --no-graphs";
  if (options.threads > 0) t += " -j " + std::to_string(options.threads);
  if (options.allow_unidentified) t += " --allow-unidentified";
  // Fixes read from a --fix-file appear here as single --fix options, since both kinds are in one
  // list.
  for (const auto& [label, value] : options.parameters.fixed)
    t += " --fix " + label + "=" + shortest_text(value);
  for (const std::vector<std::string>& g : options.parameters.equal) {
    std::string labels;
    for (const std::string& l : g) labels += (labels.empty() ? "" : ",") + l;
    t += " --equal " + labels;
  }
  // --states, unless the names are the default numbers.
  std::string states;
  // A list that is not empty does not prove that --states was given, because resolve_state_names
  // fills in numbers when it was not. The names therefore have to be looked at.
  bool named = false;
  for (const std::string& n : options.state_names) {
    states += (states.empty() ? "" : ",") + n;
    named = named || n.find_first_not_of("0123456789") != std::string::npos;
  }
  if (named) t += " --states " + states;
  // Compared with a fresh RunOptions, so the default ages are not repeated here and a change of
  // the default needs no change in this place.
  if (options.report_ages != RunOptions{}.report_ages) {
    std::string ages;
    for (const int a : options.report_ages) ages += (ages.empty() ? "" : ",") + std::to_string(a);
    t += " --report-ages " + ages;
  }
  // " --batch -j 4" becomes "--batch -j 4". With nothing to report the text stays empty, and there
  // is no blank to take off.
  if (!t.empty()) t.erase(0, 1);
  return t;
}

// Taken from version_text, so that the two cannot name different versions.
std::string version_line() {
  const std::string v = version_text();
  return v.substr(0, v.find('\n'));
}

}  // namespace movra
