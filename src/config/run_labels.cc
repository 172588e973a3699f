/*
 * Turns the optional names lines at the end of a parameter file into a RunLabels and later uses it
 * to put names in place of numbers. The two readers load the rest of the file and hand it to
 * parse_run_labels, which cuts it into lines and gives each to the parsers for states and
 * covariates. These share one Block and report faults as strings: "" means success, and the first
 * other string stops the parsing and gets its file and line in front. The remaining functions only
 * read a RunLabels, to write it back as lines or to rename terms and free text.
 */
#include "config/run_labels.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace movra {
namespace {

// Tested on the line's extent in the text, before the line is copied out and split.
constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;  // 1 MiB

// '\r' counts as a blank, so lines ending in "\r\n" parse like those ending in "\n".
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A short quotation of `t` for the messages.
std::string quoted(const std::string& t) {
  if (t.size() <= 40) return "'" + t + "'";
  return "'" + t.substr(0, 40) + "...'";
}

// Splits `s` at every `sep` outside double quotes. Sets `*unterminated`
// when a quote is left open.
std::vector<std::string> split_outside_quotes(const std::string& s, char sep, bool* unterminated) {
  // Starting with one empty part gives n + 1 parts for n separators: "a,,b" gives "a", "", "b",
  // and an empty string gives one empty part. Callers rely on the empty parts to report a missing
  // name, or drop them. The quotes stay in the parts for unquote to remove.
  std::vector<std::string> parts(1);
  bool in_quotes = false;
  for (const char c : s) {
    if (c == '"') in_quotes = !in_quotes;  // "" inside toggles twice: stays quoted
    // With ' ' as separator every kind of blank splits, tabs included.
    if (!in_quotes && (sep == ' ' ? is_blank(c) : c == sep)) {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(c);
  }
  *unterminated = in_quotes;
  return parts;
}

// Removes the quotes of `s`: a quoted run loses its quotes, "" in it is one
// quote. `s` has no open quote.
std::string unquote(const std::string& s) {
  std::string t;
  bool in_quotes = false;
  // Inside quotes a pair is tested before a closing quote, so "a""b" in quotes gives a"b. Outside
  // quotes a quote only opens a run, so "" alone gives the empty string.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '"') {
      t.push_back(s[i]);
    } else if (in_quotes && i + 1 < s.size() && s[i + 1] == '"') {
      t.push_back('"');
      ++i;
    } else {
      in_quotes = !in_quotes;
    }
  }
  return t;
}

// `s` as a name the reader gives back unchanged.
std::string quote_if_needed(const std::string& s) {
  // Holds every character that the line, list or level splitting treats specially, and '#', which
  // starts a comment. The empty string is quoted too.
  const bool plain =
      !s.empty() && s.front() != '#' && s.find_first_of(" \t\r\v\f\n,:=\"") == std::string::npos;
  if (plain) return s;
  std::string t = "\"";
  for (const char c : s) {
    if (c == '"') t.push_back('"');
    t.push_back(c);
  }
  return t + "\"";
}

// Parses the whole of `t` as an int.
bool parse_int(const std::string& t, int* v) {
  // strtol skips leading blanks by itself, so they are refused here. It also takes a sign, so
  // callers that need 0 or more test the range themselves.
  if (t.empty() || is_blank(t.front())) return false;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise be taken
  // for one of this number.
  errno = 0;
  char* end = nullptr;
  const long x = std::strtol(t.c_str(), &end, 10);
  // Characters left after the number ("3x") fail, and so does a value that fits a long but not an
  // int.
  if (end != t.c_str() + t.size() || errno != 0 || x < INT_MIN || x > INT_MAX) return false;
  *v = static_cast<int>(x);
  return true;
}

// The parsing state across the lines of the block.
struct Block {
  // Both references point at objects of parse_run_labels and stay valid only during that call.
  const LabelLimits& limits;
  RunLabels& labels;
  // Set by the first key line and never cleared: from then on an unknown line is a fault instead
  // of being skipped.
  bool started = false;
  bool have_states = false;
};

// Parses a comma-separated list of names (states=); "" or what was wrong.
std::string parse_states(const std::string& value, Block& b) {
  if (b.have_states) return "expected one states= line, found a second one";
  bool open = false;
  std::vector<std::string> raw = split_outside_quotes(value, ',', &open);
  if (open) return "expected a closing quote in states=, found the end of the line";
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const std::string& r : raw) {
    // Quotes go before the comparison, so ill and "ill" count as the same name twice.
    const std::string n = unquote(r);
    if (n.empty())
      return "expected a state name between the commas of states=, found " + quoted(value);
    if (!seen.insert(n).second)
      return "expected distinct state names, found " + quoted(n) + " twice";
    names.push_back(n);
  }
  if (static_cast<int>(names.size()) != b.limits.nstates)
    return "expected " + std::to_string(b.limits.nstates) +
           " state names (nlstate + ndeath) in states=, found " + std::to_string(names.size());
  // Stored only once all checks have passed.
  b.labels.states = std::move(names);
  b.have_states = true;
  return "";
}

