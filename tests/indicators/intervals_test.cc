#include "indicators/intervals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../support/expect_close.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// The logit of a bound, and a transformed interval against the normal one
// to first order in a small SE.
constexpr Tolerance kFirstOrder{.abs = 1e-9};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTight = 1e-12;

TEST(Intervals, DerivedFiguresStayInTheirRangeAndMatchTheNormalIntervalWhenTheSEIsSmall) {
  // Years on the log scale: a wide SE gives a lower bound above 0 (the
  // normal interval of 1.93 (SE 2.38) would start at -2.74).
  const Interval y = years_interval(1.93, 2.38);
  EXPECT_GT(y.lower, 0);
  EXPECT_NEAR(std::log(y.lower) + std::log(y.upper), 2 * std::log(1.93), kTight);
  EXPECT_NEAR(std::log(y.upper) - std::log(1.93), kZ975 * 2.38 / 1.93, kTight);
  // Probabilities on the logit scale: both bounds in (0, 1), symmetric in
  // the logit.
  const Interval p = probability_interval(0.02, 0.03);
  EXPECT_GT(p.lower, 0);
  EXPECT_LT(p.upper, 1);
  const auto logit = [](double x) { return std::log(x / (1 - x)); };
  EXPECT_CLOSE(logit(p.lower) + logit(p.upper), 2 * logit(0.02), kFirstOrder);
  const Interval q = probability_interval(0.999, 0.01);
  EXPECT_LT(q.upper, 1);
  EXPECT_GT(q.lower, 0);
  // A small SE: the transformed intervals are the normal one to first order.
  const Interval ys = years_interval(20, 1e-4), ps = probability_interval(0.4, 1e-5);
  EXPECT_CLOSE(ys.lower, 20 - kZ975 * 1e-4, kFirstOrder);
  EXPECT_CLOSE(ps.upper, 0.4 + kZ975 * 1e-5, kFirstOrder);
  const Interval n = normal_interval(-1, 0.5);
  EXPECT_EQ(n.lower, -1 - kZ975 * 0.5);
  EXPECT_EQ(n.upper, -1 + kZ975 * 0.5);
}

TEST(Intervals, AFigureAtTheEdgeOfItsRangeOrWithoutAnSEHasNoInterval) {
  struct Case {
    const char* name;
    Interval iv;
  };
  const Case kCases[] = {
      {"0 years", years_interval(0, 1)},
      {"negative years", years_interval(-1, 1)},
      {"years without SE", years_interval(5, kNaN)},
      {"probability 0", probability_interval(0, 0.1)},
      {"probability 1", probability_interval(1, 0.1)},
      {"probability without SE", probability_interval(0.5, kNaN)},
      {"missing probability", probability_interval(kNaN, 0.1)},
      {"parameter without SE", normal_interval(1, kNaN)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(std::isnan(c.iv.lower));
    EXPECT_TRUE(std::isnan(c.iv.upper));
  }
}

TEST(PercentileInterval, InterpolatesTheOrderStatisticsOfTheFiniteDraws) {
  // 0, 1, ..., 100 in a shuffled order with missing draws among them: the
  // 2.5 % quantile at position 2.5, the 97.5 % one at 97.5.
  std::vector<double> v;
  for (int i = 0; i <= 100; ++i) v.push_back((i * 37) % 101);
  v.insert(v.begin() + 10, kNaN);
  v.push_back(std::numeric_limits<double>::infinity());
  const Interval iv = percentile_interval(v);
  EXPECT_DOUBLE_EQ(iv.lower, 2.5);
  EXPECT_DOUBLE_EQ(iv.upper, 97.5);
  std::vector<double> one = {3.0, kNaN};
  EXPECT_TRUE(std::isnan(percentile_interval(one).lower));
  std::vector<double> same(5, 0.25);
  EXPECT_EQ(percentile_interval(same).lower, 0.25);
  EXPECT_EQ(percentile_interval(same).upper, 0.25);
}

TEST(DeltaProduct, AZeroGradientAddsNothingEvenAgainstAMissingVariance) {
  EXPECT_EQ(delta_product(0.0, kNaN), 0.0);
  EXPECT_EQ(delta_product(-0.0, std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_TRUE(std::isnan(delta_product(1e-300, kNaN)));
  EXPECT_EQ(delta_product(3.0, 0.5), 1.5);
}

}  // namespace
}  // namespace movra
