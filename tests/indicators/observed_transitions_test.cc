#include "indicators/observed_transitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../model/survey_fixture.h"
#include "../support/mem_sink.h"
#include "config/settings.h"
#include "data/covariate_coding.h"

namespace movra {
namespace {

using fixture::Person;

// Two live states and death, yearly steps, `ncovmodel` coefficients.
ModelDims yearly(int ncovmodel) {
  // The numbers of states are not set here, so the two live states and death come from the
  // defaults of ModelDims.
  ModelDims d;
  d.stepm = 12;
  d.ncovmodel = ncovmodel;
  return d;
}

// The model V1 over `survey`, coded as a run codes it.
CovTables coded_v1(const Survey& survey) {
  CovTables cov = fixture::make_model(1, 0);
  Settings set;
  // One covariate column, matching the 1 passed to make_survey by the caller.
  set.ncovcol = 1;
  set.model = "V1";
  testsupport::MemSink sink;
  // The coding is filled from the values found in the survey, so this must run before the tables
  // are used for counting. An ASSERT cannot stand here because the function returns a value; a
  // failure is recorded with the console text and the run goes on.
  EXPECT_TRUE(code_covariates(set, survey, cov.terms, &cov.coding, sink.sink()).is_ok())
      << sink.console();
  return cov;
}

TEST(ObservedTransitions, CountsEveryIntervalAndItsPersonYearsByCombinationAndLevel) {
  // Delays: 24 months (2 steps), 21 months (2 steps, -3), 6 months (1 step,
  // -6), 12 months (1 step).
  const std::vector<Person> people = {
      Person({{60, 1}, {62, 1}, {63.75, 2}}, {2, 2}, {0, -3}, 1.0, {0}),  // V1 = 0
      Person({{70, 2}, {70.5, 3}}, {1}, {-6}, 1.0, {1}),                  // V1 = 1
      Person({{65, 1}}, {}, {}, 1.0, {1}),                                // no interval
      Person({{66, 1}, {67, 1}, {68, 2}}, {1, 1}, {0, 0}, 2.0, {1}),      // V1 = 1
  };
  const Survey survey = fixture::make_survey(people, 1);
  const CovTables cov = coded_v1(survey);
  const ObservedTransitions obs = observed_transitions(survey, cov, yearly(3));

  const TransitionCounts& t = obs.total;
  struct Cell {
    int i, j;
    long n;
  };
  // The fourth person has weight 2 yet adds 1 to 1->2, giving 1 + 1 = 2; a weighted count would
  // give 3.
  const Cell kTotal[] = {{1, 1, 2}, {1, 2, 2}, {1, 3, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 1}};
  for (const Cell& c : kTotal) {
    SCOPED_TRACE(::testing::Message() << c.i << "->" << c.j);
    EXPECT_EQ(t.at(c.i, c.j), c.n);  // intervals, not weights
  }
  EXPECT_EQ(t.from(1), 4);
  // Person-years follow the exact delays, 69 / 12 = 5.75; whole yearly steps would give 2 + 2 + 1
  // + 1 = 6.
  EXPECT_DOUBLE_EQ(t.years(1), (24 + 21 + 12 + 12) / 12.0);
  EXPECT_DOUBLE_EQ(t.years(2), 0.5);

  // Combinations: V1 = 0 first, then V1 = 1.
  ASSERT_EQ(obs.by_combination.size(), 2u);
  EXPECT_EQ(obs.by_combination[0].at(1, 2), 1);
  EXPECT_EQ(obs.by_combination[0].at(2, 3), 0);
  EXPECT_DOUBLE_EQ(obs.by_combination[0].years(1), 45 / 12.0);
  EXPECT_EQ(obs.by_combination[1].at(1, 1), 1);
  EXPECT_EQ(obs.by_combination[1].at(2, 3), 1);
  EXPECT_DOUBLE_EQ(obs.by_combination[1].years(2), 0.5);

  // The levels of the term V1 split the same intervals.
  ASSERT_EQ(obs.by_term.size(), 1u);
  const TermLevels& v1 = obs.by_term[0];
  EXPECT_EQ(v1.name, "V1");
  EXPECT_EQ(v1.codes, (std::vector<int>{0, 1}));
  // Level and combination can be compared index by index because V1 is the sole term and both are
  // ordered by its code, 0 then 1.
  EXPECT_EQ(v1.by_level[0].count, obs.by_combination[0].count);
  EXPECT_EQ(v1.by_level[1].count, obs.by_combination[1].count);
}

TEST(ObservedTransitions, WithoutCovariatesThereIsOnlyTheTotal) {
  const Survey survey = fixture::make_survey({Person({{60, 1}, {61, 3}}, {1}, {0})}, 0);
  const ObservedTransitions obs =
      observed_transitions(survey, fixture::make_model(0, 0), yearly(2));
  // With no covariate both lists stay empty, rather than holding one copy of the total.
  EXPECT_TRUE(obs.by_combination.empty());
  EXPECT_TRUE(obs.by_term.empty());
  EXPECT_EQ(obs.total.at(1, 3), 1);
  EXPECT_DOUBLE_EQ(obs.total.years(1), 1.0);
}

// A table of two live states and death with the events of each transition
// (stays 100 each), split by one term of levels `codes` when `split` is not
// empty: split[l] holds the events of each transition at level l, in the
// order 12 13 21 23.
ObservedTransitions table(const std::vector<long>& events, int ncovmodel,
                          const std::vector<int>& codes = {},
                          const std::vector<std::vector<long>>& split = {}) {
  auto counts = [](const std::vector<long>& e) {
    TransitionCounts t;
    t.nlstate = 2;
    t.nstates = 3;
    // Row by row by origin: 11 12 13, then 21 22 23, so the stays are at positions 0 and 4.
    t.count = {100, e[0], e[1], e[2], 100, e[3]};
    t.person_years = {200, 200};
    return t;
  };
  ObservedTransitions obs;
  obs.ncovmodel = ncovmodel;
  obs.total = counts(events);
  if (!codes.empty()) {
    TermLevels tl;
    tl.term = 1;
    tl.name = "V1*age";
    tl.covariate = "V1";
    tl.codes = codes;
    // Levels pair with `codes` by position. Each level also gets 100 stays, so the stays of the
    // levels do not add up to the total's; the events given by the cases do.
    for (const auto& e : split) tl.by_level.push_back(counts(e));
    obs.by_term.push_back(tl);
  }
  return obs;
}

TEST(Identification, NamesEachTransitionAndParameterTheDataCannotIdentify) {
  struct Case {
    const char* name;
    ObservedTransitions obs;
    // One entry per finding: "kind i j labels", kind N(ever), L(evel), F(ew).
    std::vector<std::string> expected;
  };
  // Flattens a finding to one string, so a mismatch prints readably: "L 13 c13 !0 !1" is
  // transition 1->3, parameter c13, without events at codes 0 and 1.
  auto describe = [](const IdentificationFinding& f) {
    const char* kind = f.issue == IdentificationIssue::kNeverObserved  ? "N"
                       : f.issue == IdentificationIssue::kOneLevelOnly ? "L"
                                                                       : "F";
    std::string s = std::string(kind) + " " + std::to_string(f.i) + std::to_string(f.j);
    for (const auto& l : f.labels) s += " " + l;
    for (const int c : f.codes_without) s += " !" + std::to_string(c);
    return s;
  };
  // The threshold is 10 events per coefficient: with 3 of them, 30 events pass and 29 give F. A
  // one-level finding needs the events at an end of the code range, where a steeper slope keeps
  // improving the fit; events at the middle code alone bound the slope from both sides. A
  // transition with no events at all gives N for all its parameters and no L besides.
  const Case kCases[] = {
      {"every transition well observed", table({40, 30, 50, 60}, 3), {}},
      {"no recovery", table({40, 30, 0, 60}, 3), {"N 21 a21 b21 c21"}},
      {"nothing leaves state 2, without covariates",
       table({40, 30, 0, 0}, 2),
       {"N 21 a21 b21", "N 23 a23 b23"}},
      {"exactly 10 per parameter is enough, 29 for 3 is not",
       table({30, 29, 20, 19}, 3),
       {"F 13", "F 21", "F 23"}},
      {"no death at level 1 of two",
       table({40, 30, 50, 60}, 3, {0, 1}, {{20, 30, 25, 30}, {20, 0, 25, 30}}),
       {"L 13 c13 !1"}},
      {"deaths only at the highest of three levels",
       table({40, 30, 50, 60}, 3, {0, 1, 2}, {{20, 0, 25, 30}, {20, 0, 25, 0}, {0, 30, 0, 30}}),
       {"L 13 c13 !0 !1"}},
      {"events only at the middle level stay identified",
       table({40, 30, 50, 60}, 3, {0, 1, 2}, {{20, 0, 25, 30}, {20, 30, 25, 0}, {0, 0, 0, 30}}),
       {}},
      {"a level without events of a transition never observed adds nothing",
       table({40, 0, 50, 60}, 3, {0, 1}, {{20, 0, 25, 30}, {20, 0, 25, 30}}),
       {"N 13 a13 b13 c13"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<IdentificationFinding> found = identification(c.obs);
    std::vector<std::string> got;
    for (const auto& f : found) got.push_back(describe(f));
    EXPECT_EQ(got, c.expected);
    bool unidentified = false;
    // Few events (F) make an estimate weak but do not count as unidentified; N and L do.
    for (const auto& e : c.expected) unidentified = unidentified || e[0] != 'F';
    EXPECT_EQ(has_unidentified(found), unidentified);
  }
}

TEST(Identification, AOneLevelFindingCarriesTheTermAndTheLevels) {
  const auto found =
      identification(table({40, 30, 50, 60}, 3, {0, 1}, {{20, 30, 25, 30}, {20, 0, 25, 30}}));
  ASSERT_EQ(found.size(), 1u);
  // All 30 events of 1->3 lie at code 0, which is therefore the code with events, and 30 is just
  // enough to avoid an F finding.
  EXPECT_EQ(found[0].events, 30);
  EXPECT_EQ(found[0].term, 1);
  EXPECT_EQ(found[0].term_name, "V1*age");
  EXPECT_EQ(found[0].covariate, "V1");
  EXPECT_EQ(found[0].code_with_events, 0);
}

// The table above split by a factor V2 of levels 0, 1, 2 (reference
// `reference`): split[l] holds the events at level l in the order 12 13 21
// 23. Its dummy terms come first (one per non-reference level), then, with
// `age`, their products with age in the same order.
ObservedTransitions factor_table(const std::vector<std::vector<long>>& split, int reference,
                                 bool age) {
  std::vector<long> total(4, 0);
  for (const auto& e : split)
    for (std::size_t t = 0; t < 4; ++t) total[t] += e[t];
  const ObservedTransitions base = table(total, 0, {0, 1, 2}, split);
  ObservedTransitions obs = base;
  obs.by_term.clear();
  int k = 0;
  for (const bool with_age : {false, true}) {
    if (with_age && !age) continue;
    for (const int level : {0, 1, 2}) {
      if (level == reference) continue;
      TermLevels tl = base.by_term[0];
      tl.term = ++k;
      tl.name = "V2=" + std::to_string(level) + (with_age ? "*age" : "");
      tl.covariate = "V2";
      tl.dummy = true;
      tl.age = with_age;
      tl.level = level;
      tl.reference = reference;
      obs.by_term.push_back(tl);
    }
  }
  obs.ncovmodel = 2 + k;
  return obs;
}

TEST(Identification, AFactorNamesTheLevelWithoutEventsAndTheCoefficientsOfItsDummies) {
  struct Case {
    const char* name;
    ObservedTransitions obs;
    // One entry per finding: "kind i j labels / terms / level best".
    std::vector<std::string> expected;
  };
  auto describe = [](const IdentificationFinding& f) {
    const char* kind = f.issue == IdentificationIssue::kLevelWithoutEvents       ? "V"
                       : f.issue == IdentificationIssue::kReferenceWithoutEvents ? "R"
                       : f.issue == IdentificationIssue::kFewEvents              ? "F"
                                                                                 : "?";
    std::string s = std::string(kind) + " " + std::to_string(f.i) + std::to_string(f.j);
    if (f.issue == IdentificationIssue::kFewEvents) return s;
    for (const auto& l : f.labels) s += " " + l;
    s += " / " + f.term_name + " / " + std::to_string(f.level) + " " +
         std::to_string(f.best_level) + (f.plain ? "" : " age only");
    return s;
  };
  const std::vector<long> many = {30, 30, 30, 30};
  const Case kCases[] = {
      {"every level has events of every transition",
       factor_table({many, many, many}, 0, false),
       {}},
      // A level in the middle: events on both sides are no help.
      {"no 1->3 at level 1",
       factor_table({many, {30, 0, 30, 30}, many}, 0, false),
       {"V 13 c13 / V2=1 / 1 0"}},
      {"no 2->1 at the reference",
       factor_table({{30, 30, 0, 30}, {30, 30, 20, 30}, {30, 30, 40, 30}}, 0, false),
       {"R 21 a21 c21 d21 / V2=1 V2=2 / 0 2"}},
      // The reference in the middle; the level without events keeps its
      // coefficient, the one with events is named with the intercept.
      {"1->2 at level 0 only, reference 1",
       factor_table({{90, 30, 30, 30}, {0, 30, 30, 30}, {0, 30, 30, 30}}, 1, false),
       {"R 12 a12 c12 / V2=0 / 1 0", "V 12 d12 / V2=2 / 2 0"}},
      // The product with age of the level goes with it.
      {"no 2->3 at level 2, with the products with age",
       factor_table({many, many, {30, 30, 30, 0}}, 0, true),
       {"V 23 d23 f23 / V2=2 V2=2*age / 2 0"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const auto& f : identification(c.obs)) got.push_back(describe(f));
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace movra