// Parses levels=code:label,...; "" or what was wrong.
std::string parse_levels(const std::string& value, CovariateInfo& c) {
  bool open = false;
  const std::vector<std::string> items = split_outside_quotes(value, ',', &open);
  std::set<int> codes;
  std::set<std::string> labels;
  for (const std::string& item : items) {
    // Position of the first colon outside quotes. Later colons belong to the label: 1:a:b is code
    // 1 with label a:b.
    const std::size_t colon = [&] {
      bool q = false;
      for (std::size_t i = 0; i < item.size(); ++i) {
        if (item[i] == '"') q = !q;
        if (!q && item[i] == ':') return i;
      }
      return std::string::npos;
    }();
    if (colon == std::string::npos) return "expected code:label in levels=, found " + quoted(item);
    int code = 0;
    if (!parse_int(item.substr(0, colon), &code) || code < 0)
      return "expected a code 0 or more before ':' in levels=, found " +
             quoted(item.substr(0, colon));
    const std::string label = unquote(item.substr(colon + 1));
    if (label.empty())
      return "expected a label after '" + std::to_string(code) + ":' in levels=, found nothing";
    // Codes are compared as numbers, so 0 and 00 are duplicates.
    if (!codes.insert(code).second)
      return "expected distinct codes in levels=, found " + std::to_string(code) + " twice";
    if (!labels.insert(label).second)
      return "expected distinct labels in levels=, found " + quoted(label) + " twice";
    c.levels.emplace_back(code, label);
  }
  // Codes are distinct by now, so the pairs sort by code alone and labels never decide the order.
  std::sort(c.levels.begin(), c.levels.end());
  return "";
}

// Parses `covariate=Vk name=... [levels=...] [factor] [reference=code]`,
// `items` being the blank-separated items of the line.
std::string parse_covariate(const std::vector<std::string>& items, Block& b) {
  // Filled locally and added to the block at the end, so a faulty line adds no covariate.
  CovariateInfo c;
  const std::string vk = items[0].substr(std::string("covariate=").size());
  int k = 0;
  // The length test comes first, so that vk[0] and the digits after it exist.
  if (vk.size() < 2 || vk[0] != 'V' || !parse_int(vk.substr(1), &k) || k < 1 ||
      k > b.limits.ncovcol)
    return "expected covariate=V1..V" + std::to_string(b.limits.ncovcol) +
           " (ncovcol=" + std::to_string(b.limits.ncovcol) + "), found " + quoted(items[0]);
  c.column = k;
  if (find_covariate(b.labels, k) != nullptr)
    return "expected one covariate= line for V" + std::to_string(k) + ", found a second one";
  bool have_name = false, have_levels = false, have_reference = false;
  int reference = 0;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::string& it = items[i];
    // Only the first '=' separates key and value; a quoted value may hold more: name="a=b" has the
    // value "a=b".
    const std::size_t eq = it.find('=');
    const std::string key = eq == std::string::npos ? it : it.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : it.substr(eq + 1);
    // Points at the flag of a key that takes a value, and is null for factor and unknown keys. One
    // test can then catch repeats of all three.
    bool* seen = key == "name"        ? &have_name
                 : key == "levels"    ? &have_levels
                 : key == "reference" ? &have_reference
                                      : nullptr;
    // Only the bare word is accepted; "factor=1" falls through to the unknown-item message.
    if (key == "factor" && eq == std::string::npos) {
      if (c.factor) return "expected 'factor' once, found it twice";
      c.factor = true;
      continue;
    }
    if (seen == nullptr || eq == std::string::npos)
      return "expected name=, levels=, factor or reference=, found " + quoted(it);
    if (*seen) return "expected " + key + "= once, found it twice";
    *seen = true;
    if (key == "name") {
      c.name = unquote(value);
      if (c.name.empty()) return "expected a name after name=, found nothing";
      if (c.name == "age")
        return "expected a covariate name other than 'age' (the model's age term), found 'age'";
    } else if (key == "levels") {
      const std::string why = parse_levels(value, c);
      // The null test above leaves only reference= for this last branch.
      if (!why.empty()) return why;
    } else if (!parse_int(unquote(value), &reference) || reference < 0) {
      return "expected a code 0 or more after reference=, found " + quoted(value);
    }
  }
  // The checks across keys wait until here because the items may come in any order.
  if (!have_name)
    return "expected name= on the covariate= line of V" + std::to_string(k) + ", found none";
  for (const CovariateInfo& o : b.labels.covariates)
    if (o.name == c.name)
      return "expected distinct covariate names, found " + quoted(c.name) + " for V" +
             std::to_string(o.column) + " and V" + std::to_string(k);
  if (have_reference) {
    if (!c.factor)
      return "expected 'factor' with reference= (only a factor has a reference level), found none";
    // Without levels= there is no list to check against, and any code of 0 or more is accepted.
    const bool listed = std::any_of(c.levels.begin(), c.levels.end(),
                                    [&](const auto& l) { return l.first == reference; });
    if (have_levels && !listed)
      return "expected reference= to be one of the codes of levels=, found " +
             std::to_string(reference);
    c.reference = reference;
  }
  b.labels.covariates.push_back(std::move(c));
  // Sorting after each insertion keeps the covariates in column order whatever the order of the
  // lines.
  std::sort(b.labels.covariates.begin(), b.labels.covariates.end(),
            [](const CovariateInfo& x, const CovariateInfo& y) { return x.column < y.column; });
  return "";
}

