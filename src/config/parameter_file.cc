#include "config/parameter_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "numeric/textio.h"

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
void report(Streams& st, const ParFile& pf, int line, const std::string& what) {
  con("%s:%d: %s\n", pf.name.c_str(), line, what.c_str());
  st.out.log.pf("%s:%d: %s\n", pf.name.c_str(), line, what.c_str());
  st.out.log.flush();
}

// Parses the whole of `t` as a finite number.
bool parse_double(const std::string& t, double* v) {
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double x = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(x)) return false;
  *v = x;
  return true;
}

// ---- Comments ----

enum class Copy { kLogCounted, kLogUncounted, kConsoleAndCopy };

// Copies every comment line at the reading position: the console gets the
// line and a line end (an empty line after each comment), the "o" file the
// line unchanged, the log the line unless `how` says otherwise. Blanks and
// blank lines around the comments are skipped.
void copy_comments(std::FILE* f, ParFile& pf, Streams& st, Copy how) {
  for (;;) {
    skip_space(f, pf);
    if (peekc(f) != '#') return;
    std::string line;
    for (int c = nextc(f, pf); c != EOF; c = nextc(f, pf)) {
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    con("%s\n", line.c_str());
    st.ficparo.pf("%s", line.c_str());
    if (how != Copy::kConsoleAndCopy) st.out.log.pf("%s", line.c_str());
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
ScanEnd scan(std::FILE* f, ParFile& pf, const char* fmt, std::initializer_list<Out> outs) {
  ScanEnd e;
  const Out* out = outs.begin();
  std::string key;  // the last key of the pattern, for the messages
  for (const char* p = fmt; *p;) {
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
      if (!parse_double(t, &v)) {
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
bool read_line_number(std::FILE* f, ParFile& pf, Streams& st, const std::string& ctx, int k,
                      int count, double* v) {
  skip_blanks(f, pf);
  const int c = peekc(f);
  if (c == '\n' || c == EOF) {
    report(st, pf, pf.line, spf("expected %d numbers %s, found %d", count, ctx.c_str(), k - 1));
    return false;
  }
  const int line = pf.line;
  const std::string t = read_token(f, pf);
  if (!parse_double(t, v)) {
    report(st, pf, line,
           spf("'%s' is not a number (number %d of %d %s)", t.c_str(), k, count, ctx.c_str()));
    return false;
  }
  return true;
}

// Checks that the current line ends after its numbers. Returns false after
// reporting.
bool expect_line_end(std::FILE* f, ParFile& pf, Streams& st, const std::string& ctx, int count) {
  skip_blanks(f, pf);
  const int c = peekc(f);
  if (c == '\n' || c == EOF) return true;
  const int line = pf.line;
  report(
      st, pf, line,
      spf("expected %d numbers %s, found more: %s", count, ctx.c_str(), found_here(f, pf).c_str()));
  return false;
}

// Positions the reader at the next line of a block and reports a file that
// ends there or a comment inside the block. `expected` names the line.
bool at_block_line(std::FILE* f, ParFile& pf, Streams& st, const char* block,
                   const std::string& expected) {
  skip_space(f, pf);
  const int c = peekc(f);
  if (c == EOF) {
    report(st, pf, pf.line,
           spf("the file ends inside the %s block, where %s is expected", block, expected.c_str()));
    return false;
  }
  if (c == '#') {
    report(st, pf, pf.line,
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
Status read_transition_block(Block b, const Settings& s, int ncovmodel, Streams& st, ParFile& pf,
                             nr::Vector& v) {
  std::FILE* f = st.ficpar.get();
  const char* block = b == Block::kParameters ? "parameter" : "scale";
  const bool echo = s.mle == 1;
  const int ns = s.nstates();
  for (int i = 1; i <= s.nlstate; ++i) {
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      const std::string expected = spf("the line labelled %d%d", i, j);
      if (!at_block_line(f, pf, st, block, expected)) return Status::exit_prompt();
      const int line = pf.line;
      int label[2];
      for (int d = 0; d < 2; ++d) {
        if (d == 1) skip_blanks(f, pf);
        if (!is_digit(peekc(f))) {
          report(st, pf, line,
                 spf("expected the label %d%d of a %s line (two digits), found %s", i, j, block,
                     found_here(f, pf).c_str()));
          return Status::exit_prompt();
        }
        label[d] = nextc(f, pf) - '0';
      }
      const int i1 = label[0], j1 = label[1];
      if (i1 != i && j1 != j) {
        con("Error in line parameters number %d, %1d%1d instead of %1d%1d \n", pf.parlinecount, i,
            j, i1, j1);
        return Status::exit(1);
      }
      if (b == Block::kParameters) {
        st.ficparo.pf("%1d%1d", i1, j1);
        if (echo) con("%1d%1d", i, j);
        st.out.log.pf("%1d%1d", i, j);
        ++pf.parlinecount;
      } else {
        ++pf.parlinecount;
        con("%1d%1d", i, j);
        st.ficparo.pf("%1d%1d", i1, j1);
        st.out.log.pf("%1d%1d", i1, j1);
      }
      const std::string ctx = spf("after label %d%d", i1, j1);
      for (int k = 1; k <= ncovmodel; ++k) {
        double x = 0;
        if (!read_line_number(f, pf, st, ctx, k, ncovmodel, &x)) return Status::exit_prompt();
        v[param_index(i, j, k, ns, ncovmodel)] = x;
        if (b == Block::kParameters) {
          if (echo) con(" %lf", x);
          st.out.log.pf(" %lf", x);
          st.ficparo.pf(" %lf", x);
        } else {
          con(" %le", x);
          st.ficparo.pf(" %le", x);
          st.out.log.pf(" %le", x);
        }
      }
      if (!expect_line_end(f, pf, st, ctx, ncovmodel)) return Status::exit_prompt();
      skip_space(f, pf);
      if (b == Block::kParameters) {
        if (echo) con("\n");
        st.out.log.pf("\n");
        st.ficparo.pf("\n");
      } else {
        con("\n");
        st.ficparo.pf("\n");
        st.out.log.pf("\n");
      }
    }
  }
  st.out.log.flush();
  return Status::ok();
}

// Reads the covariance block: line i holds a label word and covmat[i][1..i].
Status read_covariance_block(const Settings& s, Streams& st, ParFile& pf, Parameters& par) {
  std::FILE* f = st.ficpar.get();
  const bool echo = s.mle == 1;
  for (int i = 1; i <= par.npar; ++i) {
    if (!at_block_line(f, pf, st, "covariance", spf("line %d of %d", i, par.npar)))
      return Status::exit_prompt();
    const std::string label = read_token(f, pf);
    if (echo) con("%s", label.c_str());
    st.out.log.pf("%s", label.c_str());
    st.ficparo.pf("%s", label.c_str());
    const std::string ctx = spf("on line %d of the covariance block (label %s)", i, label.c_str());
    for (int j = 1; j <= i; ++j) {
      double x = 0;
      if (!read_line_number(f, pf, st, ctx, j, i, &x)) return Status::exit_prompt();
      par.covmat[i][j] = x;
      if (echo) con(" %.5le", x);
      st.out.log.pf(" %.5le", x);
      st.ficparo.pf(" %.5le", x);
    }
    if (!expect_line_end(f, pf, st, ctx, i)) return Status::exit_prompt();
    skip_space(f, pf);
    if (echo) con("\n");
    st.out.log.pf("\n");
    st.ficparo.pf("\n");
  }
  for (int i = 1; i <= par.npar; ++i)
    for (int j = i + 1; j <= par.npar; ++j) par.covmat[i][j] = par.covmat[j][i];
  if (echo) con("\n");
  st.out.log.pf("\n");
  st.out.log.flush();
  return Status::ok();
}

// Checks the header settings that size the tables of a run.
bool check_header(const Settings& s, Streams& st, const ParFile& pf, int line) {
  std::string why;
  const int ns = s.nstates();
  if (s.nlstate < 1 || s.ndeath < 0) {
    why =
        spf("nlstate=%d ndeath=%d: at least one live state and no negative number of death "
            "states are needed",
            s.nlstate, s.ndeath);
  } else if (ns < 2 || ns > 9) {
    why =
        spf("nlstate=%d and ndeath=%d make %d states; a run needs 2 to 9 states (the labels "
            "of the parameter lines have one digit per state)",
            s.nlstate, s.ndeath, ns);
  } else if (s.lastobs < 1) {
    why = spf("lastobs=%d: at least one data line must be read", s.lastobs);
  } else if (s.maxwav < 1) {
    why = spf("maxwav=%d: the data lines need at least one wave", s.maxwav);
  } else if (s.firstpass < 1 || s.firstpass > s.lastpass || s.lastpass > s.maxwav) {
    why =
        spf("firstpass=%d lastpass=%d maxwav=%d: the waves used must satisfy "
            "1 <= firstpass <= lastpass <= maxwav",
            s.firstpass, s.lastpass, s.maxwav);
  } else if (s.stepm < 1) {
    why = spf("stepm=%d: the step of the model must be at least one month", s.stepm);
  } else if (s.ncovcol < 0) {
    why = spf("ncovcol=%d: the number of covariate columns cannot be negative", s.ncovcol);
  }
  if (why.empty()) return true;
  report(st, pf, line, why);
  return false;
}

constexpr const char* kHeaderPattern =
    "title=%s datafile=%s lastobs=%d firstpass=%d lastpass=%d\nftol=%lf stepm=%d ncovcol=%d "
    "nlstate=%d ndeath=%d maxwav=%d mle=%d weight=%d model=%s\n";

// Reads one trailing line with `fmt`; a missing or incomplete line is
// reported with `name`, the line's description.
bool read_trailing(std::FILE* f, ParFile& pf, Streams& st, const char* name, const char* fmt,
                   std::initializer_list<Out> outs) {
  if (peekc(f) == EOF) {
    report(st, pf, pf.line, spf("the file ends before the %s line", name));
    return false;
  }
  const ScanEnd e = scan(f, pf, fmt, outs);
  if (e.complete) return true;
  report(st, pf, e.line, spf("the %s line is incomplete: %s", name, e.what.c_str()));
  return false;
}

// A stage called without an open parameter file (a fault of the caller).
Status not_open(const ParFile& pf) {
  con("The parameter file %s is not open\n", pf.name.c_str());
  return Status::exit_prompt();
}

}  // namespace

Status open_parameter_file(const FileNames& names, Streams& st, ParFile& pf) {
  pf = ParFile{};
  pf.name = names.optionfile;
  st.ficpar = File(names.optionfile, "r");
  if (!st.ficpar.is_open()) {
    con("Problem with optionfile %s\n", names.optionfile.c_str());
    st.out.log.pf("Problem with optionfile %s\n", names.optionfile.c_str());
    st.out.log.flush();
    return Status::exit_prompt();
  }
  st.ficparo = File(names.filereso, "w");
  if (!st.ficparo.is_open()) {
    con("Problem with Output resultfile: %s\n", names.filereso.c_str());
    st.out.log.pf("Problem with Output resultfile: %s\n", names.filereso.c_str());
    st.out.log.flush();
    return Status::exit_prompt();
  }
  return Status::ok();
}

Status read_parameter_header(Settings& s, Streams& st, ParFile& pf) {
  if (!st.ficpar.is_open()) return not_open(pf);
  std::FILE* f = st.ficpar.get();
  copy_comments(f, pf, st, Copy::kLogCounted);
  ++pf.parlinecount;
  const int line = pf.line;
  const ScanEnd e =
      scan(f, pf, kHeaderPattern,
           {word(&s.title), word(&s.datafile), num(&s.lastobs), num(&s.firstpass), num(&s.lastpass),
            num(&s.ftol), num(&s.stepm), num(&s.ncovcol), num(&s.nlstate), num(&s.ndeath),
            num(&s.maxwav), num(&s.mle), num(&s.weightopt), word(&s.model)});
  s.model_read = e.assigned == 14;
  if (!e.complete) {
    report(st, pf, e.line,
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
      s.ncovcol, s.nlstate, s.ndeath, s.maxwav, s.mle, s.weightopt, s.model.c_str()
  con(echo, MOVRA_HEADER_ARGS);
  st.ficparo.pf(echo, MOVRA_HEADER_ARGS);
  st.out.log.pf(echo, MOVRA_HEADER_ARGS);
#undef MOVRA_HEADER_ARGS
  st.out.log.flush();
  if (!check_header(s, st, pf, line)) return Status::exit_prompt();
  copy_comments(f, pf, st, Copy::kLogCounted);
  return Status::ok();
}

Status read_parameter_blocks(const Settings& s, int ncovmodel, const FileNames& names, Streams& st,
                             ParFile& pf, Parameters& par) {
  if (!st.ficpar.is_open()) return not_open(pf);
  std::FILE* f = st.ficpar.get();
  par.npar = s.nlstate * (s.nstates() - 1) * ncovmodel;
  par.p = nr::vector(1, par.npar);
  par.p.fill(0);
  par.delta = nr::vector(1, par.npar);
  par.delta.fill(0);
  par.covmat = nr::matrix(1, par.npar, 1, par.npar);
  par.covmat.fill(0);

  copy_comments(f, pf, st, Copy::kLogCounted);
  Status r = read_transition_block(Block::kParameters, s, ncovmodel, st, pf, par.p);
  if (!r.is_ok()) return r;
  copy_comments(f, pf, st, Copy::kLogCounted);
  r = read_transition_block(Block::kScales, s, ncovmodel, st, pf, par.delta);
  if (!r.is_ok()) return r;
  copy_comments(f, pf, st, Copy::kLogUncounted);
  r = read_covariance_block(s, st, pf, par);
  if (!r.is_ok()) return r;

  st.ficres = File(names.rfileres, "w");
  if (!st.ficres.is_open()) {
    con("Problem writing new parameter file: %s\n", names.rfileres.c_str());
    return Status::exit_prompt();
  }
  st.ficres.pf("#%s\n", kVersion);
  return Status::ok();
}

double decimal_year(const Date& d) { return ((d.month - 1) / 12 + d.year) + (d.day - 1) / 365; }

Status read_trailing_lines(Settings& s, Streams& st, ParFile& pf) {
  if (!st.ficpar.is_open()) return not_open(pf);
  std::FILE* f = st.ficpar.get();
  File& o = st.ficparo;
  File& res = st.ficres;

  copy_comments(f, pf, st, Copy::kConsoleAndCopy);
  s.estepm = 0;
  if (!read_trailing(f, pf, st, "table ages (agemin= agemax= bage= fage= estepm=)",
                     "agemin=%lf agemax=%lf bage=%lf fage=%lf estepm=%d\n",
                     {num(&s.agemin), num(&s.agemax), num(&s.bage), num(&s.fage), num(&s.estepm)}))
    return Status::exit_prompt();
  s.ages_read = true;
  if (s.estepm == 0 || s.estepm < s.stepm) s.estepm = s.stepm;
  if (s.fage <= 2) {
    s.bage = s.agemin;
    s.fage = s.agemax;
  }
  res.pf(
      "# agemin agemax for life expectancy, bage fage (if mle==0 ie no data nor Max "
      "likelihood).\n");
  res.pf("agemin=%.0f agemax=%.0f bage=%.0f fage=%.0f estepm=%d\n", s.agemin, s.agemax, s.bage,
         s.fage, s.estepm);
  o.pf("agemin=%.0f agemax=%.0f bage=%.0f fage=%.0f estepm=%d\n", s.agemin, s.agemax, s.bage,
       s.fage, s.estepm);

  copy_comments(f, pf, st, Copy::kConsoleAndCopy);
  Date& b = s.begin_prev;
  Date& e = s.end_prev;
  if (!read_trailing(f, pf, st, "prevalence period (begin-prev-date= end-prev-date= mov_average=)",
                     "begin-prev-date=%lf/%lf/%lf end-prev-date=%lf/%lf/%lf mov_average=%d\n",
                     {num(&b.day), num(&b.month), num(&b.year), num(&e.day), num(&e.month),
                      num(&e.year), num(&s.mobilav)}))
    return Status::exit_prompt();
  {
    const char* fmt =
        "begin-prev-date=%.lf/%.lf/%.lf end-prev-date=%.lf/%.lf/%.lf mov_average=%d\n";
    o.pf(fmt, b.day, b.month, b.year, e.day, e.month, e.year, s.mobilav);
    res.pf(fmt, b.day, b.month, b.year, e.day, e.month, e.year, s.mobilav);
    con(fmt, b.day, b.month, b.year, e.day, e.month, e.year, s.mobilav);
    st.out.log.pf(fmt, b.day, b.month, b.year, e.day, e.month, e.year, s.mobilav);
  }

  copy_comments(f, pf, st, Copy::kConsoleAndCopy);
  s.prevdatebeg = decimal_year(b);
  s.prevdateend = decimal_year(e);
  if (!read_trailing(f, pf, st, "population-based variance (pop_based=)", "pop_based=%d\n",
                     {num(&s.popbased)}))
    return Status::exit_prompt();
  o.pf("pop_based=%d\n", s.popbased);
  res.pf("pop_based=%d\n", s.popbased);

  copy_comments(f, pf, st, Copy::kConsoleAndCopy);
  Date& sp = s.start_proj;
  Date& fp = s.final_proj;
  if (!read_trailing(f, pf, st,
                     "forecast (prevforecast= starting-proj-date= final-proj-date= "
                     "mobil_average=)",
                     "prevforecast=%d starting-proj-date=%lf/%lf/%lf final-proj-date=%lf/%lf/%lf "
                     "mobil_average=%d\n",
                     {num(&s.prevforecast), num(&sp.day), num(&sp.month), num(&sp.year),
                      num(&fp.day), num(&fp.month), num(&fp.year), num(&s.mobil_average)}))
    return Status::exit_prompt();
  {
    const char* fmt =
        "prevforecast=%d starting-proj-date=%.lf/%.lf/%.lf final-proj-date=%.lf/%.lf/%.lf "
        "mobil_average=%d\n";
    o.pf(fmt, s.prevforecast, sp.day, sp.month, sp.year, fp.day, fp.month, fp.year,
         s.mobil_average);
    con(fmt, s.prevforecast, sp.day, sp.month, sp.year, fp.day, fp.month, fp.year, s.mobil_average);
    st.out.log.pf(fmt, s.prevforecast, sp.day, sp.month, sp.year, fp.day, fp.month, fp.year,
                  s.mobil_average);
    res.pf(fmt, s.prevforecast, sp.day, sp.month, sp.year, fp.day, fp.month, fp.year,
           s.mobil_average);
  }

  copy_comments(f, pf, st, Copy::kConsoleAndCopy);
  Date& pd = s.popfiledate;
  Date& lp = s.last_popfiledate;
  if (!read_trailing(f, pf, st,
                     "population forecast (popforecast= popfile= popfiledate= "
                     "last-popfiledate=)",
                     "popforecast=%d popfile=%s popfiledate=%lf/%lf/%lf "
                     "last-popfiledate=%lf/%lf/%lf\n",
                     {num(&s.popforecast), word(&s.popfile), num(&pd.day), num(&pd.month),
                      num(&pd.year), num(&lp.day), num(&lp.month), num(&lp.year)}))
    return Status::exit_prompt();
  {
    const char* fmt =
        "popforecast=%d popfile=%s popfiledate=%.lf/%.lf/%.lf last-popfiledate=%.lf/%.lf/%.lf\n";
    o.pf(fmt, s.popforecast, s.popfile.c_str(), pd.day, pd.month, pd.year, lp.day, lp.month,
         lp.year);
    res.pf(fmt, s.popforecast, s.popfile.c_str(), pd.day, pd.month, pd.year, lp.day, lp.month,
           lp.year);
  }
  st.out.log.flush();
  return Status::ok();
}

}  // namespace movra
