/*
 * Turns a table with one row per interview into one record per person, and prints the data file,
 * the parameter file and the report from those records. The import runs in stages that depend on
 * each other: columns, state codes, grouping of rows by person, the checks of each person,
 * covariate codes, the choice of the people kept, the model, and last the counts. Its first fault
 * ends it with a message. The three text functions read only the finished SurveyImport, so they
 * need a successful import first. They agree on state numbers, covariate columns and the number of
 * waves because these come from that one struct.
 */
#include "data/survey_import.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "base/textio.h"

namespace movra {
namespace {

constexpr int kMaxStates = 9;      // nlstate + ndeath of the parameter file
constexpr int kMaxLevels = 8;      // codes of a covariate
constexpr int kMaxCode = 19;       // the largest covariate code the data file takes
constexpr double kMaxAge = 150.0;  // years

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The test for NA is exact after trimming, so "na" is not missing.
bool is_missing(const std::string& cell) {
  const std::string t = trim(cell);
  return t.empty() || t == "NA";
}

// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// plain char can hold.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool parse_number(const std::string& cell, double* v) { return parse_finite(trim(cell), v); }

// Reads the cell as a double and then asks for a whole value within lo..hi, both ends included:
// "3.5" is refused. *v is written only on success, so callers may keep a preset value on failure.
bool parse_whole(const std::string& cell, long lo, long hi, long* v) {
  double x = 0;
  if (!parse_number(cell, &x) || x != std::floor(x) || x < static_cast<double>(lo) ||
      x > static_cast<double>(hi))
    return false;
  *v = static_cast<long>(x);
  return true;
}

// Refuses the empty string, which all_of alone would accept, so the std::stoi calls that follow
// such a test have digits to read.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A date to its month (12 * year + month - 1): YYYY-MM-DD, YYYY-MM, MM/YYYY
// or a decimal year.
bool parse_month(const std::string& cell, int* month) {
  const std::string t = trim(cell);
  int y = 0, m = 0;
  // Captures y and m by reference and so judges whatever the branch that calls it has just set.
  // For 03/1950 the month is 12 * 1950 + 3 - 1 = 23402. *month is written only when year and month
  // are in range.
  const auto ok = [&] {
    if (y < 1000 || y > 3000 || m < 1 || m > 12) return false;
    *month = 12 * y + m - 1;
    return true;
  };
  // The length is tested first, which makes the fixed positions and substrings behind it valid.
  // The day is held to 1..31 and then dropped, since dates are kept to the month.
  if (t.size() == 10 && t[4] == '-' && t[7] == '-' && all_digits(t.substr(0, 4)) &&
      all_digits(t.substr(5, 2)) && all_digits(t.substr(8, 2))) {
    y = std::stoi(t.substr(0, 4));
    m = std::stoi(t.substr(5, 2));
    const int d = std::stoi(t.substr(8, 2));
    return d >= 1 && d <= 31 && ok();
  }
  if (t.size() == 7 && t[4] == '-' && all_digits(t.substr(0, 4)) && all_digits(t.substr(5, 2))) {
    y = std::stoi(t.substr(0, 4));
    m = std::stoi(t.substr(5, 2));
    return ok();
  }
  // One or two digits before the slash and exactly four after it, so 3/1950 and 03/1950 give the
  // same month.
  const std::size_t slash = t.find('/');
  if (slash != std::string::npos && slash >= 1 && slash <= 2 && t.size() - slash - 1 == 4 &&
      all_digits(t.substr(0, slash)) && all_digits(t.substr(slash + 1))) {
    m = std::stoi(t.substr(0, slash));
    y = std::stoi(t.substr(slash + 1));
    return ok();
  }
  double x = 0;
  if (!parse_number(t, &x) || x < 1000 || x >= 3001) return false;
  y = static_cast<int>(std::floor(x));
  // The fraction of the year picks the month: 1950.25 gives floor(0.25 * 12) + 1 = 4, April. The
  // small term lifts a product that rounding left just below a whole number, which floor would
  // otherwise turn into the month before.
  m = static_cast<int>(std::floor((x - y) * 12 + 1e-9)) + 1;
  return ok();
}

// The reverse of parse_month for a month number of 0 or more: 23402 has remainder 2 and quotient
// 1950, which prints as 03/1950.
std::string month_text(int month) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%04d", month % 12 + 1, month / 12);
  return b;
}

std::string join(const std::vector<std::string>& v, const char* sep = ", ") {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
  return s;
}

// Builds the messages that point at a place in the table. `cell` quotes the content found there,
// `at` is for faults that do not lie in the content, and `table` points at the header line. It
// keeps a reference, so the table must outlive it.
struct Faults {
  const CsvTable& t;
  std::string cell(std::size_t row, int col, const std::string& expected) const {
    const std::string& v = t.rows[row][static_cast<std::size_t>(col)];
    const std::string found = trim(v).empty() ? "an empty cell" : "'" + v + "'";
    return t.file + ":" + std::to_string(t.lines[row]) + ":" + t.header[static_cast<std::size_t>(col)] +
           ": expected " + expected + ", found " + found;
  }
  std::string at(std::size_t row, int col, const std::string& what) const {
    return t.file + ":" + std::to_string(t.lines[row]) + ":" + t.header[static_cast<std::size_t>(col)] +
           ": " + what;
  }
  std::string table(const std::string& what) const { return t.file + ":1: " + what; }
};

// The column of a role: the one named, else the first whose name is one of
// `common` (any case), printed as a guess. -1 when not required and absent.
int resolve(const CsvTable& t, const std::string& given, const std::vector<std::string>& common,
            const std::string& option, bool required, SurveyImport* out, std::string* err) {
  const Faults f{t};
  // A column named by the user must exist, even for a role that is not required; the common names
  // are not tried in its place. An optional role that is absent returns -1 with *err empty, which
  // is why callers test the message and not the index.
  if (!given.empty()) {
    const int c = csv_column(t, given);
    if (c < 0)
      *err = f.table("expected a column named '" + given + "' (" + option + "), found none among " +
                     join(t.header));
    return c;
  }
  // Header order decides between several matches, not the order of `common`: with columns
  // "subject" and "id", the one further left is taken.
  for (std::size_t k = 0; k < t.header.size(); ++k)
    if (std::find(common.begin(), common.end(), lower(trim(t.header[k]))) != common.end()) {
      out->guesses.push_back(option + " " + t.header[k] + " (guessed from the column names)");
      return static_cast<int>(k);
    }
  if (required)
    *err = f.table("expected a column for " + option + " COL, found none named " + join(common, ", ") +
                   " among " + join(t.header) + ": name it with " + option);
  return -1;
}

// One covariate as the table gives it: the text of its value for each person.
struct CovColumn {
  // Indexes the columns of the table, while the two vectors below are indexed by person and get
  // their size only once the rows have been grouped.
  int col = -1;
  std::string name;
  std::vector<std::string> value;   // per person ("" missing)
  std::vector<std::size_t> row_of;  // the row that gave it
};

}  // namespace