// One line of the text; "" or what was wrong.
std::string parse_line(const std::string& line, Block& b) {
  std::size_t first = 0;
  while (first < line.size() && is_blank(line[first])) ++first;
  if (first == line.size() || line[first] == '#') return "";
  const std::string body = line.substr(first);
  const bool is_states = body.starts_with("states=");
  const bool is_covariate = body.starts_with("covariate=");
  if (!is_states && !is_covariate) {
    // Before the block, anything is left alone as it always was.
    if (!b.started) return "";
    return "expected a states= or covariate= line, found " + quoted(body);
  }
  b.started = true;
  bool open = false;
  std::vector<std::string> items = split_outside_quotes(body, ' ', &open);
  if (open) return "expected a closing quote, found the end of the line";
  // Runs of blanks and blanks at the line end give empty parts. The first item always remains,
  // since the body starts with a key.
  std::erase_if(items, [](const std::string& s) { return s.empty(); });
  if (is_states) {
    // A blank after a comma splits the list: states=a, b gives a second item "b", which is
    // reported.
    if (items.size() > 1)
      return "expected the state names without blanks (quoted if they hold any), found " +
             quoted(items[1]);
    return parse_states(items[0].substr(std::string("states=").size()), b);
  }
  return parse_covariate(items, b);
}

}  // namespace

std::string parse_run_labels(const std::string& text, const std::string& file, int first_line,
                             const LabelLimits& limits, RunLabels* labels) {
  // Parsed apart and moved to the caller at the end, so a fault leaves `*labels` as it was.
  RunLabels parsed;
  Block b{limits, parsed};
  int line = first_line;
  // `line` advances with each pass, blank and skipped lines included, so messages give the real
  // line. A final newline opens no extra line, and a last line without one is still parsed.
  for (std::size_t pos = 0; pos < text.size(); ++line) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const auto where = [&] { return file + ":" + std::to_string(line) + ": "; };
    if (end - pos > kMaxLineLength)
      return where() + "expected a line of at most 1 MiB, found " + std::to_string(end - pos) +
             " bytes";
    const std::string why = parse_line(text.substr(pos, end - pos), b);
    if (!why.empty()) return where() + why;
    pos = end + 1;
  }
  *labels = std::move(parsed);
  return "";
}

Status read_run_labels(ParFile& pf, const LabelLimits& limits, Sink& out, RunLabels* labels) {
  if (!pf.file.is_open()) return Status::ok();
  // From the reading position: the rest of the last trailing line (blank,
  // or ignored as before the block), then the lines after it.
  std::FILE* f = pf.file.get();
  std::string text;
  char buf[8192];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  // pf.line is the line of the first character read, which makes the numbers in the messages count
  // from the start of the file.
  const std::string why = parse_run_labels(text, pf.name, pf.line, limits, labels);
  if (why.empty()) return Status::ok();
  out.alert_and_log("%s\n", why.c_str());
  out.log.flush();
  return Status::exit_prompt();
}

Status read_run_labels_ahead(ParFile& pf, const LabelLimits& limits, Sink& out, RunLabels* labels) {
  *labels = RunLabels();
  if (!pf.file.is_open()) return Status::ok();
  std::FILE* f = pf.file.get();
  const long at = std::ftell(f);
  // Leaves before anything is read, so a stream that cannot tell its position loses no input.
  if (at < 0) return Status::ok();
  std::string text;
  char buf[8192];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  // The position goes back before the parsing, so it is restored even when the block has a fault.
  // pf.line was not touched and still matches it.
  const bool back = std::fseek(f, at, SEEK_SET) == 0;
  std::clearerr(f);
  // The text has been consumed and the later stages could not read it again, so the run stops.
  if (!back) {
    out.alert_and_log("%s: cannot go back in the file after reading its names block ahead\n",
                      pf.name.c_str());
    return Status::exit_prompt();
  }
  const std::string why = parse_run_labels(text, pf.name, pf.line, limits, labels);
  if (why.empty()) return Status::ok();
  out.alert_and_log("%s\n", why.c_str());
  out.log.flush();
  return Status::exit_prompt();
}

