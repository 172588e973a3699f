/*
 * Checks the smoothing of a prevalence table over age against means computed directly from the
 * input. The tests fill a table with irregular values, smooth it into a fresh one and compare age
 * by age. They rely on alloc_probs giving a table of NaN, so that an entry still NaN is one
 * movingaverage did not write.
 */
#include "forecast/moving_average.h"

#include <gtest/gtest.h>

#include <cmath>

#include "indicators/observed_prevalence.h"
#include "indicators/prevalence_weights.h"

namespace movra {
namespace {

// Means may be summed in another order than in window_mean, so they are compared within a few
// roundings; plain copies are compared exactly.
constexpr double kTol = 1e-15;

// A prevalence table with distinct, irregular values on ages 1..130 for
// states 1..2 and combinations 1..2.
nr::Arr3 irregular_table() {
  // The values lie between 0.1 and 0.9 and follow no straight line over age, so a window of the
  // wrong width or place gives another mean.
  nr::Arr3 t = alloc_probs(2, 2);
  for (int a = t.lo1(); a <= t.hi1(); ++a)
    for (int i = 1; i <= 2; ++i)
      for (int c = 1; c <= 2; ++c) t[a][i][c] = 0.5 + 0.4 * std::sin(a * 1.3 + i * 0.7 + c);
  return t;
}

// The mean over ages a-h..a+h, which must lie within the table; h = 0 gives the value itself.
double window_mean(const nr::Arr3& t, int a, int i, int c, int h) {
  double s = t[a][i][c];
  for (int d = 1; d <= h; ++d) s += t[a - d][i][c] + t[a + d][i][c];
  return s / (2 * h + 1);
}

// Width 1 does not mean a plain copy: at age 60 both tables hold the mean of ages 58..62.
TEST(Movingaverage, WidthsOneAndFiveGiveIdenticalTables) {
  const nr::Arr3 in = irregular_table();
  nr::Arr3 one = alloc_probs(2, 2), five = alloc_probs(2, 2);
  ASSERT_EQ(movingaverage(in, 50, 70, one, 1, 2, 2), 0);
  ASSERT_EQ(movingaverage(in, 50, 70, five, 5, 2, 2), 0);
  for (int a = 1; a <= 130; ++a)
    for (int i = 1; i <= 2; ++i)
      for (int c = 1; c <= 2; ++c) {
        // NaN differs from itself, so unwritten entries need their own check.
        if (std::isnan(one[a][i][c])) {
          EXPECT_TRUE(std::isnan(five[a][i][c]));
        } else {
          EXPECT_EQ(one[a][i][c], five[a][i][c]) << a;
        }
      }
}

// Expected half-width of the window at each age of 50..60 for a width.
struct TaperCase {
  int width;
  int half[11];  // ages 50..60
};

TEST(Movingaverage, WindowsTaperTowardTheEndsOfTheAgeRange) {
  // The half-width is the smallest of a-50, 60-a and (width-1)/2. For width 7, age 52 gets 2 (ages
  // 50..54), age 53 gets 3 (50..56) and age 58 is back to 2 (56..60).
  const TaperCase kCases[] = {
      {3, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {5, {0, 1, 2, 2, 2, 2, 2, 2, 2, 1, 0}},
      {7, {0, 1, 2, 3, 3, 3, 3, 3, 2, 1, 0}},
  };
  const nr::Arr3 in = irregular_table();
  for (const auto& tc : kCases) {
    SCOPED_TRACE(tc.width);
    nr::Arr3 out = alloc_probs(2, 2);
    ASSERT_EQ(movingaverage(in, 50, 60, out, tc.width, 2, 2), 0);
    for (int a = 50; a <= 60; ++a)
      for (int i = 1; i <= 2; ++i)
        for (int c = 1; c <= 2; ++c)
          EXPECT_NEAR(out[a][i][c], window_mean(in, a, i, c, tc.half[a - 50]), kTol) << a;
    // Outside the age range nothing is written.
    EXPECT_TRUE(std::isnan(out[49][1][1]));
    EXPECT_TRUE(std::isnan(out[61][2][2]));
  }
}

TEST(Movingaverage, InvalidWidthsReturnMinusOneAndWriteNothing) {
  const nr::Arr3 in = irregular_table();
  for (int w : {0, 2, 4, 9, -1}) {
    SCOPED_TRACE(w);
    nr::Arr3 out = alloc_probs(2, 2);
    EXPECT_EQ(movingaverage(in, 50, 60, out, w, 2, 2), -1);
    // The width is refused before even the copy is made, so the table stays NaN.
    for (int a = 1; a <= 130; ++a) EXPECT_TRUE(std::isnan(out[a][1][1]));
  }
}

TEST(Movingaverage, AnAgeRangeShorterThanTheWindowGetsOnlyTheNarrowPasses) {
  // fage - bage = 2 with width 5: the copy and the 3-year pass only.
  const nr::Arr3 in = irregular_table();
  nr::Arr3 out = alloc_probs(2, 2);
  ASSERT_EQ(movingaverage(in, 50, 52, out, 5, 2, 2), 0);
  EXPECT_EQ(out[50][1][1], in[50][1][1]);
  EXPECT_NEAR(out[51][1][1], window_mean(in, 51, 1, 1, 1), kTol);
  EXPECT_EQ(out[52][1][1], in[52][1][1]);
  // At the lowest age of the table (0) no window reaches outside it.
  nr::Arr3 low = alloc_probs(2, 2);
  ASSERT_EQ(in.lo1(), 0);
  // From -1 the 3-year pass would begin at age 0, whose window needs age -1. Age 0 therefore keeps
  // its copy, and age 1 gets the first mean, over 0..2.
  ASSERT_EQ(movingaverage(in, -1, 3, low, 3, 2, 2), 0);
  EXPECT_EQ(low[0][1][1], in[0][1][1]);
  EXPECT_NEAR(low[1][1][1], window_mean(in, 1, 1, 1, 1), kTol);
}

TEST(Movingaverage, NonIntegerStartAgeUsesTruncatedIndexes) {
  // bage = 50.5, fage = 55.5, width 3: ages 50.5..55.5 copy (indexes 50..55)
  // and the 3-year pass covers 51.5..54.5 (indexes 51..54).
  const nr::Arr3 in = irregular_table();
  nr::Arr3 out = alloc_probs(2, 2);
  ASSERT_EQ(movingaverage(in, 50.5, 55.5, out, 3, 2, 2), 0);
  EXPECT_EQ(out[50][2][1], in[50][2][1]);
  for (int a = 51; a <= 54; ++a) EXPECT_NEAR(out[a][2][1], window_mean(in, a, 2, 1, 1), kTol);
  EXPECT_EQ(out[55][2][1], in[55][2][1]);
}

TEST(Movingaverage, AMissingPrevalenceStaysMissingInEveryWindowThatHoldsIt) {
  nr::Arr3 in = irregular_table();
  // The 3-year windows of ages 54, 55 and 56 hold age 55, while that of 53 ends at 54. State 2 is
  // averaged apart and keeps its value at 55.
  in[55][1][1] = std::nan("");
  nr::Arr3 out = alloc_probs(2, 2);
  ASSERT_EQ(movingaverage(in, 50, 60, out, 3, 2, 2), 0);
  for (int a = 54; a <= 56; ++a) EXPECT_TRUE(std::isnan(prevalence_at(out, a, 1, 1))) << a;
  EXPECT_FALSE(std::isnan(prevalence_at(out, 53, 1, 1)));
  EXPECT_FALSE(std::isnan(prevalence_at(out, 55, 2, 1)));
}

}  // namespace
}  // namespace movra