// Returns "" on success and otherwise the message of the first fault. Everything is gathered in
// the local `s` and moved to *result at the very end, so a failed import leaves *result as it was.
std::string import_survey(const CsvTable& t, const ImportOptions& opt, SurveyImport* result) {
  SurveyImport s;
  std::string err;
  const Faults f{t};
  if (t.rows.empty()) return f.table("expected a row per interview after the header, found none");

  // ---- The columns of each role ----
  const int cid = resolve(t, opt.id, {"id", "ptnum", "subject", "patient", "person", "pid", "idno"},
                          "--id", true, &s, &err);
  if (!err.empty()) return err;
  const int cstate = resolve(t, opt.state, {"state", "status"}, "--state", true, &s, &err);
  if (!err.empty()) return err;
  int cage = -1, cdate = -1, cbirth = -1;
  if (!opt.age.empty() && !opt.date.empty())
    return "--age and --date: expected one of the two, found both";
  // With --date an age column is not even looked for. With neither option an age column wins over
  // a date column, so a table holding both is read by its ages.
  if (opt.date.empty()) {
    cage = resolve(t, opt.age, {"age"}, "--age", false, &s, &err);
    if (!err.empty()) return err;
  }
  // Reached with --date or when no age column was found. Dates alone give no ages, so the birth
  // column becomes required here.
  if (cage < 0) {
    cdate = resolve(t, opt.date, {"date", "visit_date", "interview_date"}, "--date", false, &s, &err);
    if (!err.empty()) return err;
    if (cdate < 0)
      return f.table("expected a column of ages (--age COL) or of interview dates (--date COL with "
                     "--birth COL), found none among " + join(t.header));
    cbirth = resolve(t, opt.birth, {"birth", "birth_date", "birthdate", "dob"}, "--birth", true, &s,
                     &err);
    if (!err.empty()) return err;
  } else if (!opt.birth.empty()) {
    return "--birth: expected with --date (with --age the birth follows from the ages), found it "
           "with --age";
  }
  // From here on this flag selects how times are read, checked and turned into months.
  s.age_only = cage >= 0;
  int cdeath = -1;
  if (!opt.death_date.empty()) {
    if (s.age_only) return "--death-date: expected with --date and --birth, found it with --age";
    // The list of common names is empty, so a death date column is used only when named and is
    // never guessed. The weight and covariate columns follow the same rule.
    cdeath = resolve(t, opt.death_date, {}, "--death-date", true, &s, &err);
    if (!err.empty()) return err;
  }
  int cweight = -1;
  if (!opt.weight.empty()) {
    cweight = resolve(t, opt.weight, {}, "--weight", true, &s, &err);
    if (!err.empty()) return err;
    s.weighted = true;
  }
  // The position in this vector fixes the number of the covariate: entry k becomes column k + 1 of
  // the data file and V(k + 1) in the model.
  std::vector<CovColumn> covs;
  for (const std::string& name : opt.covariates) {
    CovColumn c;
    c.name = name;
    c.col = resolve(t, name, {}, "--covariates", true, &s, &err);
    if (!err.empty()) return err;
    if (name == "age")
      return "--covariates: expected covariates other than 'age' (the model's age term), found 'age'";
    // The names block holds one key a line.
    if (name.find_first_of("\r\n") != std::string::npos)
      return f.table("expected a covariate name without a line end, found '" + name + "'");
    for (const CovColumn& o : covs)
      if (o.name == name) return "--covariates: expected distinct columns, found '" + name + "' twice";
    covs.push_back(std::move(c));
  }
  // Gives the 0-based position, or -1. Names are distinct by now, so the first match is the only
  // one.
  const auto cov_index = [&](const std::string& name) {
    for (std::size_t k = 0; k < covs.size(); ++k)
      if (covs[k].name == name) return static_cast<int>(k);
    return -1;
  };
  for (const std::string& name : opt.factors)
    if (cov_index(name) < 0)
      return "--factor " + name + ": expected one of the covariates (" + join(opt.covariates) +
             "), found '" + name + "'";
  for (const auto& [name, level] : opt.references)
    if (cov_index(name) < 0)
      return "--reference " + name + "=" + level + ": expected one of the covariates (" +
             join(opt.covariates) + "), found '" + name + "'";

  for (const std::string& n : opt.state_names)
    if (n.find_first_of("\r\n") != std::string::npos)
      return "--states: expected names without a line end, found '" + n + "'";

  // ---- The states ----
  // Codes as written: names of --states, or whole numbers.
  const int nnamed = static_cast<int>(opt.state_names.size());
  std::vector<int> row_state(t.rows.size(), -1);  // the code as written, -1 missing
  std::set<int> seen_codes;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string& v = t.rows[r][static_cast<std::size_t>(cstate)];
    // The row stays at -1 and is not dropped: it remains an interview at a known time with an
    // unknown state.
    if (is_missing(v)) continue;
    long code = 0;
    if (nnamed > 0) {
      // Names are tried before codes. With --states 2,1 the cell "2" is therefore the name of the
      // first state and gets code 1, not code 2.
      const auto it = std::find(opt.state_names.begin(), opt.state_names.end(), trim(v));
      if (it != opt.state_names.end())
        code = (it - opt.state_names.begin()) + 1;
      else if (!parse_whole(v, 1, nnamed, &code))
        return f.cell(r, cstate,
                      "a state: one of " + join(opt.state_names, ",") + " or a code 1 to " +
                          std::to_string(nnamed) + " (--states), or an empty cell or NA for an "
                          "interview without a state");
    } else if (!parse_whole(v, 1, 99, &code)) {
      return f.cell(r, cstate,
                    "a state code, a whole number 1 to 99 (--states NAMES for states written as "
                    "text), or an empty cell or NA for an interview without a state");
    }
    row_state[r] = static_cast<int>(code);
    seen_codes.insert(static_cast<int>(code));
  }
  // With --states each named state counts even if no row has it, so the numbering does not depend
  // on which states happen to occur.
  std::set<int> all_codes = seen_codes;
  if (nnamed > 0)
    for (int k = 1; k <= nnamed; ++k) all_codes.insert(k);
  if (all_codes.empty())
    return f.table("expected at least one interview with a state in column " + t.header[static_cast<std::size_t>(cstate)] +
                   ", found none");
  std::set<int> deaths;
  for (const std::string& d : opt.death_states) {
    long code = 0;
    const auto it = std::find(opt.state_names.begin(), opt.state_names.end(), d);
    // A name wins over a code here too. A code must also occur in all_codes, and that test relies
    // on `code` having been set by a successful parse_whole just before it.
    if (it != opt.state_names.end())
      code = (it - opt.state_names.begin()) + 1;
    else if (!parse_whole(d, 1, 99, &code) || all_codes.count(static_cast<int>(code)) == 0)
      return "--death-states " + join(opt.death_states, ",") + ": expected state codes of the data (" +
             [&] {
               std::vector<std::string> c;
               for (int k : all_codes) c.push_back(std::to_string(k));
               return join(c, ",");
             }() + "), found '" + d + "'";
    deaths.insert(static_cast<int>(code));
  }
  // One code cannot serve both as a live state and as the death guessed next.
  if (deaths.empty() && all_codes.size() < 2)
    return f.table("expected at least two state codes in column " +
                   t.header[static_cast<std::size_t>(cstate)] + " (live states and a death), found only " +
                   std::to_string(*all_codes.begin()));
  // Sets are ordered, so rbegin is the largest code: codes 1, 2 and 3 make 3 the death.
  if (deaths.empty()) {
    deaths.insert(*all_codes.rbegin());
    s.guesses.push_back("--death-states " + std::to_string(*all_codes.rbegin()) +
                        " (guessed: the largest state code is death)");
  }
  std::vector<int> live;
  for (int k : all_codes)
    if (deaths.count(k) == 0) live.push_back(k);
  if (live.empty()) return "--death-states: expected at least one live state, found every state a death";
  s.nlstate = static_cast<int>(live.size());
  s.ndeath = static_cast<int>(deaths.size());
  if (s.nlstate + s.ndeath > kMaxStates)
    return f.table("expected at most 9 states (live and death), found " +
                   std::to_string(s.nlstate + s.ndeath));
  // Code as written -> state of the data file: the live ones first.
  std::map<int, int> to_legacy;
  // Live codes in increasing order, then death codes in increasing order. With codes 1, 2, 3, 9
  // and death 2 the order is 1, 3, 9, 2, which maps 3 to 2, 9 to 3 and 2 to 4. Putting the deaths
  // last lets one comparison with first_death tell them apart.
  std::vector<int> order = live;
  order.insert(order.end(), deaths.begin(), deaths.end());
  bool identity = true;
  for (std::size_t k = 0; k < order.size(); ++k) {
    to_legacy[order[k]] = static_cast<int>(k) + 1;
    identity = identity && order[k] == static_cast<int>(k) + 1;
  }
  // Labels are stored when the states have names or when a code has changed, so that the output
  // can still show what the data said. They follow `order`, so label k - 1 belongs to state k.
  if (nnamed > 0 || !identity) {
    for (int code : order)
      s.labels.states.push_back(nnamed > 0 ? opt.state_names[static_cast<std::size_t>(code - 1)]
                                           : std::to_string(code));
    if (nnamed == 0)
      s.notes.push_back("states renumbered, live first: " + [&] {
        std::vector<std::string> m;
        for (int code : order) m.push_back(std::to_string(code) + "->" + std::to_string(to_legacy[code]));
        return join(m);
      }() + " (the names keep the codes of the data)");
  }
  const int first_death = s.nlstate + 1;

  // ---- People: their rows in the order of the table ----
  std::vector<std::vector<std::size_t>> rows_of;
  std::map<std::string, std::size_t> person_of;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string id = trim(t.rows[r][static_cast<std::size_t>(cid)]);
    if (is_missing(id)) return f.cell(r, cid, "an identifier");
    // emplace keeps an existing entry, so the index offered, the next free one, is taken only for
    // a new identifier. The rows of one person need not be adjacent, and people are numbered in
    // the order of their first row.
    const auto [it, fresh] = person_of.emplace(id, rows_of.size());
    if (fresh) rows_of.emplace_back();
    rows_of[it->second].push_back(r);
  }
  bool numeric_ids = true;
  std::vector<long> ids(rows_of.size());
  for (std::size_t p = 0; p < rows_of.size(); ++p) {
    const std::string id = trim(t.rows[rows_of[p][0]][static_cast<std::size_t>(cid)]);
    long v = 0;
    // Nine characters is what the data file keeps of an identifier. Zero is outside the range too,
    // so an identifier "0" leads to renumbering.
    if (id.size() > 9 || !all_digits(id) || !parse_whole(id, 1, 999999999, &v)) numeric_ids = false;
    ids[p] = v;
  }
  // All or nothing: one identifier that does not qualify renumbers everybody, since mixing kept
  // numbers with running ones could give two people the same number.
  if (!numeric_ids) {
    for (std::size_t p = 0; p < ids.size(); ++p) ids[p] = static_cast<long>(p) + 1;
    s.notes.push_back("people numbered 1 to " + std::to_string(ids.size()) +
                        " in the order of their first row (the identifiers are not all whole "
                        "numbers of at most 9 digits)");
  }

  // ---- Each person's interviews, weight, covariates ----
  for (CovColumn& c : covs) {
    c.value.assign(rows_of.size(), "");
    c.row_of.assign(rows_of.size(), 0);
  }
  const std::string time_name = s.age_only ? "age" : "date";
  const int ctime = s.age_only ? cage : cdate;
  std::vector<ImportedPerson> people(rows_of.size());
  // Runs parallel to the waves of a person, one age per row, because the months of age-only data
  // are worked out later from the unrounded ages.
  std::vector<std::vector<double>> ages(rows_of.size());  // age-only: the ages as read
  for (std::size_t p = 0; p < rows_of.size(); ++p) {
    ImportedPerson& person = people[p];
    person.id = ids[p];
    person.first_line = t.lines[rows_of[p][0]];
    const std::string who = "person " + trim(t.rows[rows_of[p][0]][static_cast<std::size_t>(cid)]);
    std::size_t prev_row = 0, death_row = 0;
    bool have_prev = false, dead = false, have_weight = false, have_birth = false,
         have_death_date = false;
    double prev_time = 0;
    std::size_t weight_row = 0, birth_row = 0, death_date_row = 0;
    for (const std::size_t r : rows_of[p]) {
      const auto cell = [&](int c) { return t.rows[r][static_cast<std::size_t>(c)]; };
      // Tested before the row is read, so a row after the death is refused whatever it holds. A
      // death must be the last row of a person.
      if (dead)
        return f.at(r, cstate, "expected no interview of " + who + " after the death on line " +
                                   std::to_string(t.lines[death_row]) + ", found one");
      double when = 0;
      int month = 0;
      // In age-only data `month` stays 0 for now; the months are filled in when the people to keep
      // are chosen.
      if (s.age_only) {
        if (!parse_number(cell(ctime), &when) || when < 0 || when > kMaxAge)
          return f.cell(r, ctime, "an age in decimal years, 0 to 150");
      } else {
        if (!parse_month(cell(ctime), &month))
          return f.cell(r, ctime,
                        "an interview date (YYYY-MM-DD, YYYY-MM, MM/YYYY or a decimal year, years "
                        "1000 to 3000)");
        // Dates are compared by month, so 2001-05-02 and 2001-05-30 are both 24016 and count as a
        // duplicated interview.
        when = month;
      }
      if (have_prev && when == prev_time)
        return f.cell(r, ctime,
                      "one interview of " + who + " per " + time_name + ", the same as on line " +
                          std::to_string(t.lines[prev_row]) + " (a duplicated interview)");
      // Rows are not sorted here. They must come in time order within a person, because the delays
      // and transitions are taken between neighbours.
      if (have_prev && when < prev_time)
        return f.cell(r, ctime,
                      "the interviews of " + who + " in time order: " +
                          (s.age_only ? "an age" : "a date") +
                          " after that of line " + std::to_string(t.lines[prev_row]) + " ('" +
                          trim(t.rows[prev_row][static_cast<std::size_t>(ctime)]) + "')");
      have_prev = true;
      prev_time = when;
      prev_row = r;
      const int code = row_state[r];
      // A missing state stays -1, below the live states and the deaths, so the range tests further
      // on pass over it.
      const int state = code < 0 ? -1 : to_legacy[code];
      if (s.age_only) ages[p].push_back(when);
      person.waves.emplace_back(month, state);
      if (state >= first_death) {
        dead = true;
        death_row = r;
      }
      if (cweight >= 0) {
        long w = 0;
        if (!parse_whole(cell(cweight), 0, 999999999, &w))
          return f.cell(r, cweight, "a weight, a whole number 0 or more");
        // The weight belongs to the person, not to the interview, so the rows must agree. The row
        // last accepted is remembered for the message.
        if (have_weight && w != person.weight)
          return f.cell(r, cweight, "the same weight on every row of " + who + " ('" +
                                        trim(t.rows[weight_row][static_cast<std::size_t>(cweight)]) +
                                        "' on line " + std::to_string(t.lines[weight_row]) + ")");
        person.weight = static_cast<int>(w);
        have_weight = true;
        weight_row = r;
      }
      if (cbirth >= 0) {
        int b = 0;
        if (!parse_month(cell(cbirth), &b))
          return f.cell(r, cbirth,
                        "a birth date (YYYY-MM-DD, YYYY-MM, MM/YYYY or a decimal year, years 1000 "
                        "to 3000)");
        // Compared as months, so two notations of the same month, such as 1950-03-01 and 03/1950,
        // agree.
        if (have_birth && b != person.birth)
          return f.cell(r, cbirth, "the same birth date on every row of " + who + " ('" +
                                       trim(t.rows[birth_row][static_cast<std::size_t>(cbirth)]) +
                                       "' on line " + std::to_string(t.lines[birth_row]) + ")");
        person.birth = b;
        have_birth = true;
        birth_row = r;
      }
      // The death date may be missing on some rows or on all of them; the rows that have one must
      // agree.
      if (cdeath >= 0 && !is_missing(cell(cdeath))) {
        int d = 0;
        if (!parse_month(cell(cdeath), &d))
          return f.cell(r, cdeath,
                        "a death date (YYYY-MM-DD, YYYY-MM, MM/YYYY or a decimal year), or an "
                        "empty cell or NA");
        if (have_death_date && d != person.death)
          return f.cell(r, cdeath, "the same death date on every row of " + who + " ('" +
                                       trim(t.rows[death_date_row][static_cast<std::size_t>(cdeath)]) +
                                       "' on line " + std::to_string(t.lines[death_date_row]) + ")");
        person.death = d;
        have_death_date = true;
        death_date_row = r;
      }
      for (CovColumn& c : covs) {
        const std::string v = trim(cell(c.col));
        // A value on a single row is enough for the person, as rows without one are passed over.
        // Where several rows have a value the texts must match, so "1" and "1.0" on two rows of
        // one person conflict.
        if (is_missing(v)) continue;
        if (v.find_first_of("\r\n") != std::string::npos)
          return f.cell(r, c.col, "a value of " + c.name + " without a line end");
        if (!c.value[p].empty() && c.value[p] != v)
          return f.cell(r, c.col, "the same " + c.name + " on every row of " + who + " ('" +
                                      c.value[p] + "' on line " +
                                      std::to_string(t.lines[c.row_of[p]]) + ")");
        if (c.value[p].empty()) c.row_of[p] = r;  // the first row of the value
        c.value[p] = v;
      }
    }
    // Dates: birth before the first interview, the death after the last.
    if (!s.age_only) {
      const std::size_t r0 = rows_of[p][0];
      // A birth in the same month as the first interview passes and gives age 0.
      if (person.birth > person.waves.front().first)
        return f.cell(r0, cbirth, "a birth date no later than the first interview of " + who +
                                      " (" + month_text(person.waves.front().first) + ")");
      if (have_death_date) {
        const std::size_t rl = rows_of[p].back();
        // Tells whether the table has a row for the death itself. If so, the last interview alive
        // is the one before it; with no such interview -1 stands in, which no death date can
        // precede.
        const bool death_row_last = person.waves.back().second >= first_death;
        const int last_alive =
            death_row_last ? (person.waves.size() >= 2 ? person.waves[person.waves.size() - 2].first : -1)
                           : person.waves.back().first;
        if (person.death < last_alive)
          return f.cell(death_date_row, cdeath,
                        "a death date no earlier than the last interview alive of " + who + " (" +
                            month_text(last_alive) + ")");
        // The death is known only by its date, so a wave is added for it at that month. This needs
        // a single death state, for then first_death is the only one it can be. The list of waves
        // is now longer than the rows of the person.
        if (!death_row_last) {
          if (s.ndeath != 1)
            return f.at(rl, cdeath,
                        "expected a row in a death state for " + who +
                            " (with several death states the death date alone does not say "
                            "which), found a death date only");
          person.waves.emplace_back(person.death, first_death);
        }
      } else if (dead) {
        // Without a death date the month of the death row serves as one.
        person.death = person.waves.back().first;
      }
    }
  }

  // ---- Covariate codes, from the people with every covariate ----
  std::vector<bool> complete(people.size(), true);
  std::vector<std::string> missing_names;
  for (std::size_t p = 0; p < people.size(); ++p)
    for (const CovColumn& c : covs)
      if (c.value[p].empty()) {
        // One missing covariate is enough to leave a person out. The names are collected once each
        // for the note that reports it.
        complete[p] = false;
        if (std::find(missing_names.begin(), missing_names.end(), c.name) == missing_names.end())
          missing_names.push_back(c.name);
      }
  // Empties the other covariates of the people left out, so that levels and codes come only from
  // the people kept. It must follow the loop above, which reads an empty value as a missing one
  // and fills `complete` from it.
  for (CovColumn& c : covs)
    for (std::size_t p = 0; p < people.size(); ++p)
      if (!complete[p]) c.value[p].clear();
  for (std::size_t k = 0; k < covs.size(); ++k) {
    CovColumn& c = covs[k];
    std::vector<std::string> values;
    for (std::size_t p = 0; p < people.size(); ++p)
      if (!c.value[p].empty() &&
          std::find(values.begin(), values.end(), c.value[p]) == values.end()) {
        values.push_back(c.value[p]);
        if (static_cast<int>(values.size()) > kMaxLevels)
          return f.cell(c.row_of[p], c.col,
                        "at most 8 distinct values of " + c.name + " (the levels a covariate may "
                        "have), a 9th");
      }
    if (values.empty())
      return f.table("expected values of covariate " + c.name +
                     " for the people with every covariate, found none");
    // The loop stops at the first value that is not a number, so small_whole then says nothing
    // about the rest and `num` is incomplete. Both are used only when `numeric` holds.
    bool numeric = true, small_whole = true;
    std::map<std::string, double> num;
    for (const std::string& v : values) {
      double x = 0;
      if (!parse_number(v, &x)) {
        numeric = false;
        break;
      }
      num[v] = x;
      small_whole = small_whole && x == std::floor(x) && x >= 0 && x <= kMaxCode;
    }
    // Two spellings of one number ("1" and "1.0") are one level.
    if (numeric) {
      // Sorted by value and not as text, so 10 comes after 9. This also makes equal numbers
      // neighbours, which the check below depends on.
      std::sort(values.begin(), values.end(),
                [&](const std::string& a, const std::string& b) { return num[a] < num[b]; });
      for (std::size_t i = 1; i < values.size(); ++i)
        if (num[values[i]] == num[values[i - 1]]) {
          // Looks for someone who has the second spelling, only to name a row in the message.
          for (std::size_t p = 0; p < people.size(); ++p)
            if (c.value[p] == values[i])
              return f.cell(c.row_of[p], c.col,
                            "one spelling per value of " + c.name + ", not '" + values[i - 1] +
                                "' and this");
        }
    } else {
      // Text levels get their codes in alphabetical order: "f" and "m" become 0 and 1.
      std::sort(values.begin(), values.end());
    }
    CovariateInfo info;
    info.column = static_cast<int>(k) + 1;
    info.name = c.name;
    std::map<std::string, int> code_of;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Whole numbers from 0 to 19 are their own codes, so levels 1, 2 and 5 stay 1, 2 and 5.
      // Other values take their rank: 0.5 and 2 become 0 and 1.
      const int code = numeric && small_whole ? static_cast<int>(num[values[i]]) : static_cast<int>(i);
      code_of[values[i]] = code;
      info.levels.emplace_back(code, values[i]);
    }
    const bool declared =
        std::find(opt.factors.begin(), opt.factors.end(), c.name) != opt.factors.end();
    const auto ref = std::find_if(opt.references.begin(), opt.references.end(),
                                  [&](const auto& r) { return r.first == c.name; });
    // A covariate with one or two numeric values stays a plain number unless the user declares it
    // a factor or names a reference for it. Text has no scale, and more than two values would
    // force equal effects per unit, so these become factors.
    info.factor = declared || !numeric || values.size() > 2 || ref != opt.references.end();
    if (info.factor && !declared)
      s.guesses.push_back("--factor " + c.name + " (guessed: " +
                          (!numeric ? std::string("its values are not numbers")
                           : values.size() > 2 ? std::to_string(values.size()) + " values"
                                               : std::string("--reference names a level")) +
                          ")");
    if (numeric && !small_whole)
      s.guesses.push_back(c.name + " coded 0 to " + std::to_string(values.size() - 1) +
                          " in increasing order of its values (the data file takes whole codes 0 to 19)");
    if (ref != opt.references.end()) {
      // The reference is matched to the text of a level, so "1.0" does not find level "1". Testing
      // with count first matters, as operator[] would add an unknown level with code 0.
      if (code_of.count(ref->second) == 0)
        return "--reference " + c.name + "=" + ref->second + ": expected one of the levels " +
               join(values, ",") + ", found '" + ref->second + "'";
      info.reference = code_of[ref->second];
    }
    // One code per covariate, in the order of the columns. The -1 marks people left out, who go no
    // further than the next loop.
    for (std::size_t p = 0; p < people.size(); ++p)
      people[p].cov.push_back(c.value[p].empty() ? -1 : code_of[c.value[p]]);
    s.labels.covariates.push_back(std::move(info));
  }

  // ---- The people kept: those with every covariate ----
  for (std::size_t p = 0; p < people.size(); ++p) {
    if (!complete[p]) {
      ++s.left_out;
      continue;
    }
    ImportedPerson& person = people[p];
    if (s.age_only) {
      // The first interview in January 2000, the others as the ages differ.
      const double a1 = ages[p][0];
      // Ages 60.5 and 62 show the rule. The birth falls 726 months before January 2000, in
      // 07/1939, and the second interview 18 months after the first, in 07/2001. Rounding the
      // difference of the ages avoids adding up two rounding errors.
      person.birth = kAgeOnlyFirstInterview - static_cast<int>(std::nearbyint(a1 * 12));
      for (std::size_t w = 0; w < person.waves.size(); ++w)
        person.waves[w].first =
            kAgeOnlyFirstInterview + static_cast<int>(std::nearbyint((ages[p][w] - a1) * 12));
      // Has to follow the loop over the waves, since it copies the month that loop has just set.
      if (person.waves.back().second >= first_death) person.death = person.waves.back().first;
    }
    // Counts rows of the table, so a wave added for a death date is not counted as an interview.
    s.interviews += static_cast<int>(rows_of[p].size());
    s.people.push_back(std::move(person));
  }
  if (s.left_out > 0)
    s.notes.push_back(std::to_string(s.left_out) + " people left out: no value of " +
                        join(missing_names) + " on any of their rows");
  if (s.people.empty()) return f.table("expected at least one person with every covariate, found none");
  if (s.age_only)
    s.notes.push_back("age-only data: each person's first interview put in January 2000, the "
                        "birth and the other interviews from the ages, to the month");

  // ---- The model ----
  std::vector<std::string> terms;
  const std::string model_text = trim(opt.model);
  if (model_text.empty()) {
    // Without --model each covariate enters once on its own. With no covariates either, the model
    // is ".", the empty one.
    for (std::size_t k = 1; k <= covs.size(); ++k) terms.push_back("V" + std::to_string(k));
    s.model = terms.empty() ? "." : join(terms, "+");
    if (!terms.empty())
      s.guesses.push_back("--model " + join(opt.covariates, "+") + " (every covariate, as " + s.model + ")");
  } else {
    std::vector<std::string> out_terms;
    std::size_t b = 0;
    // Splits at each plus and then at each star. Two plus signs in a row or one at the end give an
    // empty part, which is refused below as an unknown name.
    for (;;) {
      const std::size_t e = model_text.find('+', b);
      const std::string term = trim(model_text.substr(b, e == std::string::npos ? std::string::npos : e - b));
      std::vector<std::string> parts;
      std::size_t pb = 0;
      for (;;) {
        const std::size_t pe = term.find('*', pb);
        parts.push_back(trim(term.substr(pb, pe == std::string::npos ? std::string::npos : pe - pb)));
        if (pe == std::string::npos) break;
        pb = pe + 1;
      }
      std::vector<std::string> mapped;
      int ncov_parts = 0;
      for (const std::string& part : parts) {
        int k = -1;
        if (part == "age") {
          mapped.push_back("age");
          continue;
        }
        // The column name wins over the numbered form: if the first covariate is itself named V2,
        // then V2 in the model means that one and is written as V1.
        k = cov_index(part);
        long v = 0;
        if (k < 0 && part.size() > 1 && part[0] == 'V' &&
            parse_whole(part.substr(1), 1, static_cast<long>(covs.size()), &v))
          k = static_cast<int>(v) - 1;
        if (k < 0)
          return "--model " + model_text + ": expected terms of age and the covariates (" +
                 join(opt.covariates) + ", or V1 to V" + std::to_string(covs.size()) +
                 ") joined by + and *, found '" + part + "'";
        mapped.push_back("V" + std::to_string(k + 1));
        ++ncov_parts;
      }
      // A term of age alone, or age*age, has no covariate and is refused. Age by itself is already
      // among the coefficients of each transition.
      if (ncov_parts == 0 || parts.size() > 2)
        return "--model " + model_text + ": expected each term a covariate, a covariate*age or a "
               "product of two covariates, found '" + term + "'";
      out_terms.push_back(join(mapped, "*"));
      if (e == std::string::npos) break;
      b = e + 1;
    }
    s.model = join(out_terms, "+");
  }
  // Coefficients per transition: a, b, then one per term, or one per level
  // other than the reference for a term of a factor.
  s.ncovmodel = 2;
  // Reads the rewritten model, where the parts of a term are only "age" and V numbers, which keeps
  // the text comparisons below exact.
  if (s.model != ".") {
    std::size_t b = 0;
    for (;;) {
      const std::size_t e = s.model.find('+', b);
      const std::string term = s.model.substr(b, e == std::string::npos ? std::string::npos : e - b);
      int nfactor = 0, levels = 0;
      for (const CovariateInfo& c : s.labels.covariates) {
        const std::string v = "V" + std::to_string(c.column);
        // The star is part of the comparison so that V1 is not found in a term such as V12*V3.
        const bool in = term == v || term == v + "*age" || term == "age*" + v ||
                        term.starts_with(v + "*") || term.ends_with("*" + v);
        if (in && c.factor) {
          ++nfactor;
          levels = static_cast<int>(c.levels.size());
        }
      }
      const bool product = term.find('*') != std::string::npos && term.find("age") == std::string::npos;
      if (nfactor > 0 && product)
        return "--model " + model_text + ": expected products of covariates that are not factors, "
               "found '" + term + "' (a factor enters as its levels)";
      // A factor with 3 levels adds 2 coefficients, one per level other than its reference. With a
      // plain V1 and such a V2, V1+V2 gives 2 + 1 + 2 = 5. Multiplying the factor by age does not
      // change its count.
      s.ncovmodel += nfactor > 0 ? levels - 1 : 1;
      if (e == std::string::npos) break;
      b = e + 1;
    }
  }

  // ---- What the report shows ----
  const int ns = s.nlstate + s.ndeath;
  // One row and one column more than needed, so that states index from 1; row 0 and column 0 stay
  // zero.
  s.transitions.assign(static_cast<std::size_t>(s.nlstate) + 1, std::vector<int>(static_cast<std::size_t>(ns) + 1, 0));
  s.months_at_risk.assign(static_cast<std::size_t>(s.nlstate) + 1, 0.0);
  // The extremes start the wrong way round so that the first value replaces both. If the ages are
  // still reversed after the loop, no interview in a live state was found.
  s.age_min = 1e300;
  s.age_max = -1e300;
  s.first_month = 1 << 30;
  s.last_month = -(1 << 30);
  long delay_sum = 0;
  int ndelays = 0;
  s.delay_min = 1 << 30;
  s.delay_max = 0;
  for (const ImportedPerson& p : s.people) {
    s.maxwav = std::max(s.maxwav, static_cast<int>(p.waves.size()));
    for (std::size_t w = 0; w < p.waves.size(); ++w) {
      const auto [month, state] = p.waves[w];
      s.first_month = std::min(s.first_month, month);
      s.last_month = std::max(s.last_month, month);
      if (state >= 1 && state <= s.nlstate) {
        const double age = (month - p.birth) / 12.0;
        s.age_min = std::min(s.age_min, age);
        s.age_max = std::max(s.age_max, age);
      }
      if (w == 0) continue;
      // The delays count each pair of neighbouring waves, even when a state is unknown.
      const int d = month - p.waves[w - 1].first;
      s.delay_min = std::min(s.delay_min, d);
      s.delay_max = std::max(s.delay_max, d);
      delay_sum += d;
      ++ndelays;
      const int from = p.waves[w - 1].second;
      // Unknown states break the chain: the states 1, unknown, 2 give no transition at all. A move
      // from 1 to 2 over 18 months adds 1 to transitions[1][2] and 18 to months_at_risk[1];
      // staying in 1 adds to its time as well.
      if (from >= 1 && from <= s.nlstate && state >= 1) {
        ++s.transitions[static_cast<std::size_t>(from)][static_cast<std::size_t>(state)];
        s.months_at_risk[static_cast<std::size_t>(from)] += d;
      }
    }
  }
  // Avoids the division by zero and replaces the large starting value of the minimum when nobody
  // has two waves.
  if (ndelays == 0) {
    s.delay_min = 0;
    s.delay_mean = 0;
  } else {
    s.delay_mean = static_cast<double>(delay_sum) / ndelays;
  }
  if (s.age_min > s.age_max) return f.table("expected at least one interview in a live state, found none");
  *result = std::move(s);
  return "";
}

