#include "data/data_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cutv.h"
#include "base/input_files.h"
#include "config/model_formula.h"
#include "numeric/parallel_for.h"

namespace movra {
namespace {

// Fields of a line: identifier, covariates, weight, birth, death, then a
// date and a status for each wave.
int needed_fields(const Settings& set) { return 4 + set.ncovcol + 2 * set.maxwav; }

bool is_blank(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

// Walks the blank-separated fields of `line` from the right end: calls
// visit(k, field) with k = 0 for the last field; returns the number of fields.
template <typename Visit>
int fields_from_right(std::string_view line, Visit visit) {
  std::size_t pos = line.size();
  int k = 0;
  for (;;) {
    while (pos > 0 && line[pos - 1] == ' ') --pos;
    if (pos == 0) return k;
    const std::size_t end = pos;
    while (pos > 0 && line[pos - 1] != ' ') --pos;
    visit(k, line.substr(pos, end - pos));
    ++k;
  }
}

// A date field: month/year, one '/' with text on both sides.
bool is_date_field(std::string_view f) {
  const std::size_t slash = f.find('/');
  return slash != std::string_view::npos && slash > 0 && slash + 1 < f.size() &&
         f.find('/', slash + 1) == std::string_view::npos;
}

// Field k from the right is a date: the interview dates (odd k below
// 2*maxwav), then the dates of death and of birth.
bool is_date_position(int k, int maxwav) {
  return (k < 2 * maxwav && k % 2 == 1) || k == 2 * maxwav || k == 2 * maxwav + 1;
}

std::string layout_text(const Settings& set) {
  return spf(
      "expected %d fields (identifier, %d covariate(s), weight, birth and death month/year, "
      "then for each of the %d wave(s) an interview month/year and a status)",
      needed_fields(set), set.ncovcol, set.maxwav);
}

// What field k from the right holds.
std::string field_name(int k, const Settings& set) {
  const int m = set.maxwav;
  if (k < 2 * m)
    return k % 2 == 0 ? spf("the status of wave %d", m - k / 2)
                      : spf("the interview date of wave %d", m - (k - 1) / 2);
  if (k == 2 * m) return "the date of death";
  if (k == 2 * m + 1) return "the date of birth";
  if (k == 2 * m + 2) return "the weight";
  return spf("covariate %d", set.ncovcol - (k - 2 * m - 3));
}

// A number of a data field: digits with an optional sign and an optional
// decimal part, which the reading drops (2.5 reads as 2). Anything else (a
// letter, "nan", an exponent) would read as a wrong number without a word.
bool is_number_text(std::string_view t) {
  std::size_t k = 0;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
  const std::size_t digits = k;
  while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
  if (k == digits) return false;
  if (k < t.size() && t[k] == '.') {
    ++k;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
  }
  return k == t.size();
}

// Months 1-12 or 99 (unknown); years within 1000-3000 or 9999 (unknown).
// Dates far outside would size the tables by ages of millions of years.
bool plausible_month(long m) { return (m >= 1 && m <= 12) || m == 99; }
bool plausible_year(long y) { return (y >= 1000 && y <= 3000) || y == 9999; }

// Checks the text and the range of field k (from the right) of a line; on
// failure returns false with "expected ..., found ..." in `what`. The
// identifier (all fields left of the covariates) may be any text.
bool check_field(int k, std::string_view f, const Settings& set, std::string* what) {
  const int m = set.maxwav;
  if (k > 2 * m + 2 + set.ncovcol) return true;
  // The field's name and text are formatted only for a message: every
  // field of every line passes here.
  const auto name = [k, &set] { return field_name(k, set); };
  const auto found = [f] { return "'" + std::string(f) + "'"; };
  if (is_date_position(k, m)) {
    const std::size_t slash = f.find('/');
    const std::string_view month = f.substr(0, slash), year = f.substr(slash + 1);
    if (!is_number_text(month) || !is_number_text(year) || !plausible_month(whole_number(month)) ||
        !plausible_year(whole_number(year))) {
      *what =
          spf("expected %s as month/year with a month 1-12 or 99 and a year 1000-3000 or "
              "9999, found %s",
              name().c_str(), found().c_str());
      return false;
    }
    return true;
  }
  if (!is_number_text(f)) {
    *what = spf("expected a number as %s, found %s", name().c_str(), found().c_str());
    return false;
  }
  // A weight is read as a whole number (2.5 as 2). A weight of 0 (0.5
  // included) would count a person for nothing and can make the weighted
  // likelihood 0 x infinity, NaN: it is refused.
  if (k == 2 * m + 2 && set.use_weights == 1 && whole_number(f) < 1) {
    *what = spf("expected a weight of 1 or more (weights are read as whole numbers), found %s",
                found().c_str());
    return false;
  }
  return true;
}

// Checks the shape of a non-blank line and the text and range of its
// fields; on failure returns false with the reason in `what`. `nfields`
// receives the number of fields.
bool check_line(std::string_view line, const Settings& set, std::string* what, int* nfields_out) {
  const int nfields = fields_from_right(line, [](int, std::string_view) {});
  *nfields_out = nfields;
  if (nfields < needed_fields(set)) {
    *what = spf("%s, found %d", layout_text(set).c_str(), nfields);
    // A table exported with commas (or semicolons) rather than blanks.
    if (line.find(',') != std::string_view::npos || line.find(';') != std::string_view::npos)
      *what +=
          " (the line holds commas or semicolons: fields are separated by blanks or tabs; "
          "`movra init TABLE.csv` converts a CSV table)";
    return false;
  }
  bool ok = true;
  fields_from_right(line, [&](int k, std::string_view f) {
    if (!ok || k > 2 * set.maxwav + 1 || !is_date_position(k, set.maxwav) || is_date_field(f))
      return;
    ok = false;
    *what = spf("field %d is '%.*s', expected a month/year date", nfields - k,
                static_cast<int>(f.size()), f.data());
  });
  fields_from_right(line, [&](int k, std::string_view f) {
    if (ok) ok = check_field(k, f, set, what);
  });
  return ok;
}

// Cuts one line into individual i, from its right end.
void parse_line(std::string_view line, int i, const Settings& set, Survey* d) {
  std::string_view rest = line, before, after;
  auto cut = [&](char sep) {
    cutv_view(&before, &after, rest, sep);
    rest = before;
    return whole_number(after);
  };
  for (int w = set.maxwav; w >= 1; --w) {
    d->s[w][i] = static_cast<int>(cut(' '));
    d->anint[w][i] = static_cast<double>(cut('/'));
    d->mint[w][i] = static_cast<double>(cut(' '));
  }
  d->death_year[i] = static_cast<double>(cut('/'));
  d->death_month[i] = static_cast<double>(cut(' '));
  d->birth_year[i] = static_cast<double>(cut('/'));
  d->birth_month[i] = static_cast<double>(cut(' '));
  d->weight[i] = static_cast<double>(cut(' '));
  for (int c = set.ncovcol; c >= 1; --c) d->covar[c][i] = static_cast<double>(cut(' '));
  if (rest.size() > 9) rest = rest.substr(rest.size() - 9);
  d->num[i] = whole_number(rest);
}

// Lines checked and parsed per task of the threads.
constexpr int kLinesPerBlock = 4096;

// A line buffer that getline grows as needed, freed at scope end.
struct LineBuffer {
  char* p = nullptr;
  std::size_t cap = 0;
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer() { std::free(p); }
};

}  // namespace

long whole_number(std::string_view t) {
  std::size_t k = 0;
  while (k < t.size() && (t[k] == ' ' || (t[k] >= '\t' && t[k] <= '\r'))) ++k;
  bool neg = false;
  if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
  long long v = 0;
  for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k)
    if (v <= LLONG_MAX / 100) v = v * 10 + (t[k] - '0');
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<long>(v);
}

Status read_data_file(const Settings& set, Survey* data, Sink& out, int nthreads) {
  // A name that is no regular file (a FIFO blocks, /dev/zero is one endless
  // line) or a file with a line over the bound is refused before reading.
  if (std::string why;
      access(set.datafile.c_str(), F_OK) == 0 && !check_input_file(set.datafile, &why)) {
    out.alert_and_log("%s\n", why.c_str());
    return Status::exit_prompt();
  }
  File in(set.datafile, "r");
  if (!in.is_open()) {
    out.alert("Problem with datafile: %s\n", set.datafile.c_str());
    return Status::exit_prompt();
  }
  if (set.maxwav < 1 || set.ncovcol < 0) {
    out.alert_and_log(
        "%s: maxwav=%d and ncovcol=%d in the parameter file: a data line needs at least one wave "
        "and no negative number of covariates\n",
        set.datafile.c_str(), set.maxwav, set.ncovcol);
    return Status::exit_prompt();
  }
  // The lines are read and kept first, so that the arrays are sized by
  // the lines the file holds, not by a lastobs far above them: the text of
  // the non-blank lines in one buffer, line j at [begin[j], begin[j+1]). A
  // blank line followed by data ends the reading; so does lastobs.
  std::string text;
  std::vector<std::size_t> begin{0};
  std::vector<int> lineno_of;         // the line number of each kept line
  std::vector<unsigned char> tabbed;  // whether it held tabs
  int blank_line = 0;                 // the first blank line, when data follow it
  int lineno = 0;
  bool read_error = false;
  {
    // The kept text is at most the file: reserved once, it is not copied
    // as it grows.
    if (struct stat st{};
        fstat(fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      text.reserve(static_cast<std::size_t>(st.st_size));
    LineBuffer buf;
    int first_blank = 0;
    while (lineno_of.size() < static_cast<std::size_t>(set.lastobs)) {
      const ssize_t len = getline(&buf.p, &buf.cap, in.get());
      if (len < 0) break;
      ++lineno;
      std::string_view line(buf.p, static_cast<std::size_t>(len));
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // A byte-order mark would be read into the first identifier (as 0).
      if (lineno == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") {
        line.remove_prefix(3);
        out.alert_and_log(
            "%s:1: warning: the UTF-8 byte-order mark at the start of the file is skipped\n",
            set.datafile.c_str());
      }
      // Tabs separate fields as blanks do; a line without them is read as
      // it always was.
      std::string untabbed;
      const bool tabs = line.find('\t') != std::string_view::npos;
      if (tabs) {
        untabbed.assign(line);
        std::replace(untabbed.begin(), untabbed.end(), '\t', ' ');
        line = untabbed;
      }
      if (is_blank(line)) {
        if (first_blank == 0) first_blank = lineno;
        continue;
      }
      if (first_blank != 0) {
        blank_line = first_blank;
        break;
      }
      text.append(line);
      begin.push_back(text.size());
      lineno_of.push_back(lineno);
      tabbed.push_back(tabs ? 1 : 0);
    }
    read_error = blank_line == 0 && std::ferror(in.get());
  }
  const int nkept = static_cast<int>(lineno_of.size());
  const auto line_at = [&text, &begin](int j) {
    const auto u = static_cast<std::size_t>(j);
    return std::string_view(text).substr(begin[u], begin[u + 1] - begin[u]);
  };

  // Each kept line checked, in blocks on the threads. A block keeps its
  // first failure, its first line with extra fields and the counts of the
  // weights with a decimal part or clamped, with the first of each; the
  // messages then come in the order of the lines, as a reading line by
  // line gives them: the warning of extra fields when it comes before the
  // first failure, then the first failure, else the blank line inside the
  // data or the read error, else the warnings of the whole file.
  struct Seen {
    long count = 0;
    struct {
      int line = 0;
      std::string text;
    } first;
  };
  struct BlockCheck {
    int failed = -1, extra = -1, extra_fields = 0;
    std::string what;
    Seen fractional, clamped;
  };
  const int nblocks = (nkept + kLinesPerBlock - 1) / kLinesPerBlock;
  std::vector<BlockCheck> checks(static_cast<std::size_t>(nblocks));
  parallel_for(nthreads, nblocks, [&](int, int blk) {
    BlockCheck& c = checks[static_cast<std::size_t>(blk)];
    const int j1 = std::min(nkept, (blk + 1) * kLinesPerBlock);
    std::string what;
    for (int j = blk * kLinesPerBlock; j < j1; ++j) {
      const std::string_view line = line_at(j);
      const int ln = lineno_of[static_cast<std::size_t>(j)];
      int nfields = 0;
      if (!check_line(line, set, &what, &nfields)) {
        if (tabbed[static_cast<std::size_t>(j)] && nfields < needed_fields(set))
          what += " (the line holds tabs, read as blanks)";
        c.failed = j;
        c.what = what;
        return;
      }
      if (nfields > needed_fields(set) && c.extra < 0) {
        c.extra = j;
        c.extra_fields = nfields;
      }
      if (set.use_weights == 1)
        fields_from_right(line, [&](int k, std::string_view f) {
          if (k != 2 * set.maxwav + 2) return;
          if (f.find('.') != std::string_view::npos && c.fractional.count++ == 0)
            c.fractional.first = {ln, std::string(f)};
          if (whole_number(f) >= INT_MAX && c.clamped.count++ == 0)
            c.clamped.first = {ln, std::string(f)};
        });
    }
  });
  const char* file = set.datafile.c_str();
  for (const BlockCheck& c : checks) {
    if (c.extra >= 0) {
      // The leading fields are read together as the identifier, which is
      // what a wrong ncovcol also gives: say so once.
      out.alert_and_log(
          "%s:%d: warning: %d fields where %d are expected (ncovcol=%d, maxwav=%d); the first "
          "%d are read as the identifier, and other lines may be alike\n",
          file, lineno_of[static_cast<std::size_t>(c.extra)], c.extra_fields, needed_fields(set),
          set.ncovcol, set.maxwav, c.extra_fields - needed_fields(set) + 1);
      break;
    }
    if (c.failed >= 0) break;
  }
  for (const BlockCheck& c : checks) {
    if (c.failed >= 0) {
      out.alert_and_log("%s:%d: %s\n", file, lineno_of[static_cast<std::size_t>(c.failed)],
                        c.what.c_str());
      return Status::exit_prompt();
    }
  }
  if (blank_line != 0) {
    out.alert_and_log("%s:%d: blank line inside the data, %s\n", file, blank_line,
                      layout_text(set).c_str());
    return Status::exit_prompt();
  }
  if (read_error) {
    out.alert_and_log("%s: read error after line %d\n", file, lineno);
    return Status::exit_prompt();
  }
  {
    // What the reading accepts but changes, or what is likely a mistake, is
    // said once with a count and the first line.
    Seen fractional, clamped, duplicated;
    for (const BlockCheck& c : checks) {
      for (auto [all, one] : {std::pair{&fractional, &c.fractional}, {&clamped, &c.clamped}}) {
        if (one->count > 0 && all->count == 0) all->first = one->first;
        all->count += one->count;
      }
    }
    // A repeated line: each line's hash on the threads, then the lines in
    // order into an open-addressing table of the first line of each text
    // (a line equal to one already there is counted, not kept).
    std::vector<std::size_t> hash(static_cast<std::size_t>(nkept));
    parallel_for(nthreads, nblocks, [&](int, int blk) {
      const int j1 = std::min(nkept, (blk + 1) * kLinesPerBlock);
      for (int j = blk * kLinesPerBlock; j < j1; ++j)
        hash[static_cast<std::size_t>(j)] = std::hash<std::string_view>{}(line_at(j));
    });
    std::size_t cap = 16;
    while (cap < 2 * static_cast<std::size_t>(nkept)) cap *= 2;
    std::vector<int> first_of(cap, -1);  // the kept line at each position, -1 when free
    for (int j = 0; j < nkept; ++j) {
      const std::size_t h = hash[static_cast<std::size_t>(j)];
      std::size_t at = h & (cap - 1);
      for (; first_of[at] >= 0; at = (at + 1) & (cap - 1)) {
        const int f = first_of[at];
        if (hash[static_cast<std::size_t>(f)] == h && line_at(f) == line_at(j)) break;
      }
      if (first_of[at] < 0) {
        first_of[at] = j;
      } else if (duplicated.count++ == 0) {
        duplicated.first = {lineno_of[static_cast<std::size_t>(j)],
                            std::to_string(lineno_of[static_cast<std::size_t>(first_of[at])])};
      }
    }
    if (fractional.count > 0)
      out.alert_and_log(
          "%s:%d: warning: the weight %s has a decimal part, which is dropped (weights are read as "
          "whole numbers); %ld weight(s) in all\n",
          file, fractional.first.line, fractional.first.text.c_str(), fractional.count);
    if (clamped.count > 0)
      out.alert_and_log(
          "%s:%d: warning: the weight %s is read as %d, the largest weight; %ld weight(s) in "
          "all\n",
          file, clamped.first.line, clamped.first.text.c_str(), INT_MAX, clamped.count);
    if (duplicated.count > 0)
      out.alert_and_log(
          "%s:%d: warning: the line repeats line %s exactly (the same person entered twice?); %ld "
          "repeated line(s) in all, each read as one more person\n",
          file, duplicated.first.line, duplicated.first.text.c_str(), duplicated.count);
  }

  const int n = nkept;
  Survey& d = *data;
  d.covar = nr::matrix(0, covar_last_row(set), 1, n);
  d.covar.fill(0.0);
  d.num = nr::lvector(1, n);
  d.weight = nr::vector(1, n);
  d.weight.fill(1.0);
  d.birth_month = nr::vector(1, n);
  d.birth_year = nr::vector(1, n);
  d.death_month = nr::vector(1, n);
  d.death_year = nr::vector(1, n);
  d.agedc = nr::vector(1, n);
  d.agedc.fill(0.0);
  d.s = nr::imatrix(1, set.maxwav + 1, 1, n);
  d.s.fill(0);
  d.mint = nr::matrix(1, set.maxwav, 1, n);
  d.anint = nr::matrix(1, set.maxwav, 1, n);
  // Each line fills its own column of the arrays.
  parallel_for(nthreads, nblocks, [&](int, int blk) {
    const int j1 = std::min(nkept, (blk + 1) * kLinesPerBlock);
    for (int j = blk * kLinesPerBlock; j < j1; ++j) parse_line(line_at(j), j + 1, set, data);
  });
  d.imx = n;
  return Status::ok();
}

}  // namespace movra
