#include "model/estimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "../support/mem_sink.h"
#include "model/hessian.h"
#include "survey_fixture.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// Values exact in theory; the minimum reached by the minimiser (point and
// value); a gradient by central differences of a quadratic.
constexpr Tolerance kExact{.abs = 1e-12};
constexpr Tolerance kPointAtStop{.abs = 1e-4};
constexpr Tolerance kValueAtStop{.abs = 1e-8};
// BFGS on a quadratic, with its gradient: the point within 1e-8.
constexpr Tolerance kBfgsPointAtStop{.abs = 1e-8};
constexpr Tolerance kGradient{.abs = 1e-9};

using fixture::make_model;
using fixture::make_survey;
using testsupport::MemSink;

using fixture::two_live_states;
using fixture::zero_start;

TEST(LikelihoodAtStart, GivesTwoEqualLikelihoodsAndHandsTheSecondEvaluationToTheWriter) {
  const ModelDims dims = two_live_states(12);
  CovTables cov = make_model(0, 0);
  Survey d = make_survey({{{{70, 1}, {71, 2}}, {1}, {0}}, {{{60, 2}, {61, 3}}, {1}, {0}}}, 1);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  Fit fit = zero_start();
  MemSink sink;
  int calls = 0;
  std::string console_at_call;
  const Status st = likelihood_at_start(lik, w, fit, sink.sink(), [&](const Likelihood& l) {
    ++calls;
    console_at_call = sink.console();
    // The second evaluation: globpr = 1, the slots filled, the counters of
    // the first call kept for the rescaled columns.
    EXPECT_EQ(l.globpr, 1);
    EXPECT_EQ(l.gipmx, 2);
    EXPECT_EQ(l.gsw, 2.0);
    EXPECT_CLOSE(std::exp(l.lambda[2]), 1.0 / 3.0, kExact);
    return Status::ok();
  });
  EXPECT_TRUE(st.is_ok());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lik.globpr, 1);
  EXPECT_CLOSE(fit.m2logl_start, 4 * std::log(3.0), kExact);
  const std::string line = spf("Likeli=%12.6f ipmx=2 sw=    2.000000", 4 * std::log(3.0)) +
                           " 1  0.00000 2  0.00000 3  0.00000 4  0.00000 5  0.00000 6  0.00000"
                           " 7  0.00000 8  0.00000\n";
  EXPECT_EQ(console_at_call, "First " + line);
  EXPECT_EQ(sink.console(), "First " + line + "Second " + line);
  EXPECT_EQ(sink.log(), "");
}

TEST(LikelihoodAtStart, AFailureOfTheWriterEndsTheStepBeforeTheSecondLine) {
  const ModelDims dims = two_live_states(12);
  CovTables cov = make_model(0, 0);
  Survey d = make_survey({{{{70, 1}, {71, 2}}, {1}, {0}}}, 1);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  Fit fit = zero_start();
  MemSink sink;
  const Status st = likelihood_at_start(lik, w, fit, sink.sink(), [](const Likelihood&) {
    return Status::exit(ExitStatus::kFailure);
  });
  EXPECT_EQ(st.kind, Status::Kind::kExit);
  EXPECT_EQ(st.code, ExitStatus::kFailure);
  EXPECT_NE(sink.console().find("First Likeli="), std::string::npos);
  EXPECT_EQ(sink.console().find("Second Likeli="), std::string::npos);
}