// Writes one line per person in the field order of the data file: identifier, covariate codes,
// weight, birth, death, then the waves. A negative death month means that no death is known and
// prints as the unknown date.
std::string data_file_text(const SurveyImport& s) {
  std::string out;
  char b[64];
  for (const ImportedPerson& p : s.people) {
    out += std::to_string(p.id);
    for (const int c : p.cov) out += " " + std::to_string(c);
    out += " " + std::to_string(p.weight);
    out += " " + month_text(p.birth);
    out += " " + (p.death >= 0 ? month_text(p.death) : std::string("99/9999"));
    for (const auto& [month, state] : p.waves) {
      std::snprintf(b, sizeof b, " %s %d", month_text(month).c_str(), state);
      out += b;
    }
    // Fills shorter histories up to maxwav with unknown dates and state -1. The fields are read
    // from the right end of the line, so a line with fewer waves would have its fields taken for
    // others.
    for (std::size_t w = p.waves.size(); w < static_cast<std::size_t>(s.maxwav); ++w) out += " 99/9999 -1";
    out += "\n";
  }
  return out;
}

std::string parameter_file_text(const SurveyImport& s, const ImportOptions& opt) {
  const int nl = s.nlstate, ns = s.nlstate + s.ndeath, nc = s.ncovmodel;
  std::string out;
  char b[512];
  // Each call formats into the same buffer, at most 511 characters at a time, and appends it. The
  // coefficient rows and the block of names go straight to `out`.
  const auto pf = [&](const char* fmt, auto... args) {
    std::snprintf(b, sizeof b, fmt, args...);
    out += b;
  };
  pf("# Written by movra init: %d people, %d interviews%s\n", static_cast<int>(s.people.size()),
     s.interviews,
     s.age_only ? "; age-only data, each first interview put in January 2000" : "");
  pf("title=%s datafile=%s lastobs=%d firstpass=1 lastpass=%d\n", opt.title.c_str(),
     opt.datafile.c_str(), static_cast<int>(s.people.size()), s.maxwav);
  pf("ftol=1e-08 stepm=%d ncovcol=%d nlstate=%d ndeath=%d maxwav=%d mle=%d weight=%d model=%s\n",
     opt.stepm, static_cast<int>(s.labels.covariates.size()), nl, s.ndeath, s.maxwav, opt.mle,
     s.weighted ? 1 : 0, s.model.c_str());
  // Starting values: the crude monthly rate of each transition, n_ij over
  // the months at risk in i (half an event when none was seen), times the
  // months of a step, as the odds against staying; no age slope, no
  // covariate effect.
  pf("# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n");
  // The rows run over i and then j, skipping j == i, and the scales and the covariance matrix
  // repeat this order.
  for (int i = 1; i <= nl; ++i) {
    const double risk = s.months_at_risk[static_cast<std::size_t>(i)];
    std::vector<double> p(static_cast<std::size_t>(ns) + 1, 0.0);
    double leave = 0;
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      const int n = s.transitions[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      // With 10 moves in 1200 months at risk and a step of 6 months this is 10 / 1200 * 6 = 0.05;
      // with none seen it is 0.5 / 1200 * 6 = 0.0025. The cap at 0.5 holds back rates from very
      // short exposure, and exp(-5), about 0.007, serves when there was no exposure to divide by.
      p[static_cast<std::size_t>(j)] =
          risk > 0 ? std::min(0.5, (n > 0 ? n : 0.5) / risk * opt.stepm) : std::exp(-5.0);
      leave += p[static_cast<std::size_t>(j)];
    }
    // Several capped moves can add up to 1 or more, which would leave nothing or less for staying.
    // The floor keeps the ratio below positive, so its logarithm exists. If 0.05 is the only way
    // out, staying is 0.95 and the constant is log(0.05 / 0.95) = -2.9444.
    const double stay = std::max(0.05, 1.0 - leave);
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      const double a = std::round(std::log(p[static_cast<std::size_t>(j)] / stay) * 1e4) / 1e4;
      pf("%d%d %.4f", i, j, a == 0 ? 0.0 : a);  // never "-0.0000"
      // Starts at 2 because the constant has been printed; the zeros are the age slope and the
      // covariate coefficients.
      for (int c = 2; c <= nc; ++c) out += " 0";
      out += "\n";
    }
  }
  pf("# Scales (for hessian or gradient estimation)\n");
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      pf("%d%d", i, j);
      for (int c = 1; c <= nc; ++c) out += " 1e-04";
      out += "\n";
    }
  pf("# Covariance matrix\n");
  // Runs on over all transitions and is not reset, so row r has r entries and the rows form a
  // lower triangle. Two live states, one death and 2 coefficients give 4 transitions and 8 rows,
  // the last with 8 zeros.
  int r = 0;
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      for (int k = 1; k <= nc; ++k) {
        ++r;
        pf("%d%d%d", i, j, k);
        for (int c = 1; c <= r; ++c) out += " 0.";
        out += "\n";
      }
    }
  // The ages of the live interviews; the prevalence period from the first
  // day of the first interview month to the first day of the second month
  // after the last (an interview in month m of year y is dated y + m/12);
  // no forecast.
  const int agemin = static_cast<int>(std::floor(s.age_min));
  // Keeps the range at least one year wide: if all the ages are exactly 60, floor and ceil both
  // give 60 and the range becomes 60 to 61.
  const int agemax = std::max(agemin + 1, static_cast<int>(std::ceil(s.age_max)));
  // The smallest multiple of stepm that is 12 months or more, by integer division: 5 gives 15, 6
  // gives 12 and 24 stays 24.
  const int estepm = ((12 + opt.stepm - 1) / opt.stepm) * opt.stepm;
  // A last interview in 05/2001 is month 24016, so `end` is 24018 and prints as 1/7/2001.
  const int beg = s.first_month, end = s.last_month + 2;
  // The year after the one in which the period ends, 2002 for an end in July 2001.
  const int after = end / 12 + 1;
  pf("# agemin agemax: ages of the stable prevalence; bage fage: ages of the expectancies; "
     "estepm: their step in months\n");
  pf("agemin=%d agemax=%d bage=%d fage=%d estepm=%d\n", agemin, agemax, agemin, agemax, estepm);
  pf("# Period of the observed prevalence (day/month/year), spanning every interview\n");
  pf("begin-prev-date=1/%d/%d end-prev-date=1/%d/%d mov_average=0\n", beg % 12 + 1, beg / 12,
     end % 12 + 1, end / 12);
  pf("pop_based=0\n");
  pf("prevforecast=0 starting-proj-date=1/1/%d final-proj-date=1/1/%d mobil_average=0\n", after,
     after + 10);
  pf("popforecast=0 popfile=none popfiledate=1/1/%d last-popfiledate=1/1/%d\n", after, after + 10);
  const std::string names = format_run_labels(s.labels);
  // The heading is written only when there are names to follow it.
  if (!names.empty()) out += "# The names of the states, the covariates and their levels\n" + names;
  return out;
}

