// Wall-clock time and its text forms.
#ifndef MOVRA_BASE_CLOCK_H_
#define MOVRA_BASE_CLOCK_H_

#include <string>

namespace movra {

struct TimeVal {
  long sec = 0;
  long usec = 0;
};

// Seconds and microseconds since 1970-01-01 00:00:00 UTC.
TimeVal now();

// The 24-character local date text and a newline, such as
// "Wed Jun 30 21:49:08 1993\n".
std::string date_text(long sec);

// Writes a number of seconds as "%d day(s) %d hour(s) %d minute(s) %d second(s)".
std::string asc_diff_time(long seconds);

}  // namespace movra

#endif  // MOVRA_BASE_CLOCK_H_
