// The CSV reader: separators, quoting, line ends, and its faults.
#include "data/csv_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movra {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvTable, ReadsEachSeparatorQuotingAndLineEnd) {
  struct Case {
    const char* what;
    std::string text;
    char separator;
    Rows rows;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"comma, LF", "id,state\n1,2\n3,4\n", ',', {{"1", "2"}, {"3", "4"}}, {2, 3}},
      {"semicolon, CRLF, no last line end", "id;state\r\n1;2,5\r\n3;4", ';', {{"1", "2,5"}, {"3", "4"}}, {2, 3}},
      {"tab, BOM", "\xEF\xBB\xBFid\tstate\n1\t\"a b\"\n", '\t', {{"1", "a b"}}, {2}},
      {"quotes: separator, doubled quote, line end inside",
       "\"id\",\"note\"\n1,\"a,\"\"b\"\"\nc\"\n2,\n", ',', {{"1", "a,\"b\"\nc"}, {"2", ""}}, {2, 4}},
      {"blank lines skipped, numbered", "id,s\n\n1,2\n   \n3,4\n", ',', {{"1", "2"}, {"3", "4"}}, {3, 5}},
      {"a comma in a quoted header does not count", "\"a,b\";c;d\n1;2;3\n", ';', {{"1", "2", "3"}}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CsvTable t;
    // An empty result means success; otherwise it is the error text.
    ASSERT_EQ(parse_csv(c.text, "s.csv", &t), "");
    EXPECT_EQ(t.separator, c.separator);
    EXPECT_EQ(t.rows, c.rows);
    EXPECT_EQ(t.lines, c.lines);
  }
}

TEST(CsvTable, FaultsNameTheFileAndTheLine) {
  const std::string long_line = "id\n" + std::string(kMaxCsvLine + 10, 'x') + "\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "s.csv:1: expected a header row, found an empty file"},
      {"id,state\n1,2\n3\n", "s.csv:3: expected 2 fields as in the header (comma-separated), found 1"},
      {"id\tstate\n1\t2\t3\n", "s.csv:2: expected 2 fields as in the header (tab-separated), found 3"},
      {"id,state\n1,\"2\n", "s.csv:2: expected a closing quote, found the end of the file"},
      {"id,state\n1,\"2\"x\n", "s.csv:2: expected the separator or the line end after a closing quote, found 'x'"},
      {"id,,state\n", "s.csv:1: expected a name for column 2 of the header, found an empty one"},
      {"id,id\n", "s.csv:1: expected distinct column names, found 'id' twice"},
      {long_line, "s.csv:2: expected a line of at most 1 MiB, found a longer one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    CsvTable t;
    EXPECT_EQ(parse_csv(c.text, "s.csv", &t), c.message);
  }
  // A file that cannot be opened has no line to name, so this message gives the path and the
  // system's reason instead.
  CsvTable t;
  EXPECT_EQ(read_csv_file("/nonexistent-movra-test/s.csv", &t),
            "cannot open /nonexistent-movra-test/s.csv: No such file or directory");
}

}  // namespace
}  // namespace movra