TEST(LikelihoodAtStart, ANonFiniteLikelihoodNamesTheFirstContribution) {
  const ModelDims dims = two_live_states(12);
  CovTables cov = make_model(0, 0);
  // The second individual has three waves: the interval 2->2 stays possible below, and 2->1 is the
  // one that becomes impossible. The report must therefore name interval 2 and pass over the
  // finite contributions before it.
  Survey d = make_survey(
      {{{{70, 1}, {71, 1}}, {1}, {0}}, {{{60, 2}, {61, 2}, {62, 1}}, {1, 1}, {0, 0}}}, 1);
  struct Case {
    int mle;
    bool stops;
  };
  // With mle 1 or -2 the run stops on the non-finite value; with mle 0 it reports the same problem
  // and goes on.
  for (const Case c : {Case{1, true}, Case{-2, true}, Case{0, false}}) {
    SCOPED_TRACE(c.mle);
    Likelihood lik = make_likelihood(d, cov, dims, c.mle);
    Workspace w = make_workspace(dims);
    Fit fit = zero_start();
    // p[5] is a21. exp(-800) is below the smallest positive double and underflows to exactly 0, so
    // P(2->1) is 0 and its logarithm minus infinity.
    fit.params.p[5] = -800;  // 2 -> 1 has probability 0
    MemSink sink;
    int calls = 0;
    const Status st = likelihood_at_start(lik, w, fit, sink.sink(), [&calls](const Likelihood&) {
      ++calls;
      return Status::ok();
    });
    EXPECT_EQ(st.is_ok(), !c.stops);
    if (c.stops) {
      EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
    }
    EXPECT_EQ(calls, c.stops ? 0 : 1);  // no contributions file for a run that stops
    // The diagnosis is expected in the log in all three cases, also when the run goes on.
    const std::string text = sink.log();
    EXPECT_NE(text.find("the likelihood is not finite at the starting values"), std::string::npos);
    EXPECT_NE(text.find("individual 102 at line 2, interval 2 from wave 2 to wave 3, status 2 "
                        "to 1 over 1 step(s) of 12 month(s): P=0"),
              std::string::npos)
        << text;
    EXPECT_EQ(sink.console().find("Second Likeli") != std::string::npos, !c.stops);
  }
}

// Records what the maximisation hands over: the console when it began, one
// row per iteration, and whether it ended; end() returns `end_status`.
class RecordingObserver {
 public:
  // Keeps a reference to the sink, which must outlive the observer.
  explicit RecordingObserver(MemSink& sink) : sink_(sink) {}
  // The three callbacks capture `this`, so the observer has to stay alive, and in place, for as
  // long as the hooks are in use.
  IterationHooks hooks() {
    return {[this] {
              ++begins;
              console_at_begin = sink_.console();
            },
            [this](int iter, double fret, long, const nr::Vector& p, int n) {
              iters.push_back(iter);
              values.push_back(fret);
              // Copies p[1..n] into a vector counted from 0: parameter k is found at last_p[k -
              // 1].
              last_p.assign(&p[1], &p[1] + n);
            },
            [this] {
              ++ends;
              return end_status;
            }};
  }
  int begins = 0, ends = 0;
  std::string console_at_begin;
  std::vector<int> iters;
  std::vector<double> values;
  std::vector<double> last_p;
  // Set before the run to make the closing callback fail, as a file that could not be written
  // would.
  Status end_status = Status::ok();

 private:
  MemSink& sink_;
};

// A bowl with its minimum 1 at p[k] = k, or, right of p[1] = 2.5, minus
// infinity (a likelihood whose logarithm ran away).
double bowl(const double* p1, bool runaway) {
  // Minus infinity lies below every finite value, so a minimiser that tries a point in this region
  // takes it for the best one.
  if (runaway && p1[0] > 2.5) return -INFINITY;
  // From p = 0 the squares 1 + 4 + ... + 64 add 204 to this 1, so the value at the start is 205.
  double v = 1;
  for (int k = 0; k < 8; ++k) v += (p1[k] - (k + 1)) * (p1[k] - (k + 1));
  return v;
}

TEST(Mlikeli, FillsTheFitAndHandsEveryIterationToTheObserver) {
  Fit fit = zero_start();
  MemSink sink;
  RecordingObserver pow(sink);
  TimeVal start = now(), curr = start;
  const Objective f = [](const double* p1) { return bowl(p1, false); };
  const Status st = mlikeli(fit, 1e-10, f, start, curr, pow.hooks(), sink.sink());
  ASSERT_TRUE(st.is_ok());
  for (int k = 1; k <= 8; ++k) EXPECT_CLOSE(fit.params.p[k], k, kPointAtStop);
  EXPECT_EQ(fit.stop, MinimiserStop::kConverged);
  EXPECT_EQ(fit.m2logl, f(&fit.params.p[1]));
  EXPECT_CLOSE(fit.m2logl, 1.0, kValueAtStop);
  EXPECT_GT(fit.iterations, 1);
  // Begun after the "Powell" line, one row per iteration numbered 1.., ended
  // once.
  EXPECT_EQ(pow.begins, 1);
  EXPECT_EQ(pow.console_at_begin, "Powell\n");
  ASSERT_EQ(static_cast<int>(pow.iters.size()), fit.iterations);
  for (int k = 1; k <= fit.iterations; ++k) EXPECT_EQ(pow.iters[k - 1], k);
  EXPECT_EQ(pow.values[0], f(&zero_start().params.p[1]));
  EXPECT_EQ(pow.ends, 1);
  const std::string end_line =
      spf("\n#Number of iterations = %d, -2 Log likelihood = %.12f", fit.iterations, fit.m2logl);
  // The verdict follows the last legacy line.
  EXPECT_EQ(fit.ftol, 1e-10);
  EXPECT_LE(fit.relative_change, 1e-10);
  const std::string verdict = convergence_verdict(fit);
  EXPECT_EQ(verdict.rfind(
                spf("Convergence: Powell stopped after %d iterations because", fit.iterations), 0),
            0u);
  const std::string console = sink.console();
  EXPECT_EQ(console.substr(console.size() - end_line.size() - 1 - verdict.size()),
            end_line + "\n" + verdict);
  const std::string log = sink.log();
  EXPECT_EQ(log.rfind("Powell\n", 0), 0u);
  EXPECT_EQ(log.substr(log.size() - end_line.size() - 2 - verdict.size()),
            end_line + " \n" + verdict);
}

