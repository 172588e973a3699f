/*
 * Turns a wide table into a long one by reading the header first and the rows after. wide_to_long
 * maps wave numbers to column indexes for each role, refuses a header whose two maps do not hold
 * the same waves, and only then copies cells. Both public functions recognise a wave column
 * through wave_of, so they agree on the names, but only wide_to_long refuses a wave number found
 * twice.
 */
#include "data/wide_table.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace movra {
namespace {

// The wave number of column `name` of role `role`, or -1: the role's name
// (any case), an optional '_' or '.', then digits only.
int wave_of(const std::string& name, const std::string& role) {
  // Leaves at least one character after the role, so name[k] below the prefix loop is a real
  // character.
  if (name.size() <= role.size()) return -1;
  for (std::size_t k = 0; k < role.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(name[k])) !=
        std::tolower(static_cast<unsigned char>(role[k])))
      return -1;
  std::size_t k = role.size();
  if (name[k] == '_' || name[k] == '.') ++k;
  // At most six digits keep the number within an int. Leading zeros vanish, so `state1` and
  // `state_01` are both wave 1.
  if (k == name.size() || name.size() - k > 6) return -1;
  int wave = 0;
  for (; k < name.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(name[k]))) return -1;
    wave = wave * 10 + (name[k] - '0');
  }
  return wave;
}

// Wave number -> column index, for the columns of `role`; "" or the fault.
std::string columns_of(const CsvTable& t, const std::string& role, std::map<int, int>* cols) {
  for (std::size_t c = 0; c < t.header.size(); ++c) {
    const int w = wave_of(t.header[c], role);
    if (w < 0) continue;
    // emplace keeps the first column of a wave and hands back its entry, so the fault can name
    // both.
    if (const auto [at, added] = cols->emplace(w, static_cast<int>(c)); !added)
      return t.file + ":1: expected one column for wave " + std::to_string(w) + " of " + role +
             ", found '" + t.header[static_cast<std::size_t>(at->second)] + "' and '" +
             t.header[c] + "'";
  }
  return "";
}

bool missing(const std::string& cell) { return cell.empty() || cell == "NA"; }

}  // namespace

std::vector<int> wave_columns(const CsvTable& table, const std::string& role) {
  std::vector<int> waves;
  for (const std::string& name : table.header)
    if (const int w = wave_of(name, role); w >= 0) waves.push_back(w);
  std::sort(waves.begin(), waves.end());
  return waves;
}

std::string wide_to_long(const CsvTable& table, const std::string& state_role,
                         const std::string& time_role, CsvTable* out) {
  std::map<int, int> states, times;
  std::string fault = columns_of(table, state_role, &states);
  if (fault.empty()) fault = columns_of(table, time_role, &times);
  if (!fault.empty()) return fault;
  if (states.empty())
    return table.file + ":1: expected columns " + state_role + "1, " + state_role +
           "2, ... (one per wave, the wide form), found none";
  // Both directions are checked: a wave of one map absent from the other is a fault, and
  // times.at(w) below cannot throw.
  for (const auto& [w, c] : states)
    if (!times.contains(w))
      return table.file + ":1: expected a column " + time_role + std::to_string(w) +
             " for the wave of " + table.header[static_cast<std::size_t>(c)] + ", found none";
  for (const auto& [w, c] : times)
    if (!states.contains(w))
      return table.file + ":1: expected a column " + state_role + std::to_string(w) +
             " for the wave of " + table.header[static_cast<std::size_t>(c)] + ", found none";
  // The person's columns, in their order, then the interview's two.
  std::vector<int> person;
  for (std::size_t c = 0; c < table.header.size(); ++c)
    if (wave_of(table.header[c], state_role) < 0 && wave_of(table.header[c], time_role) < 0)
      person.push_back(static_cast<int>(c));
  CsvTable t;
  t.file = table.file;
  t.separator = table.separator;
  for (const int c : person) t.header.push_back(table.header[static_cast<std::size_t>(c)]);
  t.header.push_back(state_role);
  t.header.push_back(time_role);
  // The search stops before the two role names just added, so a match is a person's column that
  // would share its name with one of them.
  if (std::find(t.header.begin(), t.header.end() - 2, state_role) != t.header.end() - 2 ||
      std::find(t.header.begin(), t.header.end() - 2, time_role) != t.header.end() - 2)
    return table.file + ":1: expected the columns " + state_role + " and " + time_role +
           " only with wave numbers in the wide form, found them without";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::vector<std::string>& row = table.rows[r];
    for (const auto& [w, sc] : states) {
      // Cells are taken by header position, so each row must be as long as the header.
      const std::string& state = row[static_cast<std::size_t>(sc)];
      const std::string& time = row[static_cast<std::size_t>(times.at(w))];
      // One missing cell is not enough: state NA with age 71 still gives a row.
      if (missing(state) && missing(time)) continue;
      std::vector<std::string> fields;
      fields.reserve(t.header.size());
      for (const int c : person) fields.push_back(row[static_cast<std::size_t>(c)]);
      fields.push_back(state);
      fields.push_back(time);
      t.rows.push_back(std::move(fields));
      t.lines.push_back(table.lines[r]);
    }
  }
  *out = std::move(t);
  return "";
}

}  // namespace movra
