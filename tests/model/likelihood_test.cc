/*
 * Checks func and funcone, which give the -2 log-likelihood of a survey, against values reached by
 * another route: closed forms when the parameters are zero, otherwise products of whole one-step
 * matrices from full_products. The tests build small surveys by hand, make a Likelihood and a
 * Workspace for them, and evaluate at a 1-based parameter vector passed as &p[1]. An evaluation
 * leaves one lambda, pout and qout per interval in the Likelihood, so checks on those slots, and
 * the search for a non-finite one, have to follow it. Comparisons are exact where the same
 * arithmetic is expected and relative to kRel where the formula is merely equivalent.
 */
#include "model/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "survey_fixture.h"

namespace movra {
namespace {

using fixture::make_model;
using fixture::make_survey;
using fixture::Person;

constexpr double kRel = 1e-12;  // a -2 log-likelihood recomputed another way

// The D-step and (D-1)-step matrices of one interval by full matrix products
// of one-step matrices, as the chain defines them.
struct Products {
  nr::Matrix P, Q;
};
// Starts both matrices at the identity and multiplies P by one step matrix at a time, keeping the
// previous P in Q. With D = 1, Q is therefore the identity and P the single step; with D = 0 both
// stay the identity.
Products full_products(const ModelDims& dims, const CovTables& cov, const Survey& d,
                       const nr::Vector& p, int i, double age0, int D) {
  const int ns = dims.nstates();
  Workspace w = make_workspace(dims);
  Products r{nr::matrix(1, ns, 1, ns), nr::matrix(1, ns, 1, ns)};
  for (int a = 1; a <= ns; ++a)
    for (int b = 1; b <= ns; ++b) r.P[a][b] = r.Q[a][b] = a == b ? 1.0 : 0.0;
  for (int step = 0; step < D; ++step) {
    // Age at the start of the step, in years: with stepm = 3 the third step (step = 2) begins at
    // age0 + 0.5.
    const double age = age0 + (step * dims.stepm) / 12.0;
    nr::Vector mc = nr::vector(1, dims.ncovmodel);
    mc[1] = 1;
    mc[2] = age;
    // Slots 1 and 2 hold the constant and the age, so term k sits in slot 2 + k. The plain
    // covariate values must all be in place first, because the age interactions are then formed by
    // multiplying their own slots in place.
    for (int k = 1; k <= cov.terms.cptcovn; ++k) mc[2 + k] = d.covar[cov.terms.Tvar[k]][i];
    for (int k = 1; k <= cov.terms.cptcovage; ++k) mc[2 + cov.terms.Tage[k]] *= age;
    pmij(w.pmmij, mc, dims, &p[1]);
    // The copy has to come before the product, which overwrites P with Q times the step matrix.
    // After the last pass Q is thus exactly one step behind P.
    for (int a = 1; a <= ns; ++a)
      for (int b = 1; b <= ns; ++b) r.Q[a][b] = r.P[a][b];
    matprod2(r.P, r.Q, 1, ns, 1, ns, 1, ns, w.pmmij);
  }
  return r;
}

// Copies a 0-based list into a vector that starts at index 1, the layout that &p[1] relies on in
// the tests.
nr::Vector params(std::initializer_list<double> v) {
  nr::Vector p = nr::vector(1, static_cast<int>(v.size()));
  int k = 1;
  for (double x : v) p[k++] = x;
  return p;
}

// Two live states, one death, no covariate, an age effect on every
// transition.
const std::initializer_list<double> kAgeParams = {-3, 0.01, -6, 0.04, -1, -0.01, -5, 0.03};

TEST(Likelihood, IndividualsWithFewerThanTwoUsableWavesContributeNothing) {
  ModelDims dims;
  CovTables cov = make_model(0, 0);
  nr::Vector p = params(kAgeParams);
  const Person counted{{{70, 1}, {71, 2}}, {12}, {0}};
  Survey one = make_survey({counted}, 1);
  // The counted person stands between one with a single wave and one with none, so skipped people
  // both before and after must leave the value unchanged to the last bit.
  Survey more = make_survey({{{{60, 1}}, {}, {}}, counted, {{}, {}, {}}}, 1);
  dims.stepm = 1;
  Likelihood l1 = make_likelihood(one, cov, dims, 1);
  Likelihood l3 = make_likelihood(more, cov, dims, 1);
  Workspace w = make_workspace(dims);
  EXPECT_EQ(func(l1, &p[1], w), func(l3, &p[1], w));
  funcone(l3, &p[1], w);
  EXPECT_EQ(l3.ipmx, 1);
  EXPECT_EQ(l3.sw, 1.0);
}

TEST(Likelihood, IsMinusTwiceTheLogLikelihoodRescaledToTheNumberOfContributions) {
  // All parameters 0: a one-step probability is 1/3; surviving in state 1
  // over two steps has probability 2/9.
  ModelDims dims;
  dims.stepm = 6;
  CovTables cov = make_model(0, 0);
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  const double l3 = std::log(1.0 / 3), l29 = std::log(2.0 / 9);
  struct Case {
    const char* name;
    double w1, w2, w3;
    double expected;
  };
  // The sum of 2 * weight * lambda is scaled by n over the sum of weights. With weights 2, 0.5 and
  // 1 that is 3 / 3.5; with equal weights the factor cancels and -2 times the sum of lambdas
  // remains. The 2/9 is 1/3 * 1/3 through each of the two live states, as nobody returns from
  // death.
  const Case cases[] = {
      {"weights all 1", 1, 1, 1, -2 * (l3 + l29 + l3)},
      {"weights 2, 0.5, 1", 2, 0.5, 1, -3 * (2 * (2 * l3 + 0.5 * l29 + 1 * l3)) / 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Person a{{{70, 1}, {70.5, 2}}, {1}, {0}, c.w1};
    Person b{{{70, 1}, {71, 1}}, {2}, {0}, c.w2};
    Person e{{{80, 2}, {80.5, 3}}, {1}, {0}, c.w3};
    Survey d = make_survey({a, b, e}, 1);
    Likelihood lik = make_likelihood(d, cov, dims, 1);
    Workspace w = make_workspace(dims);
    EXPECT_NEAR(func(lik, &p[1], w), c.expected, kRel * std::fabs(c.expected));
    EXPECT_NEAR(funcone(lik, &p[1], w), c.expected, kRel * std::fabs(c.expected));
    EXPECT_EQ(lik.ipmx, 3);
    EXPECT_DOUBLE_EQ(lik.sw, c.w1 + c.w2 + c.w3);
  }
}

TEST(Likelihood, ContributionsWithMleOneInterpolateAndPlaceDeathsInTheLastStep) {
  ModelDims dims;
  dims.stepm = 3;
  CovTables cov = make_model(0, 0);
  nr::Vector p = params(kAgeParams);
  const double age0 = 67.25;
  struct Case {
    const char* name;
    int s1, s2, dh, bh;
    // lambda from the D-step (P) and (D-1)-step (Q) probabilities.
    double (*lambda)(double P, double Q);
  };
  // A survival mixes the two probabilities as (1 + beta) * P - beta * Q with beta = bh / stepm, so
  // bh = -2 gives beta = -2/3 and P/3 + 2Q/3. A death takes P - Q and ignores bh: the third case
  // has bh = -1 and still expects log(P).
  const Case cases[] = {
      {"dh = 1, bh = 0: the one-step probability", 1, 2, 1, 0,
       [](double P, double) { return std::log(P); }},
      {"bh = -2, stepm = 3: a third of P and two thirds of Q", 2, 1, 2, -2,
       [](double P, double Q) { return std::log(P / 3 + 2 * Q / 3); }},
      {"death after one step: the one-step death probability", 1, 3, 1, -1,
       [](double P, double) { return std::log(P); }},
      {"death after three steps: alive after two, dead after three", 2, 3, 3, 0,
       [](double P, double Q) { return std::log(P - Q); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second interview is a year later in every case, although dh spans only 3 to 9 months.
    // The expected value depends on the starting age and dh, not on the later age.
    Survey d = make_survey({{{{age0, c.s1}, {age0 + 1, c.s2}}, {c.dh}, {c.bh}}}, 1);
    Likelihood lik = make_likelihood(d, cov, dims, 1);
    Workspace w = make_workspace(dims);
    const double f = func(lik, &p[1], w);
    const Products r = full_products(dims, cov, d, p, 1, age0, c.dh);
    const double lambda = c.lambda(r.P[c.s1][c.s2], r.Q[c.s1][c.s2]);
    EXPECT_NEAR(f, -2 * lambda, kRel * std::fabs(lambda));
  }
  // The death after one step: Q is the identity, whose death column is 0.
  Survey d = make_survey({{{{age0, 1}, {age0 + 0.25, 3}}, {1}, {0}}}, 1);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  func(lik, &p[1], w);
  EXPECT_EQ(lik.qout[1], 0.0);
  // Without covariates the model vector is just the constant and the age. One step is the identity
  // times the step matrix, which rounds nothing, so the comparison can be exact.
  w.modelcov[1] = 1;
  w.modelcov[2] = age0;
  EXPECT_EQ(lik.pout[1], pmij(w.pmmij, w.modelcov, dims, &p[1])[1][3]);
}

// A survey with deaths, survivals and negative and positive remainders.
Survey mixed_survey() {
  // Each person lists waves as age and state, then one dh and one bh per interval, hence one fewer
  // than the waves, then the weight. The four people give six intervals.
  return make_survey(
      {
          {{{61.2, 1}, {62.3, 2}, {63.1, 2}}, {5, 3}, {-1, 1}, 1.0},
          {{{70.0, 2}, {71.0, 3}}, {4}, {-2}, 2.0},
          {{{75.5, 1}, {76.0, 1}, {77.0, 3}}, {2, 4}, {0, -1}, 0.5},
          {{{80.0, 2}, {80.5, 1}}, {2}, {1}, 1.0},
      },
      1);
}

// With mle 2, func takes one step more than funcone; with mle 3 they part only on deaths, where
// func interpolates logarithms and funcone uses P - Q. The survey must therefore contain deaths
// for the last check to hold.
TEST(Likelihood, FuncAndFunconeAgreeForMleOneAndFourAndDifferForTwoAndThree) {
  ModelDims dims;
  dims.stepm = 3;
  CovTables cov = make_model(0, 0);
  nr::Vector p = params(kAgeParams);
  Survey d = mixed_survey();
  Workspace w = make_workspace(dims);
  for (int mle = 1; mle <= 4; ++mle) {
    SCOPED_TRACE(mle);
    Likelihood lik = make_likelihood(d, cov, dims, mle);
    const double f = func(lik, &p[1], w);
    const double g = funcone(lik, &p[1], w);
    ASSERT_TRUE(std::isfinite(f));
    ASSERT_TRUE(std::isfinite(g));
    if (mle == 1 || mle == 4)
      EXPECT_EQ(f, g);
    else
      EXPECT_GT(std::fabs(f - g), 1e-6);
  }
}

TEST(Likelihood, EachOptionUsesItsOwnContributionFormula) {
  // One survival 1 -> 2 over dh = 3 steps with bh = 1 (beta = 1/3) and one
  // death 2 -> 3 over dh = 2 steps with bh = -1 (beta = -1/3).
  ModelDims dims;
  dims.stepm = 3;
  CovTables cov = make_model(0, 0);
  nr::Vector p = params(kAgeParams);
  const double age0 = 66;
  Survey d = make_survey(
      {{{{age0, 1}, {age0 + 0.75, 2}}, {3}, {1}}, {{{age0, 2}, {age0 + 0.5, 3}}, {2}, {-1}}}, 1);
  // D is passed explicitly rather than read from dh, because the mle 2 formula of func needs the
  // products over dh + 1 steps.
  auto prod = [&](int i, int D) { return full_products(dims, cov, d, p, i, age0, D); };
  struct Case {
    int mle;
    Evaluator ev;
    double lsurv, ldeath;  // expected lambdas
  };
  const double b1 = 1.0 / 3, b2 = -1.0 / 3;
  const Products s3 = prod(1, 3), s4 = prod(1, 4), d2 = prod(2, 2), d3 = prod(2, 3);
  const double P3 = s3.P[1][2], Q3 = s3.Q[1][2], P4 = s4.P[1][2], Q4 = s4.Q[1][2];
  const double dP2 = d2.P[2][3], dQ2 = d2.Q[2][3], dP3 = d3.P[2][3], dQ3 = d3.Q[2][3];
  // The options outside 1 to 4 differ in their deaths: func with 0 and funcone with 5 take log(P),
  // while funcone with 0 or -2 keeps log(P - Q). Survivals use log(P) without interpolation in all
  // of these.
  const Case cases[] = {
      {1, Evaluator::kFunc, std::log((1 + b1) * P3 - b1 * Q3), std::log(dP2 - dQ2)},
      {2, Evaluator::kFunc, std::log((1 + b1) * P4 - b1 * Q4), std::log((1 + b2) * dP3 - b2 * dQ3)},
      {2, Evaluator::kFuncone, std::log((1 + b1) * P3 - b1 * Q3), std::log(dP2 - dQ2)},
      {3, Evaluator::kFunc, (1 + b1) * std::log(P3) - b1 * std::log(Q3),
       (1 + b2) * std::log(dP2) - b2 * std::log(dQ2)},
      {3, Evaluator::kFuncone, (1 + b1) * std::log(P3) - b1 * std::log(Q3), std::log(dP2 - dQ2)},
      {4, Evaluator::kFunc, std::log(P3), std::log(dP2 - dQ2)},
      {0, Evaluator::kFunc, std::log(P3), std::log(dP2)},
      {0, Evaluator::kFuncone, std::log(P3), std::log(dP2 - dQ2)},
      {-2, Evaluator::kFuncone, std::log(P3), std::log(dP2 - dQ2)},
      {5, Evaluator::kFuncone, std::log(P3), std::log(dP2)},
  };
  Workspace w = make_workspace(dims);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mle=" << c.mle << (c.ev == Evaluator::kFunc ? " func" : " funcone"));
    Likelihood lik = make_likelihood(d, cov, dims, c.mle);
    const double v = c.ev == Evaluator::kFunc ? func(lik, &p[1], w) : funcone(lik, &p[1], w);
    // Each person has a single interval, so slots 1 and 2 are the survival and the death.
    EXPECT_NEAR(lik.lambda[1], c.lsurv, kRel * std::fabs(c.lsurv));
    EXPECT_NEAR(lik.lambda[2], c.ldeath, kRel * std::fabs(c.ldeath));
    const double expected = -2 * (c.lsurv + c.ldeath);
    EXPECT_NEAR(v, expected, kRel * std::fabs(expected));
  }
  // Q below 1e-8: the (1 + beta) * P form, whatever Q is.
  EXPECT_EQ(log_contribution(Evaluator::kFunc, 2, false, 0.5, 1e-9, 0.25), std::log(1.25 * 0.5));
  // A NaN entering the arithmetic would make the result NaN, so equality with log(0.625) shows
  // that Q is left out altogether.
  EXPECT_EQ(log_contribution(Evaluator::kFunc, 3, false, 0.5, NAN, 0.25), std::log(1.25 * 0.5));
}

TEST(Likelihood, LargeModelsWithAgeInteractionsMatchTheFullMatrixProducts) {
  // Three live states, one death, five covariates, two of them also times
  // age: ncovmodel = 9 and npar = 81, beyond any fixed room.
  ModelDims dims;
  dims.nlstate = 3;
  dims.ndeath = 1;
  dims.stepm = 4;
  CovTables cov = make_model(5, 2);
  dims.ncovmodel = cov.terms.ncovmodel;
  ASSERT_EQ(dims.ncovmodel, 9);
  // Three live states with three possible destinations each make 9 transitions, times 9
  // coefficients.
  ASSERT_EQ(dims.npar(), 81);
  nr::Vector p = nr::vector(1, dims.npar());
  fixture::Rng rng(7);
  for (int k = 1; k <= dims.npar(); ++k) {
    // Position within a transition's block of 9 coefficients: k = 10 gives c = 1, the intercept of
    // the second transition.
    const int c = (k - 1) % dims.ncovmodel + 1;
    p[k] = c == 1   ? -3 + rng.uniform()
           : c == 2 ? 0.01 * rng.uniform()
                    : 0.2 * (rng.uniform() - 0.5);
  }
  std::vector<Person> people;
  for (int i = 0; i < 12; ++i) {
    Person q;
    const double a0 = 55 + 2.5 * i;
    q.waves = {{a0, 1 + i % 3}, {a0 + 1, 1 + (i + 1) % 4}};
    // State 4 is death, so a third wave is added only for those alive at the second.
    if (q.waves[1].status <= 3) q.waves.push_back({a0 + 2.2, 1 + (i + 2) % 4});
    for (std::size_t m = 1; m < q.waves.size(); ++m) {
      q.dh.push_back(3 + static_cast<int>(m) % 2);
      // The cast comes before the minus sign, since negating an unsigned m would wrap around. The
      // remainder keeps the sign of the dividend, giving bh = -1 and then -2, next to dh = 4 and
      // then 3.
      q.bh.push_back(-static_cast<int>(m) % 3);
    }
    for (int c = 0; c < 5; ++c) q.covariates.push_back((i + c) % 3);
    q.weight = 0.5 + 0.1 * i;
    people.push_back(q);
  }
  Survey d = make_survey(people, 5);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  const double f = func(lik, &p[1], w);
  double ll = 0, wsum = 0;
  int n = 0;
  for (int i = 1; i <= d.imx; ++i) {
    for (int mi = 1; mi < d.wav[i]; ++mi) {
      // Wave mi is read directly, without d.mw, which fits only people whose usable waves run 1,
      // 2, 3 without a gap.
      const int s1 = d.s[mi][i], s2 = d.s[mi + 1][i];
      const Products r = full_products(dims, cov, d, p, i, d.agev[mi][i], d.dh[mi][i]);
      const int slot = lik.first[i] + mi - 1;
      // Forming only row s1 of each product changes no bit of P or Q.
      EXPECT_EQ(lik.pout[slot], r.P[s1][s2]);
      EXPECT_EQ(lik.qout[slot], r.Q[s1][s2]);
      const double beta = d.bh[mi][i] / 4.0;
      const double lambda = s2 > 3 ? std::log(r.P[s1][s2] - r.Q[s1][s2])
                                   : std::log((1 + beta) * r.P[s1][s2] - beta * r.Q[s1][s2]);
      ll += 2 * d.weight[i] * lambda;
      wsum += d.weight[i];
      ++n;
    }
  }
  EXPECT_EQ(lik.ncontrib, n);
  EXPECT_NEAR(f, -n * ll / wsum, kRel * std::fabs(f));
}

TEST(Likelihood, ContributionsComputedInAnyOrderSumToTheSameValue) {
  ModelDims dims;
  dims.stepm = 3;
  CovTables cov = make_model(0, 0);
  nr::Vector p = params(kAgeParams);
  Survey d = mixed_survey();
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  const double serial = func(lik, &p[1], w);
  // A slot that the loop failed to rewrite would turn the sum into NaN instead of passing on its
  // old value.
  lik.lambda.fill(NAN);
  Workspace other = make_workspace(dims);
  // Individuals run backwards and alternate between two workspaces, so nothing may carry over from
  // one to the next. The result can still match exactly because ordered_sum does the adding
  // afterwards, in an order independent of this loop.
  for (int i = d.imx; i >= 1; --i)
    individual_contributions(lik, Evaluator::kFunc, &p[1], i, i % 2 ? w : other);
  EXPECT_EQ(ordered_sum(lik, nullptr, nullptr), serial);
}

TEST(Likelihood, FirstNonFiniteContributionNamesTheIndividualAndInterval) {
  ModelDims dims;
  dims.stepm = 12;
  CovTables cov = make_model(0, 0);
  // 1 -> 2 impossible: exp(-800) is 0.
  nr::Vector p = params({-800, 0, -5, 0, -2, 0, -4, 0});
  // Person 2 makes the impossible move in the second of three intervals and person 3 makes it too,
  // so the search must return the earlier one. The value exp(-800) underflows, the smallest
  // positive double being near exp(-744).
  Survey d = make_survey({{{{60, 1}, {61, 1}}, {1}, {0}},
                          {{{60, 2}, {61, 1}, {62, 2}, {63, 3}}, {1, 1, 1}, {0, 0, 0}},
                          {{{60, 1}, {61, 2}}, {1}, {0}}},
                         1);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  EXPECT_FALSE(std::isfinite(func(lik, &p[1], w)));
  const BadContribution bad = first_nonfinite(lik);
  ASSERT_TRUE(bad.found);
  EXPECT_EQ(bad.i, 2);
  EXPECT_EQ(bad.mi, 2);
  EXPECT_EQ(lik.pout[bad.slot], 0.0);
  // The same Likelihood is evaluated again at a possible point, and no infinity from the first
  // call may remain in its slots.
  p[1] = -2;
  EXPECT_TRUE(std::isfinite(func(lik, &p[1], w)));
  EXPECT_FALSE(first_nonfinite(lik).found);
}

}  // namespace
}  // namespace movra