std::string import_report(const SurveyImport& s) {
  std::string out;
  char b[256];
  const auto pf = [&](const char* fmt, auto... args) {
    std::snprintf(b, sizeof b, fmt, args...);
    out += b;
  };
  const int ns = s.nlstate + s.ndeath;
  pf("People: %d, interviews: %d (at most %d a person)", static_cast<int>(s.people.size()),
     s.interviews, s.maxwav);
  if (s.left_out > 0) pf(", %d people left out", s.left_out);
  out += "\n";
  // Falls back to the number when no labels were stored. Labels count from 0 and states from 1,
  // hence the shift.
  const auto state_name = [&](int k) {
    return static_cast<std::size_t>(k) <= s.labels.states.size() && !s.labels.states.empty()
               ? s.labels.states[static_cast<std::size_t>(k - 1)]
               : std::to_string(k);
  };
  out += "States: live";
  // The name is added only where it differs from the number. Codes 1 and 3 renumbered as live
  // states 1 and 2 print as " 1 2=3".
  for (int k = 1; k <= s.nlstate; ++k) out += " " + std::to_string(k) + (state_name(k) != std::to_string(k) ? "=" + state_name(k) : "");
  out += "; death";
  for (int k = s.nlstate + 1; k <= ns; ++k) out += " " + std::to_string(k) + (state_name(k) != std::to_string(k) ? "=" + state_name(k) : "");
  out += "\n";
  pf("Ages at the interviews alive: %.2f to %.2f years\n", s.age_min, s.age_max);
  pf("Delays between interviews: %d to %d months, mean %.1f\n", s.delay_min, s.delay_max,
     s.delay_mean);
  for (const CovariateInfo& c : s.labels.covariates) {
    out += "Covariate V" + std::to_string(c.column) + " = " + c.name + (c.factor ? " (factor):" : ":");
    for (const auto& [code, label] : c.levels) out += " " + std::to_string(code) + "=" + label;
    // A negative reference means that none was named, and nothing is printed for it.
    if (c.factor && c.reference >= 0) out += ", reference " + std::to_string(c.reference);
    out += "\n";
  }
  out += "Transitions between consecutive interviews (rows from, columns to):\n";
  // Eight characters for the row names, then eight per state and sixteen for the months, the same
  // widths as in the rows below, so the columns line up while the names fit.
  pf("%8s", "");
  for (int j = 1; j <= ns; ++j) pf(" %7s", state_name(j).c_str());
  pf(" %15s\n", "months at risk");
  for (int i = 1; i <= s.nlstate; ++i) {
    pf("%8s", state_name(i).c_str());
    for (int j = 1; j <= ns; ++j) pf(" %7d", s.transitions[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]);
    pf(" %15.0f\n", s.months_at_risk[static_cast<std::size_t>(i)]);
  }
  // The moves between live states never seen: maybe moves the model does
  // not allow (a progressive disease, an incidence without recovery).
  std::string never;
  // Only moves between live states are listed; a death that was never seen is not. With two live
  // states and no return from 2 to 1 the text is "2-1", the form that both --forbid and the
  // forbid= line take in the advice below.
  for (int i = 1; i <= s.nlstate; ++i)
    for (int j = 1; j <= s.nlstate; ++j)
      if (j != i && s.transitions[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] == 0)
        never += (never.empty() ? "" : ",") + std::to_string(i) + "-" + std::to_string(j);
  if (!never.empty())
    out += "Never seen between interviews: " + never +
           ". If the model does not allow these moves, run with --forbid " + never +
           " (or add the line forbid=" + never +
           " to the end of the parameter file); otherwise the data cannot identify their "
           "parameters.\n";
  return out;
}

}  // namespace movra