// The same bowl with p[3] (a13) fixed at 7 and p[5] = p[6] (a21, b21)
// shared: Powell moves 6 free parameters; the fixed one stays exactly at
// its value, the shared ones meet at the minimum of (x-5)^2 + (x-6)^2, and
// every iteration shows and hands over the whole point p[1..8].
TEST(Mlikeli, MinimisesOverTheFreeParametersAndShowsTheWholePoint) {
  Fit fit = zero_start();
  std::string err;
  ASSERT_TRUE(build_parameter_map({{{"a13", 7.0}}, {{"a21", "b21"}}}, ModelDims{}, &fit.map, &err))
      << err;
  MemSink sink;
  RecordingObserver pow(sink);
  TimeVal start = now(), curr = start;
  const Objective f = [](const double* p1) { return bowl(p1, false); };
  ASSERT_TRUE(mlikeli(fit, 1e-12, f, start, curr, pow.hooks(), sink.sink()).is_ok());
  EXPECT_EQ(fit.params.p[3], 7.0);
  EXPECT_EQ(fit.params.p[5], fit.params.p[6]);
  EXPECT_CLOSE(fit.params.p[5], 5.5, kPointAtStop);
  for (const int k : {1, 2, 4, 7, 8}) EXPECT_CLOSE(fit.params.p[k], k, kPointAtStop) << k;
  EXPECT_CLOSE(fit.m2logl, 1 + 16 + 0.5, kValueAtStop);
  EXPECT_EQ(fit.m2logl, f(&fit.params.p[1]));
  ASSERT_EQ(pow.last_p.size(), 8u);
  EXPECT_EQ(pow.last_p[2], 7.0);
  EXPECT_EQ(pow.last_p[4], pow.last_p[5]);
  // The first iteration line: the start with a13 at 7, 8 parameters.
  EXPECT_NE(sink.console().find(" 2 0.000000000000 3 7.000000000000 4 0.000000000000 5 "
                                "0.000000000000 6 0.000000000000 7 0.000000000000 8 "
                                "0.000000000000\n"),
            std::string::npos)
      << sink.console();
}

TEST(ConvergenceVerdict, SaysInWordsWhyTheMaximisationStopped) {
  struct Case {
    MinimiserStop stop;
    const char* text;
  };
  const Case kCases[] = {
      {MinimiserStop::kNotRun, ""},
      {MinimiserStop::kConverged,
       "Convergence: Powell stopped after 28 iterations because the relative change of -2 log "
       "L in the last one (3.2e-09) fell below ftol=1e-08.\n"},
      {MinimiserStop::kIterationLimit,
       "Convergence: none. Powell reached its limit of 28 iterations before the relative "
       "change of -2 log L fell below ftol=1e-08 (3.2e-09 in the last one): start from other "
       "values, loosen ftol or simplify the model.\n"},
      {MinimiserStop::kNotFinite,
       "Convergence: none. The -2 log likelihood became non-finite after 28 iterations.\n"},
  };
  // Iterations, tolerance and last change are the same in each case, so the stop reason alone
  // selects the text. For a run that did not take place the text is empty.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Fit fit;
    fit.stop = c.stop;
    fit.iterations = 28;
    fit.ftol = 1e-8;
    fit.relative_change = 3.2e-9;
    EXPECT_EQ(convergence_verdict(fit), c.text);
  }
}

