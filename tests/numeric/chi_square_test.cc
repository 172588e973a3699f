/*
 * Checks the upper-tail probability of the chi-square distribution against reference values for 1
 * to 100 degrees of freedom, then its results at the edges of its domain.
 */
#include "numeric/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>

namespace movra {
namespace {

// Reference values: exp(-x/2) for 2 df, erfc(sqrt(x/2)) for 1 df, and the
// tabulated 5 % and 1 % points.
TEST(ChiSquareUpper, MatchesClosedFormsAndTables) {
  struct Case {
    double x, df, want;
  };
  const Case kCases[] = {
      {3.0, 2, std::exp(-1.5)},
      {40.0, 2, std::exp(-20.0)},
      {0.5, 1, std::erfc(std::sqrt(0.25))},
      {9.0, 1, std::erfc(std::sqrt(4.5))},
      {3.841458820694124, 1, 0.05},
      {18.307038053275146, 10, 0.05},
      {37.56623478662507, 20, 0.01},
      {124.34211340400407, 100, 0.05},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.x);
    // The relative part governs ordinary values (5e-11 at 0.05); the absolute 1e-12 takes over for
    // tiny ones such as exp(-20), about 2e-9.
    EXPECT_NEAR(chi_square_upper(c.x, c.df), c.want, 1e-12 + 1e-9 * c.want);
  }
}

TEST(ChiSquareUpper, EdgesAreOneOrNotANumber) {
  EXPECT_EQ(chi_square_upper(0.0, 3), 1.0);
  EXPECT_EQ(chi_square_upper(-2.0, 3), 1.0);
  // NaN compares unequal even to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(chi_square_upper(1.0, 0)));
  EXPECT_TRUE(std::isnan(chi_square_upper(NAN, 2)));
  EXPECT_EQ(chi_square_upper(INFINITY, 2), 0.0);
}

}  // namespace
}  // namespace movra
