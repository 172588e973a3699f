// A small writer of RFC 4180 CSV text: fields separated by commas, records
// ended by CR LF, a field quoted (with its quotes doubled) only when it holds
// a comma, a quote, a CR or a LF. Numbers use '.' as the decimal point and
// the shortest text that reads back to the same double, so no digit the
// legacy tables print is lost; a value that is not finite (the legacy
// files' "NaNq") is missing and written as an empty field.
//
// A record is built as a vector of field texts (already quoted where
// needed) and written with csv_record; every text of a tidy table goes
// through these functions.
#ifndef MOVRA_REPORT_CSV_H_
#define MOVRA_REPORT_CSV_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/textio.h"

namespace movra {

// The CSV form of text field `s`: as is, or in double quotes with each quote
// doubled when it holds ',', '"', '\r' or '\n'.
std::string csv_text(std::string_view s);

// The CSV form of `x`: the shortest decimal text that reads back as `x`
// ("0.1", "1e-05", "-3"), or "" when `x` is NaN or infinite.
std::string csv_number(double x);

// The CSV form of integer `n`.
std::string csv_int(long n);

// The CSV form of a truth value: "TRUE" or "FALSE", which R's read.csv
// reads as logicals and pandas as booleans.
std::string csv_bool(bool b);

// Writes `fields` (each a csv_* text) joined by commas and ended by CR LF.
void csv_record(File& f, const std::vector<std::string>& fields);

// Writes the header record: each name through csv_text.
void csv_header(File& f, const std::vector<std::string>& names);

}  // namespace movra

#endif  // MOVRA_REPORT_CSV_H_
