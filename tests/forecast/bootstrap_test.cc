/*
 * Checks the resampling behind the bootstrap: individuals are grouped into strata by a covariate,
 * each replicate draws a count per individual within those strata, and the replicates are shared
 * out between parts. The counts must depend on the seed and the replicate number alone, so that a
 * part can compute its own range without running the others.
 */
#include "forecast/bootstrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movra {
namespace {

// A survey of the covariate column 1 given, weights 1.
Survey survey_of(const std::vector<double>& v1) {
  // The survey arrays are indexed from 1 and the vector from 0, hence the i - 1 below. Row 0 of
  // covar is allocated but not filled.
  Survey s;
  s.imx = static_cast<int>(v1.size());
  s.covar = nr::matrix(0, 1, 1, s.imx);
  s.weight = nr::vector(1, s.imx);
  for (int i = 1; i <= s.imx; ++i) {
    s.covar[1][i] = v1[static_cast<std::size_t>(i - 1)];
    s.weight[i] = 1;
  }
  return s;
}

TEST(Strata, AreTheDistinctValuesInIncreasingOrder) {
  const Survey s = survey_of({3, 1, 3, 2, 1});
  int n = 0;
  // The distinct values 1, 2, 3 become strata 0, 1, 2, so 3, 1, 3, 2, 1 gives 2, 0, 2, 1, 0.
  EXPECT_EQ(strata_of(s, 1, &n), (std::vector<int>{2, 0, 2, 1, 0}));
  EXPECT_EQ(n, 3);
  // Column 0 asks for no stratification: everyone is in stratum 0.
  EXPECT_EQ(strata_of(s, 0, &n), (std::vector<int>(5, 0)));
  EXPECT_EQ(n, 1);
}

// Each stratum keeps its size in every replicate, a replicate depends on
// (seed, r) alone, and the replicates differ from one another.
TEST(ResampleCounts, KeepEachStratumsSizeAndDependOnSeedAndReplicateAlone) {
  struct Case {
    const char* name;
    std::vector<int> stratum;
    int nstrata;
  };
  const Case cases[] = {
      {"one stratum", std::vector<int>(50, 0), 1},
      {"two strata", {0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1}, 2},
      {"a stratum of one", {0, 0, 0, 1, 0, 0, 2, 2, 2, 2}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> size(static_cast<std::size_t>(c.nstrata), 0);
    for (int h : c.stratum) ++size[static_cast<std::size_t>(h)];
    std::vector<std::vector<int>> seen;
    for (int r = 0; r < 20; ++r) {
      const std::vector<int> k = resample_counts(42, r, c.stratum, c.nstrata);
      ASSERT_EQ(k.size(), c.stratum.size());
      std::vector<int> drawn(static_cast<std::size_t>(c.nstrata), 0);
      for (std::size_t i = 0; i < k.size(); ++i) {
        EXPECT_GE(k[i], 0);
        drawn[static_cast<std::size_t>(c.stratum[i])] += k[i];
      }
      // The counts of a stratum add up to its size. For the stratum of one this forces its only
      // member to a count of 1 in every replicate.
      EXPECT_EQ(drawn, size) << "replicate " << r;
      EXPECT_EQ(k, resample_counts(42, r, c.stratum, c.nstrata));
      seen.push_back(k);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(resample_counts(43, 0, c.stratum, c.nstrata), seen[0]);
  }
}

// Over many replicates each individual is drawn once on average.
TEST(ResampleCounts, DrawEachIndividualOnceOnAverage) {
  const std::vector<int> stratum(40, 0);
  std::vector<double> sum(40, 0.0);
  const int R = 4000;
  for (int r = 0; r < R; ++r) {
    const std::vector<int> k = resample_counts(7, r, stratum, 1);
    for (std::size_t i = 0; i < k.size(); ++i) sum[i] += k[i];
  }
  // Var(k_i) = (1 - 1/n) ~ 1: the mean of R draws is within 4.5 / sqrt(R).
  for (std::size_t i = 0; i < sum.size(); ++i) EXPECT_NEAR(sum[i] / R, 1.0, 0.072) << i;
}

TEST(PartRange, SharesTileTheReplicatesInOrder) {
  for (const auto& [B, N] : {std::pair{10, 3}, {1000, 7}, {5, 5}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(B) + " in " + std::to_string(N));
    int expect_first = 0;
    for (int k = 1; k <= N; ++k) {
      int first = 0, last = 0;
      // Parts are numbered from 1, and each range is half-open: last is the first replicate of the
      // next part.
      part_range(B, k, N, &first, &last);
      EXPECT_EQ(first, expect_first);
      EXPECT_GT(last, first);
      // For 10 in 3 a part holds at most 10 / 3 + 1 = 4 replicates.
      EXPECT_LE(last - first, B / N + 1);
      expect_first = last;
    }
    EXPECT_EQ(expect_first, B);
  }
}

}  // namespace
}  // namespace movra