std::string format_run_labels(const RunLabels& labels) {
  std::string s;
  if (!labels.states.empty()) {
    s += "states=";
    for (std::size_t i = 0; i < labels.states.size(); ++i)
      s += (i ? "," : "") + quote_if_needed(labels.states[i]);
    s += "\n";
  }
  for (const CovariateInfo& c : labels.covariates) {
    // Writes the form parse_covariate reads, for example: covariate=V2 name=pdiag
    // levels=0:IHD,1:IDC factor reference=0.
    s += "covariate=V" + std::to_string(c.column) + " name=" + quote_if_needed(c.name);
    if (!c.levels.empty()) {
      s += " levels=";
      for (std::size_t i = 0; i < c.levels.size(); ++i)
        s += (i ? "," : "") + std::to_string(c.levels[i].first) + ":" +
             quote_if_needed(c.levels[i].second);
    }
    if (c.factor) s += " factor";
    // A reference of -1 means none was given and is left out, since the parser refuses negative
    // codes.
    if (c.factor && c.reference >= 0) s += " reference=" + std::to_string(c.reference);
    s += "\n";
  }
  return s;
}

// The pointer leads into labels.covariates and is valid only until that vector changes.
const CovariateInfo* find_covariate(const RunLabels& labels, int column) {
  for (const CovariateInfo& c : labels.covariates)
    if (c.column == column) return &c;
  return nullptr;
}

std::string covariate_name(const RunLabels& labels, int column) {
  const CovariateInfo* c = find_covariate(labels, column);
  return c != nullptr && !c->name.empty() ? c->name : "V" + std::to_string(column);
}

std::string level_label(const RunLabels& labels, int column, int code) {
  if (const CovariateInfo* c = find_covariate(labels, column))
    for (const auto& [k, label] : c->levels)
      if (k == code) return label;
  return std::to_string(code);
}

std::string name_term(const RunLabels& labels, const std::string& term) {
  std::string out;
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = term.find('*', b);
    const std::string part = term.substr(b, e == std::string::npos ? std::string::npos : e - b);
    // A part that does not parse as a covariate, such as "age", keeps its own text.
    std::string named = part;
    int column = 0, code = 0;
    // For "V12=3" eq is 3, so the column is read from the eq - 1 = 2 characters after 'V', and the
    // code from what follows '='.
    const std::size_t eq = part.find('=');
    if (part.size() > 1 && part[0] == 'V' &&
        parse_int(part.substr(1, eq == std::string::npos ? std::string::npos : eq - 1), &column)) {
      if (eq == std::string::npos)
        named = covariate_name(labels, column);
      else if (parse_int(part.substr(eq + 1), &code))
        named = covariate_name(labels, column) + "=" + level_label(labels, column, code);
    }
    // b is 0 only for the first part, so the '*' removed by the splitting returns between parts:
    // "V2=1*age" becomes "pdiag=IDC*age".
    out += (b == 0 ? "" : "*") + named;
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

std::string name_covariates_in_text(const RunLabels& labels, const std::string& text) {
  if (labels.covariates.empty()) return text;
  const auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  // Returns the index after the digits starting at k, or k itself when there are none.
  const auto digits = [&text](std::size_t k) {
    std::size_t e = k;
    while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])) != 0) ++e;
    return e;
  };
  std::string out;
  std::size_t k = 0;
  while (k < text.size()) {
    const bool starts = text[k] == 'V' && (k == 0 || !word(text[k - 1]));
    std::size_t e = starts ? digits(k + 1) : k;
    // True when no token starts here (e is k) or when a 'V' has no digit after it (e is k + 1);
    // one character is then copied.
    if (e == k + 1 || e == k) {
      out += text[k++];
      continue;
    }
    // "=" joins the token only when digits follow. In "V2=x" the token is just V2, and "=x" is
    // copied as text.
    if (e < text.size() && text[e] == '=' && digits(e + 1) > e + 1) e = digits(e + 1);
    // In "V2a" the piece "V2" is copied unchanged. The scan resumes at 'a', which cannot start a
    // token because a word character precedes it.
    if (e < text.size() && word(text[e])) {  // part of a longer word
      out.append(text, k, e - k);
      k = e;
      continue;
    }
    out += name_term(labels, text.substr(k, e - k));
    k = e;
  }
  return out;
}

}  // namespace movra
