/*
 * Reads the system clock and turns counts of seconds into text, either a date in the local time
 * zone or a length of time split into units.
 */
#include "base/clock.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace movra {

TimeVal now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return {static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec)};
}

std::string date_text(long sec) {
  const std::time_t t = static_cast<std::time_t>(sec);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // The asctime layout: "Www Mmm dd hh:mm:ss yyyy\n".
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tm);
  return buf;
}

std::string asc_diff_time(long seconds) {
  const long sec_left0 = seconds;
  // Each step takes out the whole units and passes on the rest: 93784 gives 1 day and leaves 7384,
  // then 2 hours, 3 minutes and 4 seconds.
  const long days = sec_left0 / (60 * 60 * 24);
  long left = sec_left0 - days * 60 * 60 * 24;
  const long hours = left / (60 * 60);
  left -= hours * 60 * 60;
  const long minutes = left / 60;
  left -= minutes * 60;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%d day(s) %d hour(s) %d minute(s) %d second(s)",
                static_cast<int>(days), static_cast<int>(hours), static_cast<int>(minutes),
                static_cast<int>(left));
  return buf;
}

}  // namespace movra
