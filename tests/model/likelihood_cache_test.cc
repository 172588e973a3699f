// The step table of the likelihood against the direct computation of every
// step: the same values bit for bit, the intervals off the monthly grid
// computed directly, the table given up when it would be too large, and the
// same values on any number of threads; on the month grid, the same
// values within 1e-12 with one matrix per month.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/textio.h"
#include "model/likelihood.h"
#include "survey_fixture.h"

namespace movra {
namespace {

using fixture::interview_age;
using fixture::put_on_grid;
using fixture::same_bits;
using fixture::same_slots;

// A simulated survey (two live states and a death, 300 people, 4 waves 13
// months apart, ages on the grid) read with steps of `stepm` months, and
// covariates for a model of `ncov` terms: V1 in {0, 1}, V2 in {0, 1, 2} and
// V3 = V1*V2, a product.
Survey grid_survey(int stepm, int ncov) {
  const CovTables none = fixture::make_model(0, 0);
  ModelDims truth;
  const double p[8] = {-5.0, 0.02, -9.5, 0.06, -2.0, -0.02, -8.5, 0.06};
  fixture::SimSetup setup;
  setup.n = 300;
  setup.nwaves = 4;
  setup.gap_months = 13;
  setup.stepm = stepm;
  setup.seed = 5;
  Survey d = fixture::simulate_survey(setup, p, truth, none);
  d.covar = nr::matrix(0, 3, 1, d.imx);
  d.covar.fill(0.0);
  if (ncov > 0) {
    for (int i = 1; i <= d.imx; ++i) {
      d.covar[1][i] = i % 2;
      d.covar[2][i] = (i / 2) % 3;
      d.covar[3][i] = d.covar[1][i] * d.covar[2][i];
    }
  }
  for (int i = 1; i <= d.imx; ++i) d.weight[i] = 0.5 + (i % 3) * 0.25;
  put_on_grid(d, 7, 1900, 25);
  return d;
}

// Parameters for `dims`: intercepts and age effects of a plausible model,
// small alternating effects of the covariates and their age interactions.
nr::Vector model_params(const ModelDims& dims) {
  nr::Vector p = nr::vector(1, dims.npar());
  const double intercept[4] = {-5.0, -9.5, -2.0, -8.5};
  const double age[4] = {0.02, 0.06, -0.02, 0.06};
  for (int k = 1; k <= dims.npar(); ++k) {
    const int t = (k - 1) / dims.ncovmodel, c = (k - 1) % dims.ncovmodel + 1;
    p[k] = c == 1 ? intercept[t] : c == 2 ? age[t] : (c % 2 ? 0.3 : -0.002) * (t % 2 ? -1 : 1);
  }
  return p;
}

// Copies into the tabulated slots of func's last evaluation the P, Q and
// log of their groups (the slots computed directly hold their own).
void group_slots(Likelihood& lik) {
  const StepTable& t = lik.table;
  for (int slot = 1; slot <= lik.ncontrib; ++slot) {
    const int g = t.slot_group[static_cast<std::size_t>(slot)];
    if (g < 0) continue;
    const auto u = static_cast<std::size_t>(g);
    lik.lambda[slot] = t.group_lambda[u];
    lik.pout[slot] = t.group_p[u];
    lik.qout[slot] = t.group_q[u];
  }
}

double evaluate(Likelihood& lik, Evaluator ev, const nr::Vector& p, Workspace& w) {
  return ev == Evaluator::kFunc ? func(lik, &p[1], w) : funcone(lik, &p[1], w);
}

struct ModelCase {
  const char* name;
  int ncov, nage;  // make_model(ncov, nage)
};
const ModelCase kModels[] = {
    {"no covariate", 0, 0},
    {"V1", 1, 0},
    {"V1 + V1*age", 1, 1},
    {"V1 + V2 + V1*V2, each also times age", 3, 3},
};

TEST(StepTable, GivesTheDirectComputationBitForBit) {
  for (const int stepm : {1, 3, 12, 24}) {
    for (const ModelCase& m : kModels) {
      const Survey d = grid_survey(stepm, m.ncov);
      const CovTables cov = fixture::make_model(m.ncov, m.nage);
      ModelDims dims;
      dims.stepm = stepm;
      dims.ncovmodel = cov.terms.ncovmodel;
      const nr::Vector p = model_params(dims);
      for (int mle = 1; mle <= 4; ++mle) {
        for (const Evaluator ev : {Evaluator::kFunc, Evaluator::kFuncone}) {
          SCOPED_TRACE(spf("stepm %d, %s, mle %d, %s", stepm, m.name, mle,
                           ev == Evaluator::kFunc ? "func" : "funcone"));
          Likelihood lit = make_likelihood(d, cov, dims, mle, 1, StepMethod::kLiteral);
          Likelihood tab = make_likelihood(d, cov, dims, mle, 1);
          ASSERT_FALSE(lit.table.active);
          ASSERT_TRUE(tab.table.active);
          EXPECT_EQ(tab.table.direct, 0);
          Workspace w = make_workspace(dims);
          const double expected = evaluate(lit, ev, p, w);
          ASSERT_TRUE(std::isfinite(expected));
          // Twice: the second evaluation refills the same table.
          for (int round = 0; round < 2; ++round) {
            tab.lambda.fill(NAN);
            EXPECT_TRUE(same_bits(evaluate(tab, ev, p, w), expected));
            // func reads each slot's P, Q and log from its group.
            if (ev == Evaluator::kFunc) group_slots(tab);
            EXPECT_TRUE(same_slots(tab.lambda, lit.lambda, 1, lit.ncontrib));
            EXPECT_TRUE(same_slots(tab.pout, lit.pout, 1, lit.ncontrib));
            EXPECT_TRUE(same_slots(tab.qout, lit.qout, 1, lit.ncontrib));
          }
        }
      }
    }
  }
}

TEST(StepTable, SharesEachMatrixAndRowProductAmongTheIntervals) {
  // Monthly steps over 13-month intervals: about 13 steps per interval,
  // but the start ages, two live states and two covariate patterns repeat.
  const Survey d = grid_survey(1, 1);
  const CovTables cov = fixture::make_model(1, 0);
  ModelDims dims;
  dims.ncovmodel = cov.terms.ncovmodel;
  const Likelihood lik = make_likelihood(d, cov, dims, 1, 1);
  ASSERT_TRUE(lik.table.active);
  long steps = 0;
  for (int i = 1; i <= d.imx; ++i)
    for (int mi = 1; mi < d.wav[i]; ++mi) steps += d.dh[mi][i];
  const auto matrices = static_cast<long>(lik.table.mat_age.size());
  const auto blocks = static_cast<long>(lik.table.block_row.size());
  EXPECT_LT(2 * matrices, steps) << matrices << " matrices";
  EXPECT_LT(blocks, lik.ncontrib) << blocks << " blocks";
}

TEST(StepTable, IntervalsOffTheMonthlyGridAreComputedDirectly) {
  const CovTables cov = fixture::make_model(1, 1);
  ModelDims dims;
  dims.stepm = 3;
  dims.ncovmodel = cov.terms.ncovmodel;
  const nr::Vector p = model_params(dims);
  // Each case moves the first interview of individual 1 off the grid (or
  // keeps it on), with that individual's birth in month 8 of 1901.
  struct OffGrid {
    const char* name;
    double month, year;  // interview date
    double age_shift;    // ulps added to the age that the dates give
    bool on_grid;
  };
  const OffGrid kCases[] = {
      {"whole-month dates", 5, 1962, 0, true},
      {"the age one ulp above the dates' age", 5, 1962, 1, false},
      {"the age one ulp below the dates' age", 5, 1962, -1, false},
      {"an interview in the middle of a month", 5.5, 1962, 0, false},
      {"an interview month of 13", 13, 1961, 0, false},
      {"an interview year that is not a whole number", 5, 1962.25, 0, false},
  };
  for (const OffGrid& c : kCases) {
    SCOPED_TRACE(c.name);
    Survey d = grid_survey(3, 1);
    ASSERT_GE(d.wav[1], 2);
    const int a = d.mw[1][1];
    d.mint[a][1] = c.month;
    d.anint[a][1] = c.year;
    double age = interview_age(c.month, c.year, 8, 1901);
    for (double k = 0; k < std::fabs(c.age_shift); ++k)
      age = std::nextafter(age, c.age_shift > 0 ? 1e9 : -1e9);
    d.agev[a][1] = age;
    EXPECT_EQ(start_age_on_grid(d, a, 1), c.on_grid);
    // Every other interval stays on the grid.
    for (int i = 2; i <= d.imx; ++i)
      for (int mi = 1; mi < d.wav[i]; ++mi) ASSERT_TRUE(start_age_on_grid(d, d.mw[mi][i], i));

    Likelihood lit = make_likelihood(d, cov, dims, 1, 1, StepMethod::kLiteral);
    Likelihood tab = make_likelihood(d, cov, dims, 1, 1);
    ASSERT_TRUE(tab.table.active);
    EXPECT_EQ(tab.table.direct, c.on_grid ? 0 : 1);
    EXPECT_EQ(tab.table.slot_row[static_cast<std::size_t>(tab.first[1])] < 0, !c.on_grid);
    Workspace w = make_workspace(dims);
    const double expected = func(lit, &p[1], w);
    EXPECT_TRUE(same_bits(func(tab, &p[1], w), expected));
    group_slots(tab);
    EXPECT_TRUE(same_slots(tab.lambda, lit.lambda, 1, lit.ncontrib));
  }
  // A survey without interview dates (as the hand-built ones) has no
  // interval on the grid: no table at all.
  Survey undated = grid_survey(3, 1);
  undated.mint = nr::Matrix();
  const Likelihood lik = make_likelihood(undated, cov, dims, 1, 1);
  EXPECT_FALSE(lik.table.active);
  EXPECT_EQ(lik.table.direct, lik.ncontrib);
}

TEST(StepTable, IsGivenUpWhenItWouldTakeMoreThanTheLimit) {
  const Survey d = grid_survey(1, 1);
  const CovTables cov = fixture::make_model(1, 1);
  ModelDims dims;
  dims.ncovmodel = cov.terms.ncovmodel;
  const nr::Vector p = model_params(dims);
  const Likelihood full = make_likelihood(d, cov, dims, 2, 1);
  ASSERT_TRUE(full.table.active);
  const long long bytes = full.table.bytes;
  ASSERT_GT(bytes, 0);
  Likelihood lit = make_likelihood(d, cov, dims, 2, 1, StepMethod::kLiteral);
  Workspace w = make_workspace(dims);
  const double expected = func(lit, &p[1], w);
  // The limit met exactly keeps the table; one byte less, or a limit that
  // the first blocks pass already, computes every interval directly.
  struct LimitCase {
    long long limit;
    bool active;
  };
  for (const LimitCase& c : {LimitCase{bytes, true}, LimitCase{bytes - 1, false},
                             LimitCase{1000, false}, LimitCase{0, false}}) {
    SCOPED_TRACE(c.limit);
    Likelihood lik = make_likelihood(d, cov, dims, 2, 1, StepMethod::kTable, c.limit);
    EXPECT_EQ(lik.table.active, c.active);
    EXPECT_EQ(lik.table.direct, c.active ? 0 : lik.ncontrib);
    if (!c.active) {
      EXPECT_TRUE(lik.table.rows.empty() && lik.table.mats.empty());
    }
    EXPECT_TRUE(same_bits(func(lik, &p[1], w), expected));
  }
}

TEST(StepTable, GivesTheSameValuesOnEveryThreadCount) {
  const Survey d = grid_survey(3, 3);
  const CovTables cov = fixture::make_model(3, 3);
  ModelDims dims;
  dims.stepm = 3;
  dims.ncovmodel = cov.terms.ncovmodel;
  const nr::Vector p = model_params(dims);
  Likelihood serial = make_likelihood(d, cov, dims, 3, 1);
  Workspace ws = make_workspace(dims);
  const double expected = func(serial, &p[1], ws);
  group_slots(serial);
  for (const int t : {2, 4, 7}) {
    SCOPED_TRACE(spf("%d threads", t));
    Likelihood lik = make_likelihood(d, cov, dims, 3, t);
    ASSERT_EQ(lik.nthreads, t);
    ASSERT_TRUE(lik.table.active);
    Workspace w = make_workspace(dims);
    EXPECT_TRUE(same_bits(func(lik, &p[1], w), expected));
    group_slots(lik);
    EXPECT_TRUE(same_slots(lik.lambda, serial.lambda, 1, serial.ncontrib));
  }
}

// On the month grid every step's matrix is computed once per month and
// covariate pattern, at the age month/12, and func sums each group of
// contributions as one term times its weight: -2 log L within 1e-12 of the
// step-by-step computation for both evaluators, the same bits on every
// thread count, and fewer matrices than the table keyed on the bits of the
// ages (a step age reached from different start ages has different bits).
TEST(MonthGrid, AgreesWithTheDirectComputationAndSharesEachMonthsMatrix) {
  constexpr double kRel = 1e-12;
  for (const int stepm : {1, 3, 12}) {
    for (const ModelCase& m : kModels) {
      const Survey d = grid_survey(stepm, m.ncov);
      const CovTables cov = fixture::make_model(m.ncov, m.nage);
      ModelDims dims;
      dims.stepm = stepm;
      dims.ncovmodel = cov.terms.ncovmodel;
      const nr::Vector p = model_params(dims);
      for (int mle = 1; mle <= 4; ++mle) {
        SCOPED_TRACE(spf("stepm %d, %s, mle %d", stepm, m.name, mle));
        Likelihood lit = make_likelihood(d, cov, dims, mle, 1, StepMethod::kLiteral);
        Likelihood bits = make_likelihood(d, cov, dims, mle, 1, StepMethod::kTable);
        Likelihood grid = make_likelihood(d, cov, dims, mle, 1, StepMethod::kMonthGrid);
        ASSERT_TRUE(grid.table.active);
        EXPECT_EQ(grid.table.direct, 0);
        EXPECT_LE(grid.table.mat_age.size(), bits.table.mat_age.size());
        if (stepm == 1) {
          EXPECT_LT(grid.table.mat_age.size(), bits.table.mat_age.size());
        }
        EXPECT_LT(grid.table.group_prow.size(), static_cast<std::size_t>(grid.ncontrib));
        Workspace w = make_workspace(dims);
        for (const Evaluator ev : {Evaluator::kFunc, Evaluator::kFuncone}) {
          const double expected = evaluate(lit, ev, p, w);
          ASSERT_TRUE(std::isfinite(expected));
          EXPECT_NEAR(evaluate(grid, ev, p, w), expected, kRel * std::fabs(expected));
        }
        const double serial = func(grid, &p[1], w);
        for (const int t : {2, 5}) {
          Likelihood par = make_likelihood(d, cov, dims, mle, t, StepMethod::kMonthGrid);
          ASSERT_EQ(par.nthreads, t);
          Workspace wt = make_workspace(dims);
          EXPECT_TRUE(same_bits(func(par, &p[1], wt), serial)) << t << " threads";
        }
      }
    }
  }
}

// A contribution whose probability is 0 makes func infinite on either table
// as step by step, and the search for the first contribution that is
// not finite finds the same slot in both, with the same P.
TEST(MonthGrid, NamesTheContributionThatIsNotFinite) {
  const Survey d = grid_survey(1, 0);
  const CovTables cov = fixture::make_model(0, 0);
  ModelDims dims;
  dims.ncovmodel = cov.terms.ncovmodel;
  nr::Vector p = model_params(dims);
  p[1] = -800.0;  // no transition 1 -> 2
  Likelihood lit = make_likelihood(d, cov, dims, 1, 1, StepMethod::kLiteral);
  Workspace w = make_workspace(dims);
  EXPECT_FALSE(std::isfinite(func(lit, &p[1], w)));
  const BadContribution a = first_nonfinite(lit);
  ASSERT_TRUE(a.found);
  for (const StepMethod method : {StepMethod::kTable, StepMethod::kMonthGrid}) {
    SCOPED_TRACE(method == StepMethod::kTable ? "table" : "month grid");
    Likelihood tab = make_likelihood(d, cov, dims, 1, 3, method);
    EXPECT_FALSE(std::isfinite(func(tab, &p[1], w)));
    const BadContribution b = first_nonfinite(tab);
    ASSERT_TRUE(b.found);
    EXPECT_EQ(b.slot, a.slot);
    EXPECT_EQ(tab.pout[b.slot], lit.pout[a.slot]);
  }
}

}  // namespace
}  // namespace movra
