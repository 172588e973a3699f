#include "sim/rng.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "../support/expect_close.h"

namespace movra::sim {
namespace {

using testsupport::Tolerance;
// 5 standard deviations of a binomial(10000, 0.2): sqrt(1600) = 40.
constexpr Tolerance kFiveSd{.abs = 200};

// Reference outputs of splitmix64 (seed 1234567) and of xoshiro256** seeded
// from splitmix64(42), computed with an independent implementation of the
// published algorithms. The same numbers on every machine make the same
// files.
TEST(Rng, FollowsThePublishedAlgorithms) {
  std::uint64_t state = 1234567;
  const std::uint64_t kSplitmix[] = {6457827717110365317ULL, 3203168211198807973ULL,
                                     9817491932198370423ULL, 4593380528125082431ULL,
                                     16408922859458223821ULL};
  for (const std::uint64_t want : kSplitmix) EXPECT_EQ(splitmix64(state), want);

  Rng rng(42);
  const std::uint64_t kXoshiro[] = {1546998764402558742ULL, 6990951692964543102ULL,
                                    12544586762248559009ULL, 17057574109182124193ULL};
  for (const std::uint64_t want : kXoshiro) EXPECT_EQ(rng.next(), want);
}

TEST(Rng, DrawsStayInTheirRanges) {
  Rng rng(7, 3);
  int seen[5] = {0, 0, 0, 0, 0};
  for (int k = 0; k < 10000; ++k) {
    const double u = rng.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    const long v = rng.between(-2, 2);
    ASSERT_GE(v, -2);
    ASSERT_LE(v, 2);
    ++seen[v + 2];
  }
  for (const int s : seen) EXPECT_CLOSE(s, 2000, kFiveSd);  // 5 sd of a binomial(10000, 0.2)
}

TEST(Rng, CategoricalPicksTheFirstCumulativeAboveTheDraw) {
  const double cum[] = {0.2, 0.5, 0.5, 0.999999};
  EXPECT_EQ(categorical(cum, 4, 0.0), 0);
  EXPECT_EQ(categorical(cum, 4, 0.2), 1);
  EXPECT_EQ(categorical(cum, 4, 0.5), 3);        // an empty category is never drawn
  EXPECT_EQ(categorical(cum, 4, 0.9999995), 3);  // rounding short of 1 falls in the last
}

TEST(Rng, StreamsOfDifferentIndividualsDiffer) {
  Rng a(1, 1), b(1, 2), c(2, 1), a2(1, 1);
  const std::uint64_t x = a.next();
  EXPECT_NE(x, b.next());
  EXPECT_NE(x, c.next());
  EXPECT_EQ(x, a2.next());
}

}  // namespace
}  // namespace movra::sim
