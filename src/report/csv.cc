/*
 * Turns single values into CSV field texts and joins them into records. Quoting happens per field,
 * before csv_record, which adds only commas and the line end.
 */
#include "report/csv.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace movra {

std::string csv_text(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string q = "\"";
  for (const char c : s) {
    // The extra quote goes in before the character itself, so a"b becomes "a""b".
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

std::string csv_number(double x) {
  if (!std::isfinite(x)) return "";
  // The shortest round-trip form; 32 bytes hold any double's.
  char buf[32];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x);
  if (r.ec != std::errc()) return "";
  return std::string(buf, r.ptr);
}

std::string csv_int(long n) { return std::to_string(n); }

std::string csv_bool(bool b) { return b ? "TRUE" : "FALSE"; }

void csv_record(File& f, const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += fields[i];
  }
  line += "\r\n";
  // The text is passed as an argument, not as the format, so a '%' in a field is printed as it
  // stands.
  f.pf("%s", line.c_str());
}

void csv_header(File& f, const std::vector<std::string>& names) {
  std::vector<std::string> fields;
  fields.reserve(names.size());
  for (const std::string& n : names) fields.push_back(csv_text(n));
  csv_record(f, fields);
}

}  // namespace movra
