// A table read from a CSV file with a header row (RFC 4180): fields
// separated by a comma, a semicolon or a tab (the one of the three that
// occurs most often outside quotes in the header row; a comma on a tie),
// quoted with '"' where they hold the separator, a quote (doubled) or a line
// end; lines end with LF or CRLF; a UTF-8 byte-order mark at the start is
// skipped. Blank lines are skipped.
//
// Faults, as "FILE:LINE: expected ..., found ...": a line (a record, with
// its quoted line ends) over 1 MiB, a quote left open at the end of the
// file, text after a closing quote other than the separator or the line
// end, a record with a field count other than the header's, an empty or
// repeated column name, no header.
#ifndef MOVRA_DATA_CSV_TABLE_H_
#define MOVRA_DATA_CSV_TABLE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace movra {

struct CsvTable {
  std::string file;                 // the name used in messages
  char separator = ',';
  std::vector<std::string> header;  // the column names
  std::vector<std::vector<std::string>> rows;  // each of header.size() fields
  std::vector<int> lines;           // the line (1-based) where each row begins
};

inline constexpr std::size_t kMaxCsvLine = std::size_t{1} << 20;  // 1 MiB

// Parses `text`, read from `file`, into `table`. Returns "" or the fault.
std::string parse_csv(const std::string& text, const std::string& file, CsvTable* table);

// Reads the file `path`; "cannot open PATH: REASON" when it cannot be read.
std::string read_csv_file(const std::string& path, CsvTable* table);

// The index of the column named `name` (exact), or -1.
int csv_column(const CsvTable& table, const std::string& name);

}  // namespace movra

#endif  // MOVRA_DATA_CSV_TABLE_H_
