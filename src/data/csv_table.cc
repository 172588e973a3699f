/*
 * Turns CSV text into a header and rows of string fields, and finds a column by its name. The file
 * reader loads the whole file into memory and hands it to the parser, which settles the separator
 * once, then walks the text character by character, one record per pass of its outer loop. The
 * table is built locally and moved to the caller's only at the end, so a fault leaves the caller's
 * table as it was.
 */
#include "data/csv_table.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace movra {
namespace {

// The separator of the header row: the most frequent of , ; and tab outside
// quotes before the first line end outside quotes.
char detect_separator(const std::string& text, std::size_t start) {
  int comma = 0, semicolon = 0, tab = 0;
  bool q = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled quote flips q twice, so the state after it is right without looking ahead.
    if (c == '"') q = !q;
    if (q) continue;
    if (c == '\n') break;
    comma += c == ',';
    semicolon += c == ';';
    tab += c == '\t';
  }
  // With 1 comma, 2 semicolons and 2 tabs the semicolon wins; the tab must beat both others.
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma && tab > semicolon) return '\t';
  return ',';
}

std::string where(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}

}  // namespace

std::string parse_csv(const std::string& text, const std::string& file, CsvTable* table) {
  CsvTable t;
  t.file = file;
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  t.separator = detect_separator(text, i);
  const char sep = t.separator;
  int line = 1;
  while (i < text.size()) {
    // One record from `i`.
    const int first_line = line;
    const std::size_t record_start = i;
    std::vector<std::string> fields(1);
    bool quoted_field = false;  // the current field began with a quote
    bool after_quote = false;   // its closing quote was read
    bool blank = true;
    for (;;) {
      // Counts raw bytes from the record's start, quotes and line ends included, so an unclosed
      // quote cannot swallow a large file.
      if (i - record_start > kMaxCsvLine)
        return where(file, first_line) + "expected a line of at most 1 MiB, found a longer one";
      if (i >= text.size()) {
        if (quoted_field && !after_quote)
          return where(file, first_line) +
                 "expected a closing quote, found the end of the file";
        break;
      }
      const char c = text[i++];
      if (quoted_field && !after_quote) {
        if (c == '"') {
          if (i < text.size() && text[i] == '"') {
            fields.back().push_back('"');
            ++i;
          } else {
            after_quote = true;
          }
        } else {
          if (c == '\n') ++line;
          fields.back().push_back(c);
        }
        continue;
      }
      // A CR without LF after it does not end the record.
      if (c == '\n' || (c == '\r' && i < text.size() && text[i] == '\n')) {
        if (c == '\r') ++i;
        ++line;
        break;
      }
      if (c == sep) {
        fields.emplace_back();
        quoted_field = after_quote = false;
        blank = false;
        continue;
      }
      if (after_quote)
        return where(file, line) + "expected the separator or the line end after a closing quote, found '" +
               std::string(1, c) + "'";
      // A quote opens a quoted field only at its start; in ab"c it is kept as text.
      if (c == '"' && fields.back().empty()) {
        quoted_field = true;
        // A line holding just "" is thus a record with one empty field, not a blank line.
        blank = false;
        continue;
      }
      if (c != ' ' && c != '\t' && c != '\r') blank = false;
      fields.back().push_back(c);
    }
    if (blank && fields.size() == 1) continue;  // a blank line
    if (t.header.empty()) {
      std::set<std::string> seen;
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].empty())
          return where(file, first_line) + "expected a name for column " + std::to_string(k + 1) +
                 " of the header, found an empty one";
        if (!seen.insert(fields[k]).second)
          return where(file, first_line) + "expected distinct column names, found '" + fields[k] +
                 "' twice";
      }
      t.header = std::move(fields);
      continue;
    }
    if (fields.size() != t.header.size()) {
      const std::string name = sep == '\t' ? "tab" : sep == ';' ? "semicolon" : "comma";
      return where(file, first_line) + "expected " + std::to_string(t.header.size()) +
             " fields as in the header (" + name + "-separated), found " +
             std::to_string(fields.size());
    }
    t.rows.push_back(std::move(fields));
    // Pushed together with the row, so lines[r] belongs to rows[r].
    t.lines.push_back(first_line);
  }
  if (t.header.empty()) return where(file, 1) + "expected a header row, found an empty file";
  *table = std::move(t);
  return "";
}

std::string read_csv_file(const std::string& path, CsvTable* table) {
  struct stat st {};
  // Opening a directory as a stream can succeed and fail only on reading, so it is refused first.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return "cannot open " + path + ": " + std::strerror(EISDIR);
  std::ifstream f(path, std::ios::binary);
  if (!f) return "cannot open " + path + ": " + std::strerror(errno);
  std::ostringstream ss;
  // An empty file yields an empty string, which parse_csv reports as a missing header.
  ss << f.rdbuf();
  if (f.bad()) return "cannot open " + path + ": " + std::strerror(errno);
  return parse_csv(ss.str(), path, table);
}

int csv_column(const CsvTable& table, const std::string& name) {
  for (std::size_t k = 0; k < table.header.size(); ++k)
    if (table.header[k] == name) return static_cast<int>(k);
  return -1;
}

}  // namespace movra