TEST(Mlikeli, TheIterationLimitEndsTheRunAfterItsVerdict) {
  // A tolerance below zero is never met: the verdict is printed, then the
  // fatal failure is raised for the driver.
  Fit fit = zero_start();
  MemSink sink;
  TimeVal start = now(), curr = start;
  const Objective f = [](const double* p1) { return bowl(p1, false); };
  try {
    // Default hooks hold no callbacks, so this run also shows that mlikeli works without an
    // observer.
    static_cast<void>(mlikeli(fit, -1.0, f, start, curr, IterationHooks{}, sink.sink()));
    FAIL() << "mlikeli returned";
  } catch (const nr::FatalError& e) {
    // The limit arrives as an exception, not as a Status, so a caller has to handle both ways of
    // failing.
    EXPECT_EQ(e.message, "powell exceeding maximum iterations.");
  }
  EXPECT_NE(sink.console().find("Convergence: none. Powell reached its limit of 200 iterations "),
            std::string::npos)
      << sink.console();
}

TEST(Mlikeli, AFailedIterationsFileEndsTheStepWithItsStatus) {
  Fit fit = zero_start();
  MemSink sink;
  RecordingObserver pow(sink);
  pow.end_status = Status::exit(ExitStatus::kFailure);
  TimeVal start = now(), curr = start;
  const Objective f = [](const double* p1) { return bowl(p1, false); };
  const Status st = mlikeli(fit, 1e-10, f, start, curr, pow.hooks(), sink.sink());
  EXPECT_EQ(st.kind, Status::Kind::kExit);
  EXPECT_EQ(st.code, ExitStatus::kFailure);
  EXPECT_EQ(sink.console().find("#Number of iterations"), std::string::npos);
}

TEST(Mlikeli, EndingOnANonFiniteValueIsRefused) {
  Fit fit = zero_start();
  MemSink sink;
  RecordingObserver pow(sink);
  TimeVal start = now(), curr = start;
  const Objective f = [](const double* p1) { return bowl(p1, true); };
  const Status st = mlikeli(fit, 1e-10, f, start, curr, pow.hooks(), sink.sink());
  // A value of minus infinity would pass for an excellent minimum if only its size were compared;
  // the run has to be refused instead.
  EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(fit.stop, MinimiserStop::kNotFinite);
  EXPECT_FALSE(std::isfinite(fit.m2logl));
  // The observer is closed even though the result is refused, so whatever it holds open gets
  // finished.
  EXPECT_EQ(pow.ends, 1);
  const std::string console = sink.console();
  EXPECT_NE(console.find("the -2 log likelihood is not finite"), std::string::npos);
  // The ordinary closing line is withheld, while the verdict checked below is still printed.
  EXPECT_EQ(console.find("#Number of iterations"), std::string::npos);
  EXPECT_NE(sink.log().find("the -2 log likelihood is not finite"), std::string::npos);
  EXPECT_NE(console.find(convergence_verdict(fit)), std::string::npos);
  EXPECT_NE(convergence_verdict(fit).find("became non-finite"), std::string::npos);
}

TEST(Mlikeli, ANaNDuringTheIterationsStopsAtOnceNamingThePoint) {
  // Every comparison with a NaN is false: Powell went on to its iteration
  // limit on NaN (one person of weight 0 did it), naming nothing.
  Fit fit = zero_start();
  MemSink sink;
  RecordingObserver pow(sink);
  TimeVal start = now(), curr = start;
  int calls = 0;
  const Objective f = [&calls](const double* p1) { return ++calls > 1 ? NAN : bowl(p1, false); };
  try {
    static_cast<void>(mlikeli(fit, 1e-10, f, start, curr, pow.hooks(), sink.sink()));
    FAIL() << "mlikeli returned";
  } catch (const nr::FatalError& e) {
    EXPECT_EQ(e.message.rfind("The -2 log likelihood became NaNq, not finite, at Powell "
                              "iteration 2, at the parameters 1 1.00000 2 1.00000",
                              0),
              0u)
        << e.message;
    EXPECT_NE(e.message.find("A probability of 0 for an observed transition"), std::string::npos);
  }
  EXPECT_LT(calls, 500);  // it went on to its limit of 200 iterations
}

