/*
 * Checks that spf and File follow the conversions of printf, print numbers that are not finite as
 * a missing token, and accept writes to an unopened file without effect.
 */
#include "base/textio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace movra {
namespace {

TEST(TextIo, FormatsLikePrintf) {
  EXPECT_EQ(spf("%d %5.2f %le %.5le %s|%-4s|%c%%", 3, 1.234, 0.5, 2.0, "ab", "x", 'z'),
            "3  1.23 5.000000e-01 2.00000e+00 ab|x   |z%");
  EXPECT_EQ(spf("%.lf/%.0f %ld %*d", 7.4, 2.6, 123456789012L, 4, 5), "7/3 123456789012    5");
}

TEST(TextIo, NonFiniteNumbersPrintAsTheMissingToken) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The token obeys width and alignment like a number, and minus infinity loses its sign.
  EXPECT_EQ(spf("%.3f %8.3f %-6e| %f", nan, -inf, nan, inf), "NaNq     NaNq NaNq  | NaNq");
}

TEST(TextIo, ClosedFileSwallowsWrites) {
  File f;
  EXPECT_EQ(f.pf("%d\n", 3), 0);
  EXPECT_TRUE(f.close());
}

TEST(TextIo, LogTokenIsUsedByLogFiles) {
  std::FILE* t = std::tmpfile();
  File f = File::adopt(t, kLogMissingToken);
  f.pf("%f", std::nan(""));
  // Moving back to the start also flushes the written text, which C requires before reading the
  // same stream.
  std::rewind(t);
  char buf[16] = {0};
  ASSERT_NE(std::fgets(buf, sizeof buf, t), nullptr);
  EXPECT_STREQ(buf, "NaNQ");
}

}  // namespace
}  // namespace movra
