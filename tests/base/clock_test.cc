/*
 * Checks how a number of seconds is split into days, hours, minutes and seconds, and the fixed
 * positions in the text of a date.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

namespace movra {
namespace {

TEST(Clock, AscDiffTimeSplitsSecondsIntoDaysHoursMinutesSeconds) {
  struct Case {
    long sec;
    const char* text;
  };
  // The first case is 3725 = 3600 + 2 * 60 + 5.
  const Case kCases[] = {
      {3725, "0 day(s) 1 hour(s) 2 minute(s) 5 second(s)"},
      {86400, "1 day(s) 0 hour(s) 0 minute(s) 0 second(s)"},
      {59, "0 day(s) 0 hour(s) 0 minute(s) 59 second(s)"},
      // A forecast that lies in the past: every part truncated toward zero.
      {-3725, "0 day(s) -1 hour(s) -2 minute(s) -5 second(s)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sec);
    EXPECT_EQ(asc_diff_time(c.sec), c.text);
  }
}

TEST(Clock, DateTextHasTheTwentyFourCharacterForm) {
  const std::string t = date_text(0);
  // Twenty-four characters plus the closing newline.
  ASSERT_EQ(t.size(), 25u);
  EXPECT_EQ(t.back(), '\n');
  EXPECT_EQ(t[3], ' ');
  EXPECT_EQ(t[19], ' ');
}

}  // namespace
}  // namespace movra