// The bowl with its gradient; not a number everywhere when `broken`.
double bowl_gradient(const double* p1, double* g1, bool broken) {
  // The gradient is filled in either way; `broken` affects only the returned value.
  for (int k = 0; k < 8; ++k) g1[k] = 2 * (p1[k] - (k + 1));
  return broken ? NAN : bowl(p1, false);
}

TEST(MlikeliBfgs, FillsTheFitNamesTheMinimiserAndHandsEveryPointToTheObserver) {
  Fit fit = zero_start();
  MemSink sink;
  RecordingObserver pow(sink);
  TimeVal start = now(), curr = start;
  const Objective f = [](const double* p1) { return bowl(p1, false); };
  const ObjectiveWithGradient fg = [](const double* x1, double* g1) {
    return bowl_gradient(x1, g1, false);
  };
  const Status st = mlikeli_bfgs(fit, 1e-10, fg, f, start, curr, pow.hooks(), sink.sink());
  ASSERT_TRUE(st.is_ok());
  for (int k = 1; k <= 8; ++k) EXPECT_CLOSE(fit.params.p[k], k, kBfgsPointAtStop);
  EXPECT_TRUE(fit.bfgs);
  EXPECT_EQ(fit.stop, MinimiserStop::kConverged);
  EXPECT_EQ(fit.m2logl, f(&fit.params.p[1]));
  EXPECT_GT(fit.evaluations, fit.iterations);
  EXPECT_EQ(pow.begins, 1);
  EXPECT_EQ(pow.console_at_begin, "BFGS\n");
  ASSERT_EQ(static_cast<int>(pow.iters.size()), fit.iterations + 1);
  EXPECT_EQ(pow.values.back(), fit.m2logl);
  EXPECT_EQ(pow.ends, 1);
  const std::string minimiser = spf(
      "Minimiser: BFGS, %d iterations, %d evaluations, stop: ", fit.iterations, fit.evaluations);
  const std::string end_line =
      spf("\n#Number of iterations = %d, -2 Log likelihood = %.12f", fit.iterations, fit.m2logl);
  for (const std::string& text : {sink.console(), sink.log()}) {
    EXPECT_NE(text.find("\nBFGS iter=1 -2*LL=205.000000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find(minimiser), std::string::npos) << text;
    EXPECT_NE(text.find(end_line), std::string::npos) << text;
    EXPECT_NE(text.find(spf("Convergence: BFGS stopped after %d iterations", fit.iterations)),
              std::string::npos);
    EXPECT_EQ(text.find("Powell"), std::string::npos);
  }
}

TEST(MlikeliBfgs, AValueNotFiniteAtTheStartIsRefused) {
  Fit fit = zero_start();
  MemSink sink;
  RecordingObserver pow(sink);
  TimeVal start = now(), curr = start;
  const Objective f = [](const double*) { return NAN; };
  const ObjectiveWithGradient fg = [](const double* x1, double* g1) {
    return bowl_gradient(x1, g1, true);
  };
  const Status st = mlikeli_bfgs(fit, 1e-10, fg, f, start, curr, pow.hooks(), sink.sink());
  EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(fit.stop, MinimiserStop::kNotFinite);
  // The reason is kept twice: as the stop common to both minimisers, which the verdicts use, and
  // as the one specific to BFGS.
  EXPECT_EQ(fit.bfgs_stop, BfgsStop::kNotFinite);
  // The very first evaluation already fails, so no iteration is counted, yet the observer is
  // closed once as usual.
  EXPECT_EQ(fit.iterations, 0);
  EXPECT_EQ(pow.ends, 1);
  EXPECT_NE(sink.console().find("the -2 log likelihood is not finite"), std::string::npos);
  EXPECT_EQ(sink.console().find("#Number of iterations"), std::string::npos);
}

// The largest gradient times its standard error at an estimate of ftol 1e-6:
// Powell may stop about 1e-6 |-2 log L| (here near 0.01) short of the
// maximum, and a scaled gradient g leaves about g^2 / 2 of -log L to gain,
// so g of order 0.1 remains.
constexpr double kSmallGradient = 0.2;

// The truth of the recovery test: monthly transitions with an age effect.
const double kTruth[8] = {-6.0, 0.02, -10.5, 0.06, -3.0, -0.02, -9.0, 0.06};

TEST(Estimation, EstimatesRecoverTheSimulatedTruthWithinThreeStandardErrors) {
  const ModelDims dims = two_live_states(1);
  CovTables cov = make_model(0, 0);
  nr::Vector truth = nr::vector(1, 8);
  for (int k = 1; k <= 8; ++k) truth[k] = kTruth[k - 1];
  fixture::SimSetup setup;
  setup.n = 5000;
  setup.nwaves = 2;
  setup.gap_months = 6;
  setup.stepm = 1;
  // A fixed seed makes the simulated survey, and with it the three standard error bound below,
  // repeatable.
  setup.seed = 20031;
  Survey d = fixture::simulate_survey(setup, &truth[1], dims, cov);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  // Captures the likelihood and the workspace by reference; both must outlive f, and each call of
  // f works in that same workspace.
  const Objective f = [&](const double* p1) { return func(lik, p1, w); };

  // Start far from the truth, as a user would: no age effect.
  Fit fit;
  fit.params.npar = 8;
  fit.params.p = nr::vector(1, 8);
  // Odd places are intercepts and even ones age slopes, so each transition starts at a logit of -5
  // at all ages.
  for (int k = 1; k <= 8; ++k) fit.params.p[k] = k % 2 ? -5.0 : 0.0;
  fit.params.delta = nr::vector(1, 8);
  fit.params.covmat = nr::matrix(1, 8, 1, 8);
  MemSink sink;
  RecordingObserver pow(sink);
  TimeVal start = now(), curr = start;
  const double ftol = 1e-6;
  const Status st = mlikeli(fit, ftol, f, start, curr, pow.hooks(), sink.sink());
  ASSERT_TRUE(st.is_ok());
  Parameters& par = fit.params;
  // Must follow mlikeli: the second derivatives are taken at the estimate, and the covariance
  // written here supplies the standard errors for the loop and the gradient check below.
  fit.hessian = hesscov(par.covmat, par.p, 8, par.delta, ftol, f, sink.sink());
  EXPECT_TRUE(fit.hessian.positive_definite);
  EXPECT_TRUE(fit.hessian.nonpositive_variances.empty());
  EXPECT_EQ(static_cast<int>(pow.iters.size()), fit.iterations);
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    ASSERT_GT(par.covmat[k][k], 0.0);
    const double se = std::sqrt(par.covmat[k][k]);
    EXPECT_LT(std::fabs(par.p[k] - truth[k]), 3 * se) << "estimate " << par.p[k] << " se " << se;
  }
  // The value reported at the maximum is the objective there, and it is at
  // least as likely as the truth.
  const double at_estimate = func(lik, &par.p[1], w);
  EXPECT_EQ(fit.m2logl, at_estimate);
  // The objective is -2 log L, so smaller means more likely; the maximum over the sample should
  // not be worse than the parameters that generated it.
  EXPECT_LE(at_estimate, func(lik, &truth[1], w));

  // The gradient at the estimate is a small fraction of a standard error's
  // worth of -log L; at the truth, some standard errors away, it is not.
  fit.gradient = gradient_at_estimate(fit, f);
  ASSERT_TRUE(fit.gradient.computed);
  EXPECT_LT(std::fabs(fit.gradient.times_se), kSmallGradient) << fit.gradient.value;
  // Overwrites the estimate in place but leaves the covariance alone, so the next gradient is
  // taken at the truth and scaled by the estimate's standard errors. Checks of the estimate have
  // to stand above this line.
  for (int k = 1; k <= 8; ++k) par.p[k] = truth[k];
  EXPECT_GT(std::fabs(gradient_at_estimate(fit, f).times_se), 10 * kSmallGradient)
      << gradient_at_estimate(fit, f).largest;
}

TEST(ParameterLabel, NamesEachParameterOfTheLayout) {
  struct Case {
    int nlstate, ncovmodel, k;
    const char* label;
  };
  // A number splits into transition and coefficient. With two live states and three coefficients,
  // k = 10 gives 9 / 3 = 3, the fourth of 12, 13, 21, 23, and remainder 0, the letter a: a23. With
  // three live states and two coefficients, k = 18 gives the ninth transition, 34, and remainder
  // 1: b34.
  const Case kCases[] = {
      {2, 3, 1, "a12"}, {2, 3, 2, "b12"},  {2, 3, 3, "c12"},  {2, 3, 4, "a13"},
      {2, 3, 7, "a21"}, {2, 3, 10, "a23"}, {2, 3, 12, "c23"}, {3, 2, 3, "a13"},
      {3, 2, 5, "a14"}, {3, 2, 7, "a21"},  {3, 2, 9, "a23"},  {3, 2, 18, "b34"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ModelDims dims;
    dims.nlstate = c.nlstate;
    dims.ncovmodel = c.ncovmodel;
    EXPECT_EQ(parameter_label(c.k, dims), c.label);
  }
}

TEST(Gradient, IsExactOnAQuadraticAndNamesItsLargestComponent) {
  // -2 log L = sum_k k (p_k - 1)^2: the gradient of -log L is k (p_k - 1).
  const Objective f = [](const double* p1) {
    double v = 0;
    for (int k = 1; k <= 8; ++k) v += k * (p1[k - 1] - 1) * (p1[k - 1] - 1);
    return v;
  };
  Fit fit = zero_start();
  fit.params.delta = nr::vector(1, 8);
  fit.params.delta.fill(1e-3);
  fit.params.covmat = nr::matrix(1, 8, 1, 8);
  fit.params.covmat.fill(0.0);
  for (int k = 1; k <= 8; ++k) fit.params.covmat[k][k] = 0.25;
  fit.params.p[3] = 2.0;   // +3
  fit.params.p[7] = -1.0;  // -14, the largest
  for (int k : {1, 2, 4, 5, 6, 8}) fit.params.p[k] = 1.0;
  fit.gradient = gradient_at_estimate(fit, f);
  EXPECT_EQ(fit.gradient.largest, 7);
  EXPECT_CLOSE(fit.gradient.value, -14.0, kGradient);
  EXPECT_CLOSE(fit.gradient.times_se, -7.0, kGradient);
  ModelDims dims = two_live_states(1);
  EXPECT_EQ(gradient_verdict(fit, dims),
            "Gradient of -log L at the estimate: largest component -14, for parameter 7 (a23); "
            "times its standard error -7.\n");
  EXPECT_EQ(gradient_verdict(Fit{}, dims), "");

  // A component that is not a number is the one named.
  const Objective broken = [&f](const double* p1) { return p1[4] > 1.0005 ? std::nan("") : f(p1); };
  EXPECT_EQ(gradient_at_estimate(fit, broken).largest, 5);
}

// The Hessian verdict in words, by label: sound, redundant, and without a
// spectrum; the condition number for the log.
TEST(HessianVerdictWords, NamesTheParametersTheDataDoNotDetermine) {
  ModelDims dims;
  dims.ncovmodel = 4;  // a, b, c, d: 16 parameters
  HessianVerdict h;
  // Nothing is said until the verdict is marked as computed.
  EXPECT_EQ(hessian_verdict(h, dims), "");
  h.computed = true;
  h.positive_definite = true;
  h.spectrum.computed = true;
  h.spectrum.smallest = {0.5, 2};
  h.spectrum.largest = 1e4;
  // The largest over the smallest eigenvalue: 1e4 / 0.5 = 2e4.
  h.spectrum.condition_number = 2e4;
  EXPECT_EQ(hessian_verdict(h, dims),
            "Hessian: smallest eigenvalue(s) 0.5, 2; largest 1e+04.\n"
            "Hessian: positive definite: the estimate is a proper maximum and the standard errors "
            "are valid.\n");
  EXPECT_EQ(hessian_condition(h),
            "Hessian: condition number (largest / smallest |eigenvalue|) 2e+04.\n");
  h.positive_definite = false;
  h.spectrum.smallest = {-1e-6, 2};
  h.spectrum.offending = {-1e-6};
  // Four coefficients per transition put 1 to 4 on 1->2 and 5 to 8 on 1->3, so 3, 4 and 7 are c12,
  // d12 and c13.
  h.spectrum.offending_parameters = {3, 4, 7};
  const std::string text = hessian_verdict(h, dims);
  EXPECT_NE(text.find("Hessian: not positive definite (1 eigenvalue(s) not clearly positive)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("the data do not determine the parameter(s) c12 d12 c13 "), std::string::npos)
      << text;
  // Starting again from an empty spectrum leaves no eigenvalues to report, only the parameters
  // whose derivatives failed; the condition number then has no text either.
  h.spectrum = HessianSpectrum{};
  h.spectrum.nonfinite_parameters = {5, 6};
  EXPECT_NE(hessian_verdict(h, dims).find("the second derivatives of a13 b13 are not finite"),
            std::string::npos);
  EXPECT_EQ(hessian_condition(h), "");
}

// Implausible values over the ages 50..100 of two live states without
// covariates (a, b per transition) and with one (a, b, c): the intercept by
// the logit it gives at the worse end of the ages, the age slope by its
// change over the ages, a covariate by its coefficient.
TEST(ImplausibleValues, NamesTheParametersBeyondALogitOf20AndTheirCause) {
  struct Case {
    const char* name;
    int ncovmodel;
    std::vector<double> p12;  // the coefficients of 1->2; every other one is sound
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"sound: a large intercept that age brings back", 2, {-14, 0.1}, {}},
      {"intercept: -25 at age 50", 2, {-30, 0.1}, {"a12"}},
      {"steep age: 0.5 * 50 = 25, and a12 reaches 40 at 100", 2, {-10, 0.5}, {"a12", "b12"}},
      {"covariate", 3, {-8, 0.1, -25}, {"c12"}},
      {"not a number", 3, {-8, 0.1, NAN}, {"c12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDims dims;
    dims.ncovmodel = c.ncovmodel;
    Parameters par;
    par.npar = dims.npar();
    par.p = nr::vector(1, par.npar);
    for (int k = 1; k <= par.npar; ++k) par.p[k] = (k - 1) % c.ncovmodel == 0 ? -8.0 : 0.08;
    for (int k = 3; k <= c.ncovmodel; ++k)
      for (int t = 0; t < 4; ++t) par.p[t * c.ncovmodel + k] = 0.3;
    for (std::size_t k = 0; k < c.p12.size(); ++k) par.p[static_cast<int>(k) + 1] = c.p12[k];
    const std::vector<ImplausibleValue> v = implausible_values(par, dims, 50, 100);
    std::vector<std::string> named;
    for (const ImplausibleValue& x : v) named.push_back(parameter_label(x.k, dims));
    EXPECT_EQ(named, c.named);
    const std::string text = implausible_verdict(v, dims);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(c.named.size()));
  }
  ModelDims dims;
  Parameters par;
  par.npar = 8;
  par.p = nr::vector(1, 8);
  for (int k = 1; k <= 8; ++k) par.p[k] = k % 2 == 1 ? -8.0 : 0.08;
  par.p[3] = -30;  // a13
  EXPECT_EQ(implausible_verdict(implausible_values(par, dims, 50, 100), dims),
            "Warning: parameter a13 = -30 is implausible: the logit of 1->3 per step reaches -26 "
            "at age 50: the transition almost never happens at some ages of the data. Check the "
            "counts of 1->3 by age, or narrow the ages or simplify the model.\n");
  // A covariate's effect that runs off gets the fix that holds it at its
  // limit (cav at monthly steps: c24 ran to -126.6 and was named without one).
  dims.ncovmodel = 3;
  par.npar = dims.npar();
  par.p = nr::vector(1, par.npar);
  for (int k = 1; k <= par.npar; ++k)
    par.p[k] = (k - 1) % 3 == 0 ? -8.0 : (k - 1) % 3 == 1 ? 0.08 : 0;
  par.p[12] = -126.6;  // c23
  EXPECT_EQ(
      implausible_verdict(implausible_values(par, dims, 50, 100), dims),
      "Warning: parameter c23 = -126.6 is implausible: it moves the logit of 2->3 by -127 per "
      "unit of its term. The transition almost never happens in some group of that "
      "covariate; check the counts of 2->3 by covariate level, or merge levels, or hold it "
      "at the limit it runs to: --fix c23=-20\n");
}

}  // namespace
}  // namespace movra

namespace movra {
namespace {

// A monthly step has no warning; a coarser one names its stepm and the
// advice.
TEST(StepBiasWarning, WarnsOfEveryStepLongerThanAMonth) {
  EXPECT_EQ(step_bias_warning(1), "");
  EXPECT_EQ(step_bias_warning(0), "");
  const std::string w = step_bias_warning(12);
  EXPECT_TRUE(
      w.starts_with("Warning: stepm=12: a model step longer than a month biases the "
                    "health expectancies: "))
      << w;
  EXPECT_NE(w.find("+0.20 years off at 50 and -0.14 at 80, stepm=1 within 0.01; fit with "
                   "stepm=1, which --optimizer bfgs makes cheap (docs/verdicts.md, The yearly "
                   "step)\n"),
            std::string::npos)
      << w;
  EXPECT_TRUE(step_bias_warning(6).starts_with("Warning: stepm=6: "));
}

}  // namespace
}  // namespace movra
