#include "config/parameter_file.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "base/input_files.h"
#include "base/textio.h"

namespace movra {
namespace {

// ---- Character input with a line counter ----

int peekc(std::FILE* f) {
  const int c = std::getc(f);
  if (c != EOF) std::ungetc(c, f);
  return c;
}

int nextc(std::FILE* f, ParFile& pf) {
  const int c = std::getc(f);
  if (c == '\n') ++pf.line;
  return c;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_space(int c) { return is_blank(c) || c == '\n'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips blanks and line ends.
void skip_space(std::FILE* f, ParFile& pf) {
  while (is_space(peekc(f))) nextc(f, pf);
}

// Skips blanks within the current line.
void skip_blanks(std::FILE* f, ParFile& pf) {
  while (is_blank(peekc(f))) nextc(f, pf);
}

// Reads the next run of characters other than blanks and line ends.
std::string read_token(std::FILE* f, ParFile& pf) {
  std::string t;
  for (int c = peekc(f); c != EOF && !is_space(c); c = peekc(f))
    t.push_back(static_cast<char>(nextc(f, pf)));
  return t;
}

// Describes what stands at the reading position (consuming at most the rest
// of the line): the end of the file, of the line, or the text itself.
std::string found_here(std::FILE* f, ParFile& pf, const std::string& before = "") {
  const int c = peekc(f);
  if (before.empty() && c == EOF) return "the end of the file";
  if (before.empty() && c == '\n') return "the end of the line";
  std::string t = before;
  for (int d = peekc(f); d != EOF && d != '\n' && t.size() < 40; d = peekc(f))
    t.push_back(static_cast<char>(nextc(f, pf)));
  const int d = peekc(f);
  if (d != EOF && d != '\n') t += "...";
  return "'" + t + "'";
}

// Prints "file:line: what\n" on the console and in the log.
void report(Sink& out, const ParFile& pf, int line, const std::string& what) {
  if (pf.console_line_open) out.alert("\n");
  if (pf.log_line_open) out.log.pf("\n");
  out.alert_and_log("%s:%d: %s\n", pf.name.c_str(), line, what.c_str());
  out.log.flush();
}

// ---- Comments ----

enum class Copy { kLogCounted, kLogUncounted, kConsoleAndCopy };

// Copies every comment line at the reading position: the console gets the
// line and a line end (an empty line after each comment), the "o" file the
// line unchanged, the log the line unless `how` says otherwise. Blanks and
// blank lines around the comments are skipped.
// Reads the comment lines at the reading position, each with its line end
// (none for a last line without one). Blanks and blank lines around them are
// skipped.
std::vector<std::string> read_comments(ParFile& pf) {
  std::FILE* f = pf.file.get();
  std::vector<std::string> lines;
  for (;;) {
    skip_space(f, pf);
    if (peekc(f) != '#') return lines;
    std::string line;
    for (int c = nextc(f, pf); c != EOF; c = nextc(f, pf)) {
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    lines.push_back(std::move(line));
  }
}

// The echo of one comment line read by read_comments.
void echo_comment(const std::string& line, File& copy, Sink& out, Copy how) {
  out.progress("%s\n", line.c_str());
  copy.pf("%s", line.c_str());
  if (how != Copy::kConsoleAndCopy) out.log.pf("%s", line.c_str());
}

void copy_comments(ParFile& pf, File& copy, Sink& out, Copy how) {
  for (const std::string& line : read_comments(pf)) {
    echo_comment(line, copy, out, how);
    if (how == Copy::kLogCounted) ++pf.parlinecount;
  }
}

// ---- A small scanf over the parameter file ----

// One destination of a conversion of a pattern.
struct Out {
  char kind;  // 's' word, 'd' int, 'f' double
  void* dst;
};
Out word(std::string* s) { return {'s', s}; }
Out num(int* i) { return {'d', i}; }
Out num(double* d) { return {'f', d}; }

struct ScanEnd {
  bool complete = false;
  int assigned = 0;  // conversions stored
  int line = 0;      // line of the failure
  std::string what;  // what was expected and what was found
};

// Matches `fmt` at the reading position with the rules of fscanf: a blank or
// line end of the pattern matches any run of blanks and line ends, other
// characters match themselves, %s (any length), %d and %lf skip leading
// blanks first. Reading stops at the first mismatch; a number that does not
// parse or does not fit stops it too.
ScanEnd scan(std::FILE* f, ParFile& pf, const std::string& fmt, const std::vector<Out>& outs) {
  ScanEnd e;
  auto out = outs.begin();
  std::string key;  // the last key of the pattern, for the messages
  for (const char* p = fmt.c_str(); *p;) {
    if (is_space(static_cast<unsigned char>(*p))) {
      skip_space(f, pf);
      ++p;
      continue;
    }
    if (*p != '%') {
      const char* q = p;
      while (*q && *q != '%' && !is_space(static_cast<unsigned char>(*q))) ++q;
      const std::string lit(p, q);
      if (lit.find('=') != std::string::npos) key = lit.substr(0, lit.find('=') + 1);
      std::string matched;
      for (char ch : lit) {
        if (peekc(f) != static_cast<unsigned char>(ch)) {
          e.line = pf.line;
          e.what = "expected '" + lit + "', found " + found_here(f, pf, matched);
          return e;
        }
        matched.push_back(static_cast<char>(nextc(f, pf)));
      }
      p = q;
      continue;
    }
    ++p;
    if (*p == 'l') ++p;
    const char conv = *p++;
    skip_space(f, pf);
    e.line = pf.line;
    if (out == outs.end()) break;  // a pattern with more conversions than outputs
    if (conv == 's') {
      const std::string t = read_token(f, pf);
      if (t.empty()) {
        e.what = "expected a word after '" + key + "', found " + found_here(f, pf);
        return e;
      }
      *static_cast<std::string*>(out->dst) = t;
    } else if (conv == 'd') {
      std::string t;
      if (peekc(f) == '+' || peekc(f) == '-') t.push_back(static_cast<char>(nextc(f, pf)));
      while (is_digit(peekc(f))) t.push_back(static_cast<char>(nextc(f, pf)));
      if (t.empty() || !is_digit(static_cast<unsigned char>(t.back()))) {
        e.what = "expected a whole number after '" + key + "', found " + found_here(f, pf, t);
        return e;
      }
      errno = 0;
      const long v = std::strtol(t.c_str(), nullptr, 10);
      if (errno == ERANGE || v > 2147483647L || v < -2147483647L - 1) {
        e.what = "the number " + t + " after '" + key + "' is too large";
        return e;
      }
      *static_cast<int*>(out->dst) = static_cast<int>(v);
    } else {
      std::string t;
      for (int c = peekc(f); c != EOF && (is_digit(c) || std::strchr("+-.eE", c)); c = peekc(f))
        t.push_back(static_cast<char>(nextc(f, pf)));
      double v = 0;
      if (!parse_finite(t, &v)) {
        e.what = "expected a number after '" + key + "', found " + found_here(f, pf, t);
        return e;
      }
      *static_cast<double*>(out->dst) = v;
    }
    ++out;
    ++e.assigned;
  }
  e.complete = true;
  return e;
}

// ---- Block lines ----

// Reads the next number of the current line into `v`. `ctx` names the line
// for the messages ("after label 21"); `k` of `count` is the rank of the
// number. Returns false after reporting.
// With `missing_allowed`, the missing-value token of the result files
// (written for a covariance entry that is not a number) reads as NaN.
bool read_line_number(ParFile& pf, Sink& out, const std::string& ctx, int k, int count, double* v,
                      bool missing_allowed = false) {
  std::FILE* f = pf.file.get();
  skip_blanks(f, pf);
  const int c = peekc(f);
  if (c == '\n' || c == EOF) {
    report(out, pf, pf.line, spf("expected %d numbers %s, found %d", count, ctx.c_str(), k - 1));
    return false;
  }
  const int line = pf.line;
  const std::string t = read_token(f, pf);
  if (missing_allowed && t == kMissingToken) {
    *v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!parse_finite(t, v)) {
    report(out, pf, line,
           spf("'%s' is not a number (number %d of %d %s)", t.c_str(), k, count, ctx.c_str()));
    return false;
  }
  return true;
}

// Checks that the current line ends after its numbers. Returns false after
// reporting.
bool expect_line_end(ParFile& pf, Sink& out, const std::string& ctx, int count) {
  std::FILE* f = pf.file.get();
  skip_blanks(f, pf);
  const int c = peekc(f);
  if (c == '\n' || c == EOF) return true;
  const int line = pf.line;
  report(
      out, pf, line,
      spf("expected %d numbers %s, found more: %s", count, ctx.c_str(), found_here(f, pf).c_str()));
  return false;
}

// Positions the reader at the next line of a block and reports a file that
// ends there or a comment inside the block. `expected` names the line.
bool at_block_line(ParFile& pf, Sink& out, const char* block, const std::string& expected) {
  std::FILE* f = pf.file.get();
  skip_space(f, pf);
  const int c = peekc(f);
  if (c == EOF) {
    report(out, pf, pf.line,
           spf("the file ends inside the %s block, where %s is expected", block, expected.c_str()));
    return false;
  }
  if (c == '#') {
    report(out, pf, pf.line,
           spf("a comment line inside the %s block, where %s is expected; comments may stand "
               "only before a block",
               block, expected.c_str()));
    return false;
  }
  return true;
}

enum class Block { kParameters, kScales };

// Reads the parameter or the scale block into v[1..npar] by position: the
// line of transition (i, j) fills the coefficients of that transition,
// whatever its label says (a label with one wrong digit passes).
Status read_transition_block(Block b, const Settings& s, int ncovmodel, ParFile& pf, File& copy,
                             Sink& out, nr::Vector& v) {
  std::FILE* f = pf.file.get();
  const char* block = b == Block::kParameters ? "parameter" : "scale";
  const bool echo = s.mle == 1;
  const int ns = s.nstates();
  for (int i = 1; i <= s.nlstate; ++i) {
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      const std::string expected = spf("the line labelled %d%d", i, j);
      if (!at_block_line(pf, out, block, expected)) return Status::exit_prompt();
      const int line = pf.line;
      int label[2];
      for (int d = 0; d < 2; ++d) {
        if (d == 1) skip_blanks(f, pf);
        if (!is_digit(peekc(f))) {
          report(out, pf, line,
                 spf("expected the label %d%d of a %s line (two digits), found %s", i, j, block,
                     found_here(f, pf).c_str()));
          return Status::exit_prompt();
        }
        label[d] = nextc(f, pf) - '0';
      }
      const int i1 = label[0], j1 = label[1];
      if (i1 != i && j1 != j) {
        out.alert("Error in line parameters number %d, %1d%1d instead of %1d%1d \n",
                  pf.parlinecount, i, j, i1, j1);
        return Status::exit(ExitStatus::kFatal);
      }
      if (b == Block::kParameters) {
        copy.pf("%1d%1d", i1, j1);
        if (echo) out.progress("%1d%1d", i, j);
        out.log.pf("%1d%1d", i, j);
        ++pf.parlinecount;
        pf.console_line_open = echo && !out.quiet;
      } else {
        ++pf.parlinecount;
        out.progress("%1d%1d", i, j);
        copy.pf("%1d%1d", i1, j1);
        out.log.pf("%1d%1d", i1, j1);
        pf.console_line_open = !out.quiet;
      }
      pf.log_line_open = true;
      const std::string ctx = spf("after label %d%d", i1, j1);
      // A parameter line of missing values (NaNq, as a result parameter
      // file writes it) is a forbidden move; it is one as a whole.
      int missing = 0;
      for (int k = 1; k <= ncovmodel; ++k) {
        double x = 0;
        if (!read_line_number(pf, out, ctx, k, ncovmodel, &x, b == Block::kParameters))
          return Status::exit_prompt();
        if (std::isnan(x)) ++missing;
        if (missing > 0 && missing != k) {
          report(out, pf, line,
                 spf("expected %d numbers %s, or %d times %s for a forbidden move, found a mix",
                     ncovmodel, ctx.c_str(), ncovmodel, kMissingToken));
          return Status::exit_prompt();
        }
        v[param_index(i, j, k, ns, ncovmodel)] = x;
        if (b == Block::kParameters) {
          if (echo) out.progress(" %lf", x);
          out.log.pf(" %lf", x);
          copy.pf(" %lf", x);
        } else {
          out.progress(" %le", x);
          copy.pf(" %le", x);
          out.log.pf(" %le", x);
        }
      }
      if (!expect_line_end(pf, out, ctx, ncovmodel)) return Status::exit_prompt();
      skip_space(f, pf);
      if (b == Block::kParameters) {
        if (echo) out.progress("\n");
        out.log.pf("\n");
        copy.pf("\n");
      } else {
        out.progress("\n");
        copy.pf("\n");
        out.log.pf("\n");
      }
      pf.console_line_open = pf.log_line_open = false;
    }
  }
  out.log.flush();
  return Status::ok();
}

// Reads the covariance block: line i holds a label word and covmat[i][1..i].
Status read_covariance_block(const Settings& s, ParFile& pf, File& copy, Sink& out,
                             Parameters& par) {
  std::FILE* f = pf.file.get();
  const bool echo = s.mle == 1;
  for (int i = 1; i <= par.npar; ++i) {
    if (!at_block_line(pf, out, "covariance", spf("line %d of %d", i, par.npar)))
      return Status::exit_prompt();
    const std::string label = read_token(f, pf);
    if (echo) out.progress("%s", label.c_str());
    out.log.pf("%s", label.c_str());
    copy.pf("%s", label.c_str());
    pf.console_line_open = echo && !out.quiet;
    pf.log_line_open = true;
    const std::string ctx = spf("on line %d of the covariance block (label %s)", i, label.c_str());
    for (int j = 1; j <= i; ++j) {
      double x = 0;
      if (!read_line_number(pf, out, ctx, j, i, &x, true)) return Status::exit_prompt();
      par.covmat[i][j] = x;
      if (echo) out.progress(" %.5le", x);
      out.log.pf(" %.5le", x);
      copy.pf(" %.5le", x);
    }
    if (!expect_line_end(pf, out, ctx, i)) return Status::exit_prompt();
    skip_space(f, pf);
    if (echo) out.progress("\n");
    out.log.pf("\n");
    copy.pf("\n");
    pf.console_line_open = pf.log_line_open = false;
  }
  for (int i = 1; i <= par.npar; ++i)
    for (int j = i + 1; j <= par.npar; ++j) par.covmat[i][j] = par.covmat[j][i];
  if (echo) out.progress("\n");
  out.log.pf("\n");
  out.log.flush();
  return Status::ok();
}

// Bounds of the header settings, checked before any of them is used in
// arithmetic or to size a table. The counts stay far below the int range
// (4 + ncovcol + 2 * maxwav fields per data line, nlstate * nstates * ncovmodel
// parameters). The step of the model is at most ten years: the tables step
// through ages 0 to 130 and the intervals between waves are counted in steps,
// so a longer step leaves a dozen steps over a whole life and every interval
// one step long.
constexpr int kMaxStates = 9;
constexpr int kMaxWaves = 1000;
constexpr int kMaxCovariateColumns = 1000;
constexpr int kMaxStepMonths = 120;
constexpr int kMaxMle = 5;  // the likelihood variants 1..5; below 1 the legacy modes

// Checks the header settings that size the tables of a run.
bool check_header(const Settings& s, Sink& out, const ParFile& pf, int line) {
  std::string why;
  if (s.nlstate < 1 || s.ndeath < 0) {
    why =
        spf("nlstate=%d ndeath=%d: at least one live state and no negative number of death "
            "states are needed",
            s.nlstate, s.ndeath);
  } else if (s.ndeath == 0) {
    // Every transition block ends in the death states, and the likelihood of
    // a survey that ends in a death needs one: a model without one is no
    // model of this program.
    why =
        spf("ndeath=0: at least one death state is needed (nlstate=%d live states, then the "
            "death states)",
            s.nlstate);
  } else if (s.nlstate > kMaxStates || s.ndeath > kMaxStates || s.nstates() < 2 ||
             s.nstates() > kMaxStates) {
    // Each count is bounded before the sum is taken, so that it cannot overflow.
    const long ns = static_cast<long>(s.nlstate) + s.ndeath;
    why =
        spf("nlstate=%d and ndeath=%d make %ld states; a run needs 2 to 9 states (the labels "
            "of the parameter lines have one digit per state)",
            s.nlstate, s.ndeath, ns);
  } else if (s.lastobs < 1) {
    why = spf("lastobs=%d: at least one data line must be read", s.lastobs);
  } else if (s.maxwav < 1) {
    why = spf("maxwav=%d: the data lines need at least one wave", s.maxwav);
  } else if (s.maxwav > kMaxWaves) {
    why = spf("expected maxwav=1..%d, found maxwav=%d", kMaxWaves, s.maxwav);
  } else if (s.firstpass < 1 || s.firstpass > s.lastpass || s.lastpass > s.maxwav) {
    why =
        spf("firstpass=%d lastpass=%d maxwav=%d: the waves used must satisfy "
            "1 <= firstpass <= lastpass <= maxwav",
            s.firstpass, s.lastpass, s.maxwav);
  } else if (s.stepm < 1) {
    why = spf("stepm=%d: the step of the model must be at least one month", s.stepm);
  } else if (s.stepm > kMaxStepMonths) {
    why = spf("expected stepm=1..%d (months, at most ten years), found stepm=%d", kMaxStepMonths,
              s.stepm);
  } else if (s.ncovcol < 0) {
    why = spf("ncovcol=%d: the number of covariate columns cannot be negative", s.ncovcol);
  } else if (s.ncovcol > kMaxCovariateColumns) {
    why = spf("expected ncovcol=0..%d, found ncovcol=%d", kMaxCovariateColumns, s.ncovcol);
  } else if (s.mle > kMaxMle) {
    why =
        spf("expected mle=%d or less (-1 template, 0 no estimation, 1..5 estimation), found "
            "mle=%d",
            kMaxMle, s.mle);
  } else if (!(s.ftol > 0 && s.ftol < 1)) {
    why = spf("expected ftol between 0 and 1 (a relative tolerance), found ftol=%g", s.ftol);
  }
  if (why.empty()) return true;
  report(out, pf, line, why);
  return false;
}

constexpr const char* kHeaderPattern =
    "title=%s datafile=%s lastobs=%d firstpass=%d lastpass=%d\nftol=%lf stepm=%d ncovcol=%d "
    "nlstate=%d ndeath=%d maxwav=%d mle=%d weight=%d model=%s\n";

// Reads one trailing line with `fmt`; a missing or incomplete line is
// reported with `name`, the line's description.
bool read_trailing(ParFile& pf, Sink& out, const std::string& name, const std::string& fmt,
                   const std::vector<Out>& outs) {
  std::FILE* f = pf.file.get();
  if (peekc(f) == EOF) {
    report(out, pf, pf.line, spf("the file ends before the %s line", name.c_str()));
    return false;
  }
  const ScanEnd e = scan(f, pf, fmt, outs);
  if (e.complete) return true;
  report(out, pf, e.line, spf("the %s line is incomplete: %s", name.c_str(), e.what.c_str()));
  return false;
}

// ---- The trailing lines as a table of keys ----

// The setting a key fills: a whole number, a number, a word, or a date
// written day/month/year.
using Target =
    std::variant<int Settings::*, double Settings::*, std::string Settings::*, Date Settings::*>;

struct TrailingKey {
  const char* key;  // written "key=" before its value
  Target target;
};

// Where a trailing line is echoed once read.
enum Echo : unsigned { kCopy = 1, kResult = 2, kConsole = 4, kLog = 8 };

// One trailing line: its keys in the order of the line, separated by blanks.
// The line is read with "key=%d" (whole number), "key=%lf" (number),
// "key=%s" (word) or "key=%lf/%lf/%lf" (date) for each key, and echoed with
// "key=%d", "key=%.0f", "key=%s" or "key=%.lf/%.lf/%.lf".
struct TrailingLine {
  const char* title;  // names the line in messages, with its keys
  std::vector<TrailingKey> keys;
  unsigned echo = 0;                     // Echo bits
  const char* result_heading = nullptr;  // written to the result file before the line
  void (*before)(Settings&) = nullptr;   // applied before the line is read
  void (*after)(Settings&) = nullptr;    // applied once it is read, before its echo
  // Checks the values once adjusted: "expected ..., found ..." or empty.
  std::string (*check)(const Settings&) = nullptr;
};

template <typename... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

// The step of the tables is at least the step of the model; table ages
// given as 2 or less mean the ages of the estimation.
void adjust_table_ages(Settings& s) {
  s.ages_read = true;
  if (s.estepm == 0 || s.estepm < s.stepm) s.estepm = s.stepm;
  if (s.fage <= 2) {
    s.bage = s.agemin;
    s.fage = s.agemax;
  }
}

// The prevalence period in decimal years.
void prevalence_period(Settings& s) {
  s.prevdatebeg = decimal_year(s.begin_prev);
  s.prevdateend = decimal_year(s.end_prev);
}

// Ages a person can have (years), and the step of the tables (months): at
// most the ages 0..130 the tables step through, so that every table has a
// step and no loop runs for long.
constexpr double kMaxAgeYears = 150;
constexpr int kMaxTableStepMonths = 130 * 12;

bool plausible_age(double a) { return a >= 0 && a <= kMaxAgeYears; }

std::string check_table_ages(const Settings& s) {
  if (!plausible_age(s.agemin) || !plausible_age(s.agemax) || s.agemin > s.agemax)
    return spf("expected 0 <= agemin <= agemax <= %.0f, found agemin=%g agemax=%g", kMaxAgeYears,
               s.agemin, s.agemax);
  if (!plausible_age(s.bage) || !plausible_age(s.fage) || s.bage > s.fage)
    return spf("expected 0 <= bage <= fage <= %.0f, found bage=%g fage=%g", kMaxAgeYears, s.bage,
               s.fage);
  if (s.estepm > kMaxTableStepMonths)
    return spf("expected estepm=0..%d (months), found estepm=%d", kMaxTableStepMonths, s.estepm);
  return "";
}

// A calendar date: day 1..31, month 1..12, a year within 1000..3000 (the
// window of the data's dates), each a whole number.
bool plausible_date(const Date& d) {
  const auto whole_in = [](double v, double lo, double hi) {
    return v >= lo && v <= hi && v == std::floor(v);
  };
  return whole_in(d.day, 1, 31) && whole_in(d.month, 1, 12) && whole_in(d.year, 1000, 3000);
}

std::string check_dates(const char* key1, const Date& d1, const char* key2, const Date& d2) {
  for (const auto& [key, d] : {std::pair{key1, d1}, std::pair{key2, d2}})
    if (!plausible_date(d))
      return spf(
          "expected %s=day/month/year with day 1-31, month 1-12 and year 1000-3000, found "
          "%s=%g/%g/%g",
          key, key, d.day, d.month, d.year);
  return "";
}

std::string check_prevalence_period(const Settings& s) {
  std::string why = check_dates("begin-prev-date", s.begin_prev, "end-prev-date", s.end_prev);
  if (!why.empty()) return why;
  // The widths the moving average knows; 0 means no smoothing.
  const int m = s.mov_average;
  if (m != 0 && m != 1 && m != 3 && m != 5 && m != 7)
    return spf("expected mov_average=0, 1, 3, 5 or 7, found mov_average=%d", m);
  return "";
}

// The dates of a forecast are checked only when the forecast is asked for:
// the line is there in every file, with whatever dates, when it is not.
std::string check_forecast(const Settings& s) {
  if (s.prevforecast != 1) return "";
  std::string why =
      check_dates("starting-proj-date", s.start_proj, "final-proj-date", s.final_proj);
  if (!why.empty()) return why;
  // A start after the end would write a table of headings only.
  const auto key = [](const Date& d) { return d.year * 10000 + d.month * 100 + d.day; };
  if (key(s.start_proj) > key(s.final_proj))
    return spf(
        "starting-proj-date=%g/%g/%g is after final-proj-date=%g/%g/%g: the forecast would "
        "cover no date",
        s.start_proj.day, s.start_proj.month, s.start_proj.year, s.final_proj.day,
        s.final_proj.month, s.final_proj.year);
  return "";
}

std::string check_population_forecast(const Settings& s) {
  if (s.popforecast == 0) return "";
  return check_dates("popfiledate", s.popfiledate, "last-popfiledate", s.last_popfiledate);
}

const std::vector<TrailingLine>& trailing_lines() {
  static const std::vector<TrailingLine> kLines = {
      {.title = "table ages",
       .keys = {{"agemin", &Settings::agemin},
                {"agemax", &Settings::agemax},
                {"bage", &Settings::bage},
                {"fage", &Settings::fage},
                {"estepm", &Settings::estepm}},
       .echo = kCopy | kResult,
       .result_heading = "# agemin agemax for life expectancy, bage fage (if mle==0 ie no data "
                         "nor Max likelihood).\n",
       .before = [](Settings& s) { s.estepm = 0; },
       .after = adjust_table_ages,
       .check = check_table_ages},
      {.title = "prevalence period",
       .keys = {{"begin-prev-date", &Settings::begin_prev},
                {"end-prev-date", &Settings::end_prev},
                {"mov_average", &Settings::mov_average}},
       .echo = kCopy | kResult | kConsole | kLog,
       .after = prevalence_period,
       .check = check_prevalence_period},
      {.title = "population-based variance",
       .keys = {{"pop_based", &Settings::popbased}},
       .echo = kCopy | kResult},
      {.title = "forecast",
       .keys = {{"prevforecast", &Settings::prevforecast},
                {"starting-proj-date", &Settings::start_proj},
                {"final-proj-date", &Settings::final_proj},
                {"mobil_average", &Settings::mobil_average}},
       .echo = kCopy | kResult | kConsole | kLog,
       .check = check_forecast},
      {.title = "population forecast",
       .keys = {{"popforecast", &Settings::popforecast},
                {"popfile", &Settings::popfile},
                {"popfiledate", &Settings::popfiledate},
                {"last-popfiledate", &Settings::last_popfiledate}},
       .echo = kCopy | kResult,
       .check = check_population_forecast},
  };
  return kLines;
}

// "table ages (agemin= agemax= bage= fage= estepm=)".
std::string line_name(const TrailingLine& t) {
  std::string name = std::string(t.title) + " (";
  for (std::size_t k = 0; k < t.keys.size(); ++k)
    name += std::string(k == 0 ? "" : " ") + t.keys[k].key + "=";
  return name + ")";
}

// The reading pattern of the line and the destinations of its conversions.
std::string line_pattern(const TrailingLine& t, Settings& s, std::vector<Out>* outs) {
  std::string fmt;
  for (std::size_t k = 0; k < t.keys.size(); ++k) {
    fmt += std::string(k == 0 ? "" : " ") + t.keys[k].key + "=";
    std::visit(Overload{[&](int Settings::*p) {
                          fmt += "%d";
                          outs->push_back(num(&(s.*p)));
                        },
                        [&](double Settings::*p) {
                          fmt += "%lf";
                          outs->push_back(num(&(s.*p)));
                        },
                        [&](std::string Settings::*p) {
                          fmt += "%s";
                          outs->push_back(word(&(s.*p)));
                        },
                        [&](Date Settings::*p) {
                          Date& d = s.*p;
                          fmt += "%lf/%lf/%lf";
                          for (double* v : {&d.day, &d.month, &d.year}) outs->push_back(num(v));
                        }},
               t.keys[k].target);
  }
  return fmt + "\n";
}

// Writes the line as read into `f` (nothing when `f` is null) with `token`
// for missing values.
void echo_line(std::FILE* f, const char* token, const TrailingLine& t, const Settings& s) {
  if (f == nullptr) return;
  for (std::size_t k = 0; k < t.keys.size(); ++k) {
    const char* sep = k == 0 ? "" : " ";
    const char* key = t.keys[k].key;
    std::visit(
        Overload{[&](int Settings::*p) { fpf_token(f, token, "%s%s=%d", sep, key, s.*p); },
                 [&](double Settings::*p) { fpf_token(f, token, "%s%s=%.0f", sep, key, s.*p); },
                 [&](std::string Settings::*p) {
                   fpf_token(f, token, "%s%s=%s", sep, key, (s.*p).c_str());
                 },
                 [&](Date Settings::*p) {
                   const Date& d = s.*p;
                   fpf_token(f, token, "%s%s=%.lf/%.lf/%.lf", sep, key, d.day, d.month, d.year);
                 }},
        t.keys[k].target);
  }
  fpf_token(f, token, "\n");
}

// A stage called without an open parameter file (a fault of the caller).
Status not_open(const ParFile& pf, Sink& out) {
  out.alert("The parameter file %s is not open\n", pf.name.c_str());
  return Status::exit_prompt();
}

}  // namespace

Status open_parameter_file(const FileNames& names, ParFile& pf, File& ficparo, Sink& out) {
  pf = ParFile{};
  pf.name = names.optionfile;
  // A name that exists but is no regular file (a FIFO would block the open),
  // or a file with an endless line, is refused before it is opened; a
  // missing file gets the message below.
  if (std::string why;
      access(names.optionfile.c_str(), F_OK) == 0 && !check_input_file(names.optionfile, &why)) {
    out.alert_and_log("%s\n", why.c_str());
    out.log.flush();
    return Status::exit_prompt();
  }
  pf.file = File(names.optionfile, "r");
  if (!pf.file.is_open()) {
    out.alert_and_log("Problem with optionfile %s\n", names.optionfile.c_str());
    out.log.flush();
    return Status::exit_prompt();
  }
  ficparo = File(names.filereso, "w");
  if (!ficparo.is_open()) {
    out.alert_and_log("Problem with Output resultfile: %s\n", names.filereso.c_str());
    out.log.flush();
    return Status::exit_prompt();
  }
  return Status::ok();
}

Status read_parameter_header(ParFile& pf, File& ficparo, Sink& out, Settings& s) {
  if (!pf.file.is_open()) return not_open(pf, out);
  std::FILE* f = pf.file.get();
  copy_comments(pf, ficparo, out, Copy::kLogCounted);
  ++pf.parlinecount;
  const int line = pf.line;
  const ScanEnd e =
      scan(f, pf, kHeaderPattern,
           {word(&s.title), word(&s.datafile), num(&s.lastobs), num(&s.firstpass), num(&s.lastpass),
            num(&s.ftol), num(&s.stepm), num(&s.ncovcol), num(&s.nlstate), num(&s.ndeath),
            num(&s.maxwav), num(&s.mle), num(&s.use_weights), word(&s.model)});
  s.model_read = e.assigned == 14;
  if (!e.complete) {
    report(out, pf, e.line,
           "the header is incomplete: " + e.what +
               "; the header gives title= datafile= lastobs= firstpass= lastpass= ftol= stepm= "
               "ncovcol= nlstate= ndeath= maxwav= mle= weight= model= in this order");
    return Status::exit_prompt();
  }
  const char* echo =
      "title=%s datafile=%s lastobs=%d firstpass=%d lastpass=%d\nftol=%e stepm=%d ncovcol=%d "
      "nlstate=%d ndeath=%d maxwav=%d mle=%d weight=%d\nmodel=%s\n";
#define MOVRA_HEADER_ARGS                                                                   \
  s.title.c_str(), s.datafile.c_str(), s.lastobs, s.firstpass, s.lastpass, s.ftol, s.stepm, \
      s.ncovcol, s.nlstate, s.ndeath, s.maxwav, s.mle, s.use_weights, s.model.c_str()
  out.progress(echo, MOVRA_HEADER_ARGS);
  ficparo.pf(echo, MOVRA_HEADER_ARGS);
  out.log.pf(echo, MOVRA_HEADER_ARGS);
#undef MOVRA_HEADER_ARGS
  out.log.flush();
  if (!check_header(s, out, pf, line)) return Status::exit_prompt();
  copy_comments(pf, ficparo, out, Copy::kLogCounted);
  return Status::ok();
}

Status read_parameter_blocks(const Settings& s, int ncovmodel, ParFile& pf, File& ficparo,
                             Sink& out, Parameters& par) {
  if (!pf.file.is_open()) return not_open(pf, out);
  par.npar = s.nlstate * (s.nstates() - 1) * ncovmodel;
  par.p = nr::vector(1, par.npar);
  par.p.fill(0);
  par.delta = nr::vector(1, par.npar);
  par.delta.fill(0);
  par.covmat = nr::matrix(1, par.npar, 1, par.npar);
  par.covmat.fill(0);

  copy_comments(pf, ficparo, out, Copy::kLogCounted);
  Status r = read_transition_block(Block::kParameters, s, ncovmodel, pf, ficparo, out, par.p);
  if (!r.is_ok()) return r;
  copy_comments(pf, ficparo, out, Copy::kLogCounted);
  r = read_transition_block(Block::kScales, s, ncovmodel, pf, ficparo, out, par.delta);
  if (!r.is_ok()) return r;
  copy_comments(pf, ficparo, out, Copy::kLogUncounted);
  r = read_covariance_block(s, pf, ficparo, out, par);
  if (!r.is_ok() || s.mle != 0) return r;
  // Without a fit the derived tables take their derivatives by differences
  // with the scales as steps: a step of 0 gives 0/0, and every standard
  // error that sums over it is missing, even where the covariance is 0.
  int zero = 0;
  for (int k = 1; k <= par.npar; ++k) zero += par.delta[k] == 0 ? 1 : 0;
  if (zero > 0)
    out.alert_and_log(
        "Warning: %d of the %d scales of %s are 0 (mle=0): the derived tables take their "
        "derivatives by differences with the scales as steps, so their standard errors will be "
        "missing (NaNq); the result parameter file of a fit holds scales to use\n",
        zero, par.npar, pf.name.c_str());
  return r;
}

Status create_result_parameter_file(const FileNames& names, File& ficres, Sink& out) {
  ficres = File(names.rfileres, "w");
  if (!ficres.is_open()) {
    out.alert("Problem writing new parameter file: %s\n", names.rfileres.c_str());
    return Status::exit_prompt();
  }
  ficres.pf("#%s\n", kVersion);
  return Status::ok();
}

double decimal_year(const Date& d) { return ((d.month - 1) / 12 + d.year) + (d.day - 1) / 365; }

Status read_trailing_lines(ParFile& pf, Sink& out, Settings& s, TrailingComments* comments) {
  if (!pf.file.is_open()) return not_open(pf, out);
  comments->before_line.clear();
  for (const TrailingLine& t : trailing_lines()) {
    comments->before_line.push_back(read_comments(pf));
    if (t.before != nullptr) t.before(s);
    std::vector<Out> outs;
    const std::string fmt = line_pattern(t, s, &outs);
    const int line = pf.line;
    if (!read_trailing(pf, out, line_name(t), fmt, outs)) return Status::exit_prompt();
    if (t.after != nullptr) t.after(s);
    if (t.check != nullptr) {
      const std::string why = t.check(s);
      if (!why.empty()) {
        report(out, pf, line, why);
        return Status::exit_prompt();
      }
    }
  }
  return Status::ok();
}

// Each line's own values are those its echo prints: no line adjusts a value
// of another line, so the echo from the final settings is the line as read.
void echo_trailing_lines(const TrailingComments& comments, const Settings& s, File& ficparo,
                         File& ficres, Sink& out) {
  std::size_t i = 0;
  for (const TrailingLine& t : trailing_lines()) {
    if (i < comments.before_line.size())
      for (const std::string& line : comments.before_line[i])
        echo_comment(line, ficparo, out, Copy::kConsoleAndCopy);
    ++i;
    if (t.result_heading != nullptr) ficres.pf("%s", t.result_heading);
    if (t.echo & kCopy) echo_line(ficparo.get(), ficparo.token(), t, s);
    if (t.echo & kResult) echo_line(ficres.get(), ficres.token(), t, s);
    if ((t.echo & kConsole) && !out.quiet) echo_line(out.console, kMissingToken, t, s);
    if (t.echo & kLog) echo_line(out.log.get(), out.log.token(), t, s);
  }
  out.log.flush();
}

Status read_trailing_lines(ParFile& pf, File& ficparo, File& ficres, Sink& out, Settings& s) {
  TrailingComments comments;
  const Status st = read_trailing_lines(pf, out, s, &comments);
  if (st.is_ok()) echo_trailing_lines(comments, s, ficparo, ficres, out);
  return st;
}

void close_parameter_file(ParFile& pf) {
  // The file was only read: a failed close loses nothing.
  static_cast<void>(pf.file.close());
}

}  // namespace movra
