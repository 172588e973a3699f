// Text helpers with which data lines and the model formula are cut into fields.
#ifndef MOVRA_BASE_CUTV_H_
#define MOVRA_BASE_CUTV_H_

#include <string>
#include <string_view>

namespace movra {

// Cuts `text` at its last separator `sep` that follows a character other than
// `sep`: `before` gets the text ahead of it, `after` the text behind it. With
// no such separator, `before` is empty and `after` is `text` without its first
// character; an empty text gives two empty results.
// Examples: "12 5/1998 2" at ' ' gives "12 5/1998" and "2"; "3  4" gives "3"
// and " 4"; "V12" at 'V' gives "" and "12".
void cutv(std::string* before, std::string* after, std::string_view text, char sep);

// The same cut without copying: `before` and `after` view parts of `text`.
// Used where many lines are cut (the data file).
void cutv_view(std::string_view* before, std::string_view* after, std::string_view text, char sep);

// Number of occurrences of `ch` in `text`.
int nbocc(std::string_view text, char ch);

}  // namespace movra

#endif  // MOVRA_BASE_CUTV_H_
