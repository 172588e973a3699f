/*
 * Checks, character for character, the text written about the observed transitions and about
 * parameters that the data cannot identify. Small builders make transition counts and findings,
 * the functions under test write through a MemSink, and its console and log texts are compared
 * with expected texts joined from shared constants. The order in which those constants are joined
 * is therefore part of what is tested, as is the split between console and log. The identification
 * tests also check the returned Status, which decides whether a run stops before the fit.
 */
#include "report/transition_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../indicators/fixtures.h"
#include "../support/mem_sink.h"

namespace movra {
namespace {

using testing_fixtures::one_binary_covariate;
using testsupport::MemSink;

// Two live states and death; count[(i-1)*3 + j-1] from `c`.
TransitionCounts counts(std::vector<long> c, std::vector<double> years) {
  // The vectors must match these sizes: two rows of three counts, one row per live state, and one
  // figure of person-years per live state. For example {357, 44, 29, 16, 65, 25} puts the 25 moves
  // from state 2 to state 3 at index (2-1)*3 + 3-1 = 5.
  TransitionCounts t;
  t.nlstate = 2;
  t.nstates = 3;
  t.count = std::move(c);
  t.person_years = std::move(years);
  return t;
}

const char kHeading[] =
    "\nObserved transitions between usable waves (intervals from each state to each state) and "
    "person-years at risk, all individuals:\n";
const char kTotalBlock[] =
    "  from     to 1     to 2     to 3  person-years\n"
    "     1      357       44       29         879.7\n"
    "     2       16       65       25         195.7\n";

TEST(TransitionTable, TheConsoleGetsTheTotalAndTheLogEveryCombination) {
  ObservedTransitions obs;
  obs.total = counts({357, 44, 29, 16, 65, 25}, {879.66, 195.7});
  // The first entry is printed as V1=0 and the second as V1=1, so the order of this vector carries
  // the meaning. The two add up to the total, for example 193 + 164 = 357 moves from state 1 to
  // state 1.
  obs.by_combination = {counts({193, 23, 18, 7, 29, 11}, {472.7, 90.0}),
                        counts({164, 21, 11, 9, 36, 14}, {407.0, 105.7})};
  const CovTables cov = one_binary_covariate();
  MemSink sink;
  write_observed_transitions(obs, cov, sink.sink());
  // The closing hint that points to the log belongs to the console alone; the log gets the blocks
  // themselves in its place.
  EXPECT_EQ(sink.console(),
            std::string(kHeading) + kTotalBlock + "  (by covariate combination in the log)\n");
  EXPECT_EQ(sink.log(), std::string(kHeading) + kTotalBlock +
                            "Observed transitions, V1=0:\n"
                            "  from     to 1     to 2     to 3  person-years\n"
                            "     1      193       23       18         472.7\n"
                            "     2        7       29       11          90.0\n"
                            "Observed transitions, V1=1:\n"
                            "  from     to 1     to 2     to 3  person-years\n"
                            "     1      164       21       11         407.0\n"
                            "     2        9       36       14         105.7\n");
}

TEST(TransitionTable, WithoutCovariatesBothGetTheTotalOnly) {
  // by_combination stays empty while the covariate tables still hold a covariate. It is thus the
  // lack of combinations that drops both the blocks and the hint.
  ObservedTransitions obs;
  obs.total = counts({357, 44, 29, 16, 65, 25}, {879.66, 195.7});
  MemSink sink;
  write_observed_transitions(obs, one_binary_covariate(), sink.sink());
  EXPECT_EQ(sink.console(), std::string(kHeading) + kTotalBlock);
  EXPECT_EQ(sink.log(), sink.console());
}

// The order of the labels matters: the suggested fix holds the first at -20 and the others at 0,
// so the intercept has to come first.
IdentificationFinding never(int i, int j, std::vector<std::string> labels) {
  IdentificationFinding f;
  f.issue = IdentificationIssue::kNeverObserved;
  f.i = i;
  f.j = j;
  f.labels = std::move(labels);
  return f;
}

// Events at one level of V1 only: 18 with V1=0 and none with V1=1. Other tests start from this
// finding and overwrite its levels, term or labels.
IdentificationFinding one_level() {
  IdentificationFinding f;
  f.issue = IdentificationIssue::kOneLevelOnly;
  f.i = 1;
  f.j = 3;
  f.events = 18;
  f.term = 1;
  f.term_name = "V1";
  f.covariate = "V1";
  f.code_with_events = 0;
  f.codes_without = {1};
  f.labels = {"c13"};
  return f;
}

// Carries no labels, so the number of parameters in its warning comes from the caller: 25 events
// over 3 parameters give 8.3 per parameter, below the 10 that the text names.
IdentificationFinding few(int i, int j, long events) {
  IdentificationFinding f;
  f.issue = IdentificationIssue::kFewEvents;
  f.i = i;
  f.j = j;
  f.events = events;
  return f;
}

const char kNever21[] =
    "Transition 2->1 is never observed between usable waves: its parameters a21 b21 c21 cannot "
    "be estimated (they would run off to infinity).\n";
const char kOneLevel13[] =
    "Transition 1->3 is observed only with V1=0 (18 events), never with V1=1: the parameter c13 "
    "of the term V1 cannot be estimated (it would run off to infinity).\n";
const char kFew23[] =
    "Warning: transition 2->3 has only 25 observed events for its 3 parameters (8.3 per "
    "parameter, fewer than 10): its estimates will be imprecise.\n";
// With the other coefficients at 0 the logit is -20 whatever the age or covariate, and exp(-20) is
// about 2e-09.
const char kFix21[] =
    "  To identify them, hold 2->1 at a logit of -20 per step at every age (a probability of "
    "about 2e-09, as good as the 0 the data show): --fix a21=-20 --fix b21=0 --fix c21=0; or "
    "remove the transition from the model (merge or remove the state).\n";
const char kFix13[] =
    "  To identify it, hold it where the data drive it: a change of logit of 20 per step of "
    "1->3 from the level of V1 with events to the nearest without (odds of about 2e-09, as good "
    "as the none the data show): --fix c13=-20\n";
// Ends the report when the run stops; kGoOn takes its place when the user allowed unidentified
// parameters. A report with nothing but a warning has neither.
const char kStop[] =
    "The data cannot identify the parameters named above: change the model (drop the "
    "covariate, or merge or remove the state) or the data, hold them with the fixes above, or "
    "fit them anyway with --allow-unidentified (their estimates are then not meaningful). The run "
    "stops before the fit.\n";
const char kGoOn[] =
    "Going on as asked: the estimates and standard errors of the parameters named above are "
    "not meaningful.\n";

TEST(IdentificationReport, StopsOnAnUnidentifiedParameterUnlessAskedToGoOn) {
  struct Case {
    const char* name;
    std::vector<IdentificationFinding> findings;
    bool allow;
    bool stops;
    std::string text;
  };
  // Each finding is followed at once by its own fix, in the order given. The line with all the
  // fixes comes after the last finding, keeps that same order (c13 before a21 in the last case)
  // and appears only when the run stops, even if there is a single fix.
  const Case kCases[] = {
      {"nothing to say", {}, false, false, ""},
      {"a warning alone goes on", {few(2, 3, 25)}, false, false, kFew23},
      {"a transition never observed stops",
       {never(2, 1, {"a21", "b21", "c21"}), few(2, 3, 25)},
       false,
       true,
       std::string(kNever21) + kFix21 + kFew23 +
           "With all these fixes the data identify the model: run with --fix a21=-20 --fix "
           "b21=0 --fix c21=0\n" +
           kStop},
      {"a covariate level without events stops",
       {one_level()},
       false,
       true,
       std::string(kOneLevel13) + kFix13 +
           "With all these fixes the data identify the model: run with --fix c13=-20\n" + kStop},
      {"asked to go on", {one_level()}, true, false, std::string(kOneLevel13) + kFix13 + kGoOn},
      {"every fix at once",
       {one_level(), never(2, 1, {"a21", "b21", "c21"})},
       false,
       true,
       std::string(kOneLevel13) + kFix13 + kNever21 + kFix21 +
           "With all these fixes the data identify the model: run with --fix c13=-20 --fix "
           "a21=-20 --fix b21=0 --fix c21=0\n" +
           kStop},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemSink sink;
    IdentificationOptions options;
    options.allow_unidentified = c.allow;
    // The 3 is the number of parameters per transition, which the warning about few events divides
    // by.
    const Status st = report_identification(c.findings, 3, options, RunLabels{}, sink.sink());
    EXPECT_EQ(st.kind, c.stops ? Status::Kind::kExitPrompt : Status::Kind::kOk);
    EXPECT_EQ(sink.console(), c.text);
    EXPECT_EQ(sink.log(), c.text);
  }
}

// The fix sits at the limit the coefficient runs off to: below for events
// at the lowest level, above for events at the highest, scaled by the
// distance to the nearest level without events.
TEST(IdentificationReport, SuggestsTheLimitTheCoefficientRunsTo) {
  struct Case {
    int with;
    std::vector<int> without;
    const char* fix;
  };
  // The size is 20 divided by the distance to the nearest level without events. Levels {2, 1}
  // against 0 have their nearest at distance 1, which gives -20 although 2 is listed first; level
  // 2 alone is at distance 2, which gives -10.
  const Case kCases[] = {
      {0, {1}, "--fix c13=-20"},   {1, {0}, "--fix c13=20"},  {0, {2, 1}, "--fix c13=-20"},
      {2, {0, 1}, "--fix c13=20"}, {0, {2}, "--fix c13=-10"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fix);
    IdentificationFinding f = one_level();
    f.code_with_events = c.with;
    f.codes_without = c.without;
    EXPECT_EQ(suggested_fix(f), c.fix);
  }
  // Few events make an estimate imprecise but leave it identified, so there is nothing to hold and
  // the fix is empty.
  EXPECT_EQ(suggested_fix(few(2, 3, 25)), "");
}

TEST(IdentificationReport, NamesEveryLevelWithoutEvents) {
  IdentificationFinding f = one_level();
  f.code_with_events = 2;
  f.codes_without = {0, 1};
  f.term_name = "V1*age";
  f.labels = {"d13"};
  EXPECT_EQ(finding_message(f, 4),
            "Transition 1->3 is observed only with V1=2 (18 events), never with V1=0, V1=1: the "
            "parameter d13 of the term V1*age cannot be estimated (it would run off to "
            "infinity).\n");
}

// Findings of a factor V2 of levels 0 (reference), 1, 2.
IdentificationFinding factor_level(std::vector<std::string> labels, std::string terms, bool plain) {
  // The labels and the space-separated terms run in parallel: d13 belongs to V2=2 and f13 to
  // V2=2*age. With plain true the level has a term of its own that can be held at -20; with false
  // the report advises a change of the model instead.
  IdentificationFinding f;
  f.issue = IdentificationIssue::kLevelWithoutEvents;
  f.i = 1;
  f.j = 3;
  f.events = 44;
  f.covariate = "V2";
  f.level = 2;
  f.labels = std::move(labels);
  f.term_name = std::move(terms);
  f.plain = plain;
  return f;
}

// At the reference level the logit has no dummy, so a21 falls without limit, and c21 and d21 must
// rise to keep the other levels finite. best_level is the level that the remedy proposes as the
// new reference.
IdentificationFinding factor_reference() {
  IdentificationFinding f;
  f.issue = IdentificationIssue::kReferenceWithoutEvents;
  f.i = 2;
  f.j = 1;
  f.events = 46;
  f.covariate = "V2";
  f.level = 0;
  f.best_level = 1;
  f.labels = {"a21", "c21", "d21"};
  f.term_name = "V2=1 V2=2";
  return f;
}

const char kLevel13[] =
    "Transition 1->3 is never observed with V2=2 (44 events at the other levels of the factor "
    "V2): the parameter(s) d13 f13 of the term(s) V2=2 V2=2*age cannot be estimated (they would "
    "run off to minus infinity).\n";
// Holding the product with age at 0 keeps the distance of -20 from the reference level the same at
// every age.
const char kLevelFix13[] =
    "  To identify it, hold it where the data drive it: a logit of -20 per step from the "
    "reference level of V2 (odds of about 2e-09, as good as the none the data show): --fix "
    "d13=-20 --fix f13=0\n";
const char kReference21[] =
    "Transition 2->1 is never observed with V2=0, the reference level of the factor V2 (46 "
    "events at its other levels): the parameters a21 c21 d21 cannot be estimated (the intercept "
    "would run off to minus infinity, the terms V2=1 V2=2 to plus infinity).\n"
    "  To identify them, make a level with events of 2->1 the reference: reference=1 in the line "
    "covariate=V2 of the names block of the parameter file.\n";

TEST(IdentificationReport, AFactorLevelWithoutEventsIsNamedWithItsFixOrItsRemedy) {
  struct Case {
    const char* name;
    std::vector<IdentificationFinding> findings;
    std::string text;
  };
  // One finding without a fix is enough to drop the line with all the fixes, since the remaining
  // ones would not identify the model. The fix of d13 and f13 is still printed under its own
  // finding.
  const Case kCases[] = {
      // The dummy at the limit, its product with age at 0.
      {"a level without events",
       {factor_level({"d13", "f13"}, "V2=2 V2=2*age", true)},
       std::string(kLevel13) + kLevelFix13 +
           "With all these fixes the data identify the model: run with --fix d13=-20 --fix "
           "f13=0\n" +
           kStop},
      // No fix mends a reference without events: no line of all the fixes.
      {"the reference without events",
       {factor_reference(), factor_level({"d13", "f13"}, "V2=2 V2=2*age", true)},
       std::string(kReference21) + kLevel13 + kLevelFix13 + kStop},
      {"a level in a product with age only",
       {factor_level({"d13"}, "V2=2*age", false)},
       "Transition 1->3 is never observed with V2=2 (44 events at the other levels of the factor "
       "V2): the parameter(s) d13 of the term(s) V2=2*age cannot be estimated (they would run off "
       "to minus infinity).\n"
       "  To identify it, add the term V2 to the model (its own effect of the level, which can "
       "then be held at -20), or merge the level with another.\n" +
           std::string(kStop)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemSink sink;
    // Default options do not allow unidentified parameters, so each of these cases must stop the
    // run.
    const Status st =
        report_identification(c.findings, 6, IdentificationOptions(), RunLabels{}, sink.sink());
    EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
    EXPECT_EQ(sink.console(), c.text);
  }
}

}  // namespace
}  // namespace movra
