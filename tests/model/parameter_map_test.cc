// The map between the full and the free parameters, on the model of two
// live states, one death and the age term (npar = 8, labels a12 b12 a13
// b13 a21 b21 a23 b23), whose slots are known by construction.
#include "model/parameter_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/expect_close.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A derivative by central differences of a smooth function.
constexpr Tolerance kCentralDifference{.abs = 1e-6};

ModelDims two_live_states() {
  ModelDims d;
  d.nlstate = 2;
  d.ndeath = 1;
  d.ncovmodel = 2;
  return d;
}

TEST(ParameterMap, WithoutRequestsIsTheIdentity) {
  ParameterMap m;
  std::string err;
  ASSERT_TRUE(build_parameter_map({}, two_live_states(), &m, &err)) << err;
  EXPECT_TRUE(is_identity(m));
  EXPECT_EQ(m.nfree, 8);
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(m.slot[static_cast<std::size_t>(k)], k);
    EXPECT_EQ(parameter_role(m, k), ParameterRole::kFree);
  }
  EXPECT_EQ(fixed_parameters_text(m, two_live_states()), "");
  EXPECT_EQ(shared_parameters_text(m, two_live_states()), "");
}

TEST(ParameterMap, SlotsFollowTheLayoutAndAGroupTakesItsFirstLabel) {
  struct Case {
    const char* name;
    ParameterRequests req;
    std::vector<int> slot;   // slots of parameters 1..8
    std::vector<int> first;  // first parameter of slots 1..nfree
    const char* fixed_text;
    const char* shared_text;
  };
  const Case cases[] = {
      {"one fixed",
       {{{"b13", 0.5}}, {}},
       {1, 2, 3, 0, 4, 5, 6, 7},
       {1, 2, 3, 5, 6, 7, 8},
       "b13=0.5",
       ""},
      {"a group whose first label comes later in the layout",
       {{}, {{"b23", "b12"}}},
       {1, 2, 3, 4, 5, 6, 7, 2},
       {1, 8, 3, 4, 5, 6, 7},
       "",
       "b23=b12"},
      {"fixed and two groups",
       {{{"a12", -1}, {"b21", 0}}, {{"b12", "b13", "b23"}, {"a13", "a23"}}},
       {0, 1, 2, 1, 3, 0, 2, 1},
       {2, 3, 5},
       "a12=-1, b21=0",
       "b12=b13=b23, a13=a23"},
      {"values shown so that they read back",
       {{{"b23", 1e-5}, {"a23", 0.123456789012}}, {}},
       {1, 2, 3, 4, 5, 6, 0, 0},
       {1, 2, 3, 4, 5, 6},
       "a23=0.123456789012, b23=1e-05",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterMap m;
    std::string err;
    ASSERT_TRUE(build_parameter_map(c.req, two_live_states(), &m, &err)) << err;
    EXPECT_FALSE(is_identity(m));
    EXPECT_EQ(m.nfree, static_cast<int>(c.first.size()));
    EXPECT_EQ(std::vector<int>(m.slot.begin() + 1, m.slot.end()), c.slot);
    EXPECT_EQ(std::vector<int>(m.first.begin() + 1, m.first.end()), c.first);
    EXPECT_EQ(fixed_parameters_text(m, two_live_states()), c.fixed_text);
    EXPECT_EQ(shared_parameters_text(m, two_live_states()), c.shared_text);
  }
}

TEST(ParameterMap, RefusesWrongRequestsNamingTheLabel) {
  struct Case {
    const char* name;
    ParameterRequests req;
    const char* err;
  };
  const Case cases[] = {
      {"unknown label",
       {{{"c12", 0}}, {}},
       "--fix: no parameter 'c12' in this model: its parameters are a12 to b23"},
      {"no such transition",
       {{}, {{"a12", "a31"}}},
       "--equal: no parameter 'a31' in this model: its parameters are a12 to b23"},
      {"fixed twice", {{{"a12", 0}, {"a12", 1}}, {}}, "--fix: parameter 'a12' is fixed twice"},
      {"fixed and shared",
       {{{"b13", 0}}, {{"b12", "b13"}}},
       "--equal b12,b13: parameter 'b13' is also fixed by --fix"},
      {"twice in one group",
       {{}, {{"b12", "b12"}}},
       "--equal b12,b12: parameter 'b12' is given twice in the groups"},
      {"in two groups",
       {{}, {{"b12", "b13"}, {"b23", "b12"}}},
       "--equal b23,b12: parameter 'b12' is given twice in the groups"},
      {"a group of one", {{}, {{"b12"}}}, "--equal b12: a group needs two labels or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParameterMap m = identity_parameter_map(8);
    std::string err;
    EXPECT_FALSE(build_parameter_map(c.req, two_live_states(), &m, &err));
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(is_identity(m));  // unchanged
  }
}

// a12 fixed at -1, b21 at 0; b12 = b13 = b23 and a13 = a23 shared.
ParameterMap constrained_map() {
  ParameterMap m;
  std::string err;
  EXPECT_TRUE(
      build_parameter_map({{{"a12", -1}, {"b21", 0}}, {{"b12", "b13", "b23"}, {"a13", "a23"}}},
                          two_live_states(), &m, &err))
      << err;
  return m;
}

TEST(ParameterMap, ExpandsAndReducesPointsAndGradients) {
  const ParameterMap m = constrained_map();
  ASSERT_EQ(m.nfree, 3);  // slots: b12 group, a13 group, a21
  const double q[] = {0.1, -2, 0.7};
  double p[8];
  expand_parameters(m, q, p);
  const double want[] = {-1, 0.1, -2, 0.1, 0.7, 0, -2, 0.1};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(p[k], want[k]) << "parameter " << k + 1;

  // A point off the constraints reduces to its first labels' values.
  const double off[] = {5, 0.2, -3, 0.4, 0.9, 6, -4, 0.6};
  double r[3];
  reduce_parameters(m, off, r);
  EXPECT_EQ(r[0], 0.2);
  EXPECT_EQ(r[1], -3);
  EXPECT_EQ(r[2], 0.9);

  // The gradient sums over each group and drops the fixed components.
  const double g[] = {100, 1, 2, 3, 4, 200, 5, 6};
  double gq[3];
  reduce_gradient(m, g, gq);
  EXPECT_EQ(gq[0], 1 + 3 + 6);
  EXPECT_EQ(gq[1], 2 + 5);
  EXPECT_EQ(gq[2], 4);
}

// The objective over q is the objective over p at the expanded point, and
// its gradient is the reduced gradient over p (the chain rule).
TEST(ParameterMap, TheFreeObjectiveHasTheReducedGradient) {
  const ParameterMap m = constrained_map();
  // f(p) = sum_k k (p_k - 0.1 k)^2: gradient 2 k (p_k - 0.1 k).
  const Objective f = [](const double* p1) {
    double s = 0;
    for (int k = 1; k <= 8; ++k) s += k * (p1[k - 1] - 0.1 * k) * (p1[k - 1] - 0.1 * k);
    return s;
  };
  const Objective fq = free_objective(m, f);
  double q[] = {0.3, -0.5, 1.2};
  double p[8];
  expand_parameters(m, q, p);
  EXPECT_EQ(fq(q), f(p));
  double gp[8];
  for (int k = 1; k <= 8; ++k) gp[k - 1] = 2 * k * (p[k - 1] - 0.1 * k);
  double gq[3];
  reduce_gradient(m, gp, gq);
  const double h = 1e-5;
  for (int s = 0; s < 3; ++s) {
    const double q0 = q[s];
    q[s] = q0 + h;
    const double up = fq(q);
    q[s] = q0 - h;
    const double down = fq(q);
    q[s] = q0;
    // f is quadratic: the central difference is exact but for rounding.
    EXPECT_CLOSE((up - down) / (2 * h), gq[s], kCentralDifference) << "slot " << s + 1;
  }
}

TEST(ParameterMap, ExpandsTheCovarianceWithZerosForFixedAndCopiesForShared) {
  const ParameterMap m = constrained_map();
  nr::Matrix cq = nr::matrix(1, 3, 1, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) cq[i][j] = 10 * i + j;
  const nr::Matrix c = expand_covariance(m, cq);
  for (int k = 1; k <= 8; ++k)
    for (int l = 1; l <= 8; ++l) {
      const int sk = m.slot[static_cast<std::size_t>(k)], sl = m.slot[static_cast<std::size_t>(l)];
      const double want = sk == 0 || sl == 0 ? 0.0 : 10.0 * sk + sl;
      EXPECT_EQ(c[k][l], want) << k << "," << l;
    }
  EXPECT_EQ(c[2][8], cq[1][1]);  // Cov(b12, b23) = Var of their shared slot
  EXPECT_EQ(c[1][1], 0.0);       // a12 fixed
}

}  // namespace
}  // namespace movra
