/*
 * Checks CSV output from single fields up to whole records. Text and numbers are first formatted
 * alone, then written through a header and two records whose exact bytes are compared. Numbers
 * must also survive being read back by strtod.
 */
#include "report/csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "../support/mem_file.h"

namespace movra {
namespace {

using testsupport::MemFile;

TEST(CsvText, QuotesOnlyFieldsHoldingASeparatorAQuoteOrALineBreak) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case kCases[] = {
      {"healthy", "healthy"},
      {"", ""},
      {"V1*age", "V1*age"},
      {"sick, mildly", "\"sick, mildly\""},
      {"say \"no\"", "\"say \"\"no\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"semi;colon 'single'", "semi;colon 'single'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    // A quote inside a field is doubled and the whole field is then wrapped, so a lone quote
    // becomes four.
    EXPECT_EQ(csv_text(c.in), c.out);
  }
}

TEST(CsvNumber, WritesTheShortestRoundTripFormAndNonFiniteAsAnEmptyField) {
  struct Case {
    double x;
    const char* out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case kCases[] = {
      {0.1, "0.1"},     {-3.0, "-3"},
      {0.0, "0"},       {1e-05, "1e-05"},
      {734.5, "734.5"}, {1e300, "1e+300"},
      {nan, ""},        {inf, ""},
      {-inf, ""},       {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.out);
    // 0.1 + 0.2 is not the double nearest 0.3, so it needs all 17 digits, while 0.1 needs just
    // one.
    EXPECT_EQ(csv_number(c.x), c.out);
  }
}

TEST(CsvNumber, EveryDigitReadsBackToTheSameDouble) {
  // Values of the kind the tables hold: probabilities, estimates, tiny
  // variances, and the neighbours of each.
  const double kValues[] = {0.93779409080124389,
                            -8.816539513938272,
                            3.771802978129381e-06,
                            1.0 / 3.0,
                            2.0 / 3.0,
                            6.02755e-04,
                            5e-324,
                            1.7976931348623157e308};
  // Stepping towards 1e308 moves the largest double down, not to infinity, which would give an
  // empty field. 5e-324 steps down to 0.
  for (const double v : kValues)
    for (const double x : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e308)}) {
      const std::string s = csv_number(x);
      SCOPED_TRACE(s);
      char* end = nullptr;
      EXPECT_EQ(std::strtod(s.c_str(), &end), x);
      // strtod stops at the first character it cannot use, so this shows that the whole field was
      // read as the number.
      EXPECT_EQ(*end, '\0');
      EXPECT_EQ(s.find(','), std::string::npos);
    }
}

TEST(CsvRecord, JoinsFieldsByCommasAndEndsWithCrLf) {
  MemFile f;
  csv_header(f.file(), {"from", "to, where", "value"});
  csv_record(f.file(), {csv_text("a,b"), csv_number(std::nan("")), csv_int(-12)});
  csv_record(f.file(), {csv_bool(true), csv_bool(false), ""});
  // The header quotes its raw names itself, but csv_record takes fields already formatted: "a,b"
  // is quoted once, not twice. The NaN leaves two adjacent commas, and the empty last field a
  // comma before the line end.
  EXPECT_EQ(f.text(), "from,\"to, where\",value\r\n\"a,b\",,-12\r\nTRUE,FALSE,\r\n");
}

}  // namespace
}  // namespace movra
