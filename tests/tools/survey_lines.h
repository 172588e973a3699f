// Parses the data lines that movra-sim writes, checking their layout:
// identifier, covariates, weight, birth mm/yyyy, death mm/yyyy, then per wave
// the interview mm/yyyy and the status.
#ifndef MOVRA_TESTS_TOOLS_SURVEY_LINES_H_
#define MOVRA_TESTS_TOOLS_SURVEY_LINES_H_

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace movra::sim::testing_support {

struct Date {
  int month = 0, year = 0;
  bool unknown() const { return month == 99 && year == 9999; }
  int index() const { return 12 * year + month - 1; }  // months since year 0
};

struct DataLine {
  long id = 0;
  std::vector<int> cov;  // 1..ncov (index 0 unused)
  int weight = 0;
  Date birth, death;
  std::vector<Date> interview;  // 1..waves
  std::vector<int> status;      // 1..waves
};

// Reads "mm/yyyy" (two and four digits); false on any other shape.
inline bool parse_date(const std::string& s, Date* d) {
  if (s.size() != 7 || s[2] != '/') return false;
  for (int k : {0, 1, 3, 4, 5, 6})
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
  d->month = std::stoi(s.substr(0, 2));
  d->year = std::stoi(s.substr(3));
  return d->unknown() || (d->month >= 1 && d->month <= 12);
}

// Parses `line` (without its line end); returns "" or what is wrong.
inline std::string parse_line(const std::string& line, int ncov, int waves, DataLine* out) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  if (static_cast<int>(f.size()) != 1 + ncov + 1 + 2 + 2 * waves)
    return "wrong number of fields: " + std::to_string(f.size());
  if (line.find("  ") != std::string::npos || line.find('\t') != std::string::npos ||
      line.empty() || line.front() == ' ' || line.back() == ' ')
    return "fields must be separated by single blanks";
  std::size_t k = 0;
  out->id = std::stol(f[k++]);
  out->cov.assign(ncov + 1, 0);
  for (int c = 1; c <= ncov; ++c) out->cov[c] = std::stoi(f[k++]);
  out->weight = std::stoi(f[k++]);
  if (!parse_date(f[k++], &out->birth)) return "bad birth date " + f[k - 1];
  if (!parse_date(f[k++], &out->death)) return "bad death date " + f[k - 1];
  out->interview.assign(waves + 1, Date{});
  out->status.assign(waves + 1, 0);
  for (int w = 1; w <= waves; ++w) {
    if (!parse_date(f[k++], &out->interview[w])) return "bad interview date " + f[k - 1];
    out->status[w] = std::stoi(f[k++]);
  }
  return "";
}

}  // namespace movra::sim::testing_support

#endif  // MOVRA_TESTS_TOOLS_SURVEY_LINES_H_
