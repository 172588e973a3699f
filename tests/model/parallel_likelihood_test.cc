// The likelihood evaluated on several threads gives, bit for bit, what the
// serial evaluation gives: values, contribution slots, the contributions
// file, the report of a non-finite contribution, and the estimates that a
// minimisation and a Hessian built on it reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "../support/mem_file.h"
#include "../support/mem_sink.h"
#include "model/estimation.h"
#include "model/hessian.h"
#include "model/likelihood.h"
#include "numeric/powell.h"
#include "report/fit_report.h"
#include "survey_fixture.h"

namespace movra {
namespace {

using fixture::same_bits;
using fixture::same_slots;

using testsupport::MemFile;
using testsupport::MemSink;

// Two live states and a death; terms V1 and V1*age; per transition: the
// intercept, age, V1 and V1*age.
const double kParams[16] = {-5.0, 0.02,  0.4,  -0.002, -9.5, 0.06, 0.3, 0.001,
                            -2.0, -0.02, -0.3, 0.003,  -8.5, 0.06, 0.2, -0.001};

// A simulated survey of 700 people interviewed 4 times 13 months apart, read
// with steps of 3 months (4 whole steps and a remainder of 1 month), with
// weights that differ between individuals.
class ParallelLikelihood : public ::testing::Test {
 protected:
  // The survey is simulated under one-month dimensions and evaluated under three-month ones. dims_
  // copies everything else from truth_dims, so the model terms stay the same on both sides.
  void SetUp() override {
    cov_ = fixture::make_model(1, 1);
    ModelDims truth_dims;
    truth_dims.ncovmodel = cov_.terms.ncovmodel;
    truth_dims.stepm = 1;
    fixture::SimSetup setup;
    setup.n = 700;
    setup.nwaves = 4;
    setup.gap_months = 13;
    setup.stepm = 3;
    setup.ncovcol = 1;
    setup.seed = 7;
    data_ = fixture::simulate_survey(setup, kParams, truth_dims, cov_);
    // The weights cycle through 0.5, 0.75, 1.0 and 1.25 (person 1 has 0.75, person 4 has 0.5), so
    // a contribution multiplied by a neighbour's weight changes the total.
    for (int i = 1; i <= data_.imx; ++i) data_.weight[i] = 0.5 + (i % 4) * 0.25;
    dims_ = truth_dims;
    dims_.stepm = 3;
    p_ = nr::vector(1, dims_.npar());
    // p_ is indexed from 1 and kParams from 0. The loop reads kParams[npar - 1], so npar must not
    // exceed the 16 values: four transitions of four terms.
    for (int k = 1; k <= dims_.npar(); ++k) p_[k] = kParams[k - 1];
  }

  CovTables cov_;
  Survey data_;
  ModelDims dims_;
  nr::Vector p_;
};

// One thread is absent because the tests looping over these counts take the one-thread run as
// their reference.
const int kThreadCounts[] = {2, 3, 7};

// Floating-point addition depends on its order, so equal bits require the contributions to be
// summed in an order that does not vary with the number of threads. A tolerance here would hide a
// change of order.
TEST_F(ParallelLikelihood, EveryThreadCountGivesTheSerialValuesAndSlots) {
  for (int mle = 1; mle <= 4; ++mle) {
    for (const Evaluator ev : {Evaluator::kFunc, Evaluator::kFuncone}) {
      SCOPED_TRACE(spf("mle %d, %s", mle, ev == Evaluator::kFunc ? "func" : "funcone"));
      auto eval = [&](Likelihood& lik, Workspace& w) {
        return ev == Evaluator::kFunc ? func(lik, &p_[1], w) : funcone(lik, &p_[1], w);
      };
      Likelihood serial = make_likelihood(data_, cov_, dims_, mle, 1);
      ASSERT_EQ(serial.nthreads, 1);
      Workspace ws = make_workspace(dims_);
      const double expected = eval(serial, ws);
      ASSERT_TRUE(std::isfinite(expected));
      const int n = serial.ncontrib;
      for (const int t : kThreadCounts) {
        SCOPED_TRACE(spf("%d threads", t));
        Likelihood lik = make_likelihood(data_, cov_, dims_, mle, t);
        // Without this check a count silently reduced to 1 would compare the serial path with
        // itself.
        ASSERT_EQ(lik.nthreads, t);
        Workspace w = make_workspace(dims_);
        // Twice: the second evaluation reuses the pool and the workspaces.
        for (int round = 0; round < 2; ++round) {
          // A slot that the second round fails to write shows as NaN instead of passing with the
          // value of the first round.
          lik.lambda.fill(NAN);
          EXPECT_TRUE(same_bits(eval(lik, w), expected));
          EXPECT_TRUE(same_slots(lik.lambda, serial.lambda, 1, n));
          EXPECT_TRUE(same_slots(lik.pout, serial.pout, 1, n));
          EXPECT_TRUE(same_slots(lik.qout, serial.qout, 1, n));
          EXPECT_TRUE(same_slots(lik.ll, serial.ll, 1, dims_.nlstate));
          // The serial likelihood was evaluated once and this one up to twice, so equality in the
          // second round also shows that ipmx and sw start afresh at each evaluation.
          EXPECT_EQ(lik.ipmx, serial.ipmx);
          EXPECT_TRUE(same_bits(lik.sw, serial.sw));
        }
      }
    }
  }
}

TEST_F(ParallelLikelihood, ChunksAreContiguousAndCoverEveryIndividual) {
  for (const int t : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(t);
    Likelihood lik = make_likelihood(data_, cov_, dims_, 1, t);
    ASSERT_EQ(lik.nthreads, t);
    // The calling thread takes part with its own workspace, hence t - 1 further ones and no pool
    // when t is 1.
    EXPECT_EQ(lik.thread_work.size(), static_cast<std::size_t>(t - 1));
    EXPECT_EQ(lik.pool != nullptr, t > 1);
    EXPECT_EQ(lik.nchunks, t == 1 ? 1 : t * kChunksPerThread);
    EXPECT_EQ(lik.chunk_first[0], 1);
    // Chunk k runs from chunk_first[k] to chunk_first[k + 1] - 1, so the array has one entry past
    // the last chunk: 701 for 700 individuals. The strict inequality below excludes empty chunks.
    EXPECT_EQ(lik.chunk_first[lik.nchunks], data_.imx + 1);
    for (int k = 0; k < lik.nchunks; ++k)
      EXPECT_LT(lik.chunk_first[k], lik.chunk_first[k + 1]) << k;
  }
  // Never more threads, nor chunks, than individuals with a contribution.
  const Survey small = fixture::make_survey(
      {{{{60, 1}, {61, 1}}, {4}, {0}}, {{{60, 1}}, {}, {}}, {{{70, 2}, {71, 3}}, {4}, {0}}}, 1);
  // The second person has a single interview and so no interval. Two individuals contribute, and
  // the 7 threads asked for become 2, with 2 chunks instead of 2 * kChunksPerThread.
  Likelihood lik = make_likelihood(small, cov_, dims_, 1, 7);
  EXPECT_EQ(lik.nthreads, 2);
  EXPECT_EQ(lik.nchunks, 2);
  EXPECT_EQ(set_likelihood_threads(lik, 1), 1);
  EXPECT_EQ(lik.pool, nullptr);
}

TEST(LikelihoodThreads, DefaultIsOneThreadBelowTheWorkThatPaysAndOnePerShareAbove) {
  const unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; that case gives one thread, as a
  // single processor does.
  auto capped = [hw](long long n) {
    return hw <= 1 ? 1 : static_cast<int>(std::min<long long>({n, hw, kMaxLikelihoodThreads}));
  };
  EXPECT_EQ(default_likelihood_threads(0), 1);
  // The threshold itself already counts as enough work: one unit less gives one thread, the exact
  // value gives one per kWorkPerThread, within the caps.
  EXPECT_EQ(default_likelihood_threads(kMinWorkForThreads - 1), 1);
  EXPECT_EQ(default_likelihood_threads(kMinWorkForThreads),
            capped(kMinWorkForThreads / kWorkPerThread));
  EXPECT_EQ(default_likelihood_threads(3 * kMinWorkForThreads),
            capped(3 * kMinWorkForThreads / kWorkPerThread));
  EXPECT_EQ(default_likelihood_threads(1000 * kMinWorkForThreads), capped(kMaxLikelihoodThreads));
}

TEST_F(ParallelLikelihood, WorkCountsTheStepsOfTheIntervalsComputedDirectly) {
  // The simulated survey has no interview dates: every step is direct.
  Likelihood lik = make_likelihood(data_, cov_, dims_, 1, 1);
  // The sum below charges every interval as direct, which holds only without a table.
  ASSERT_FALSE(lik.table.active);
  // An interval of 4 steps adds kNsPerContribution + 4 * kNsPerDirectStep; a negative dh counts as
  // no step but still pays for the contribution.
  long long expected = 0;
  for (int i = 1; i <= data_.imx; ++i)
    for (int mi = 1; mi < data_.wav[i]; ++mi)
      expected += kNsPerContribution + kNsPerDirectStep * std::max(data_.dh[mi][i], 0);
  EXPECT_EQ(likelihood_work(lik), expected);
}

TEST_F(ParallelLikelihood, ContributionsFileIsTheSameForEveryThreadCount) {
  auto write = [&](int t) {
    Likelihood lik = make_likelihood(data_, cov_, dims_, 1, t);
    Workspace w = make_workspace(dims_);
    // funcone runs twice on the same likelihood, with globpr 0 and then 1, and the file is written
    // from the state after the second call.
    lik.globpr = 0;
    funcone(lik, &p_[1], w);
    lik.globpr = 1;
    const double v = funcone(lik, &p_[1], w);
    MemFile f;
    write_contributions(f.file(), lik);
    // Seventeen significant digits tell any two different finite doubles apart, so equal text
    // means equal values.
    return f.text() + spf("%.17g %ld %.17g %ld %.17g", v, lik.ipmx, lik.sw, lik.gipmx, lik.gsw);
  };
  const std::string serial = write(1);
  // Two files that are both nearly empty would also be equal; the size rules that out.
  EXPECT_GT(serial.size(), 100000u);
  for (const int t : kThreadCounts) EXPECT_EQ(write(t), serial) << t << " threads";
}

TEST_F(ParallelLikelihood, NonFiniteContributionIsReportedAsInTheSerialEvaluation) {
  // 1 -> 2 impossible: the first such interval ends the run, wherever its
  // individual's chunk is.
  nr::Vector p = nr::vector(1, dims_.npar());
  for (int k = 1; k <= dims_.npar(); ++k) p[k] = p_[k];
  // exp(-800) is below the smallest double (about exp(-745)) and becomes 0, so the logarithm of
  // the probability is not finite. The other three coefficients are zeroed so that age and V1
  // cannot bring the sum back up.
  p[1] = -800;
  p[2] = p[3] = p[4] = 0;
  auto report = [&](int t) {
    Likelihood lik = make_likelihood(data_, cov_, dims_, 1, t);
    Workspace w = make_workspace(dims_);
    Fit fit;
    fit.params.npar = dims_.npar();
    fit.params.p = nr::vector(1, dims_.npar());
    for (int k = 1; k <= dims_.npar(); ++k) fit.params.p[k] = p[k];
    MemSink sink;
    const Status st = likelihood_at_start(lik, w, fit, sink.sink(), nullptr);
    EXPECT_FALSE(st.is_ok());
    // The search reads the slots left by the evaluation in likelihood_at_start, so it must follow
    // that call.
    const BadContribution bad = first_nonfinite(lik);
    EXPECT_TRUE(bad.found);
    return sink.console() + sink.log() + spf("%d %d %d", bad.i, bad.mi, bad.slot);
  };
  const std::string serial = report(1);
  // Runs that all failed for some other reason would also agree; this text ties the failure to a
  // contribution.
  EXPECT_NE(serial.find("First contribution concerned: individual"), std::string::npos);
  for (const int t : kThreadCounts) EXPECT_EQ(report(t), serial) << t << " threads";
}

TEST(ParallelEstimation, MinimisationAndHessianReachTheSameNumbersOnOneAndFourThreads) {
  // Two live states and a death with an age effect; 200 people, 3
  // interviews 6 months apart, monthly steps.
  const CovTables cov = fixture::make_model(0, 0);
  ModelDims dims;
  dims.stepm = 1;
  const double truth[8] = {-6.0, 0.02, -10.5, 0.06, -3.0, -0.02, -9.0, 0.06};
  fixture::SimSetup setup;
  setup.n = 200;
  setup.gap_months = 6;
  setup.seed = 11;
  const Survey data = fixture::simulate_survey(setup, truth, dims, cov);
  struct Result {
    nr::Vector p;
    nr::Matrix covmat;
    nr::Vector delta;
    double fret = 0;
    int iter = 0;
  };
  const int npar = dims.npar();
  auto estimate = [&](int t) {
    Likelihood lik = make_likelihood(data, cov, dims, 1, t);
    Workspace w = make_workspace(dims);
    // The objective holds lik and w by reference, so both must outlive the minimisation and the
    // Hessian.
    const Objective f = [&](const double* p1) { return func(lik, p1, w); };
    Result r{nr::vector(1, npar), nr::matrix(1, npar, 1, npar), nr::vector(1, npar)};
    // Odd k are intercepts and move by 0.5 (-6.0 becomes -5.5); the age slopes stay, since 0.5 on
    // a slope would add 35 at age 70.
    for (int k = 1; k <= npar; ++k) r.p[k] = truth[k - 1] + (k % 2 ? 0.5 : 0.0);
    // The search directions start as the coordinate axes.
    nr::Matrix xi = nr::matrix(1, npar, 1, npar);
    for (int i = 1; i <= npar; ++i)
      for (int j = 1; j <= npar; ++j) xi[i][j] = i == j ? 1.0 : 0.0;
    PowellIo io;
    MemSink sink;
    powell(r.p, xi, npar, 1e-4, &r.iter, &r.fret, f, io, progress_of(sink.sink()));
    // The Hessian is taken at the point powell left in r.p, so the order matters. Its status is
    // dropped because only the numbers are compared.
    static_cast<void>(hesscov(r.covmat, r.p, npar, r.delta, 1e-4, f, sink.sink()));
    return r;
  };
  const Result serial = estimate(1);
  const Result parallel = estimate(4);
  EXPECT_GT(serial.iter, 1);
  // Powell's method chooses its path by comparing function values, so a difference in the last bit
  // can change the iteration count as well as the estimates.
  EXPECT_EQ(parallel.iter, serial.iter);
  EXPECT_TRUE(same_bits(parallel.fret, serial.fret));
  EXPECT_TRUE(same_slots(parallel.p, serial.p, 1, npar));
  EXPECT_TRUE(same_slots(parallel.delta, serial.delta, 1, npar));
  for (int i = 1; i <= npar; ++i)
    for (int j = 1; j <= npar; ++j)
      EXPECT_TRUE(same_bits(parallel.covmat[i][j], serial.covmat[i][j])) << i << "," << j;
}

}  // namespace
}  // namespace movra
