// Observed transitions: what the survey shows of each transition of the
// model before it is fitted, and which parameters it cannot identify.
//
// An observed transition is one interval between consecutive usable waves
// (data/wave_intervals.h), from the live state i at the first wave to the
// state j at the second: j = i is a stay, j != i an event of the transition
// i -> j, whatever happened in between. Counts are of intervals (weights are
// not applied). The person-years at risk of origin i are the lengths of its
// intervals, (dh * stepm + bh) / 12 years each: the delay as the likelihood
// steps through it.
//
// States: origins i = 1..nlstate, destinations j = 1..ns. Covariate
// combinations h = 1..ncombinations (data/combinations.h); model terms k =
// 1..cptcovn, the levels of term k being the codes nbcode[Tvar[k]][1..
// ncodemax[k]] of its covariate column (a value's code is its truncation).
// Coefficient labels are a letter and the two state digits: a12 (intercept),
// b12 (age), c12 (term 1), d12 (term 2), ...
//
// The dummy term of a level of a factor (config/covariates.h) is split by
// the levels of its factor instead of by its own 0/1 values: the factor's
// levels identify each dummy coefficient only when every level, the
// reference among them, has events.
#ifndef MOVRA_INDICATORS_OBSERVED_TRANSITIONS_H_
#define MOVRA_INDICATORS_OBSERVED_TRANSITIONS_H_

#include <string>
#include <vector>

#include "config/covariates.h"
#include "data/survey.h"
#include "model/estimation.h"
#include "model/transition.h"

namespace movra {

// Counts of one group of intervals.
struct TransitionCounts {
  int nlstate = 0;
  int nstates = 0;
  std::vector<long> count;           // (i - 1) * nstates + (j - 1)
  std::vector<double> person_years;  // i - 1

  long at(int i, int j) const {
    return count[static_cast<std::size_t>((i - 1) * nstates + (j - 1))];
  }
  double years(int i) const { return person_years[static_cast<std::size_t>(i - 1)]; }
  // Intervals that start in state i.
  long from(int i) const;
};

// The intervals split by the levels of one model term.
struct TermLevels {
  int term = 0;                            // k
  std::string name;                        // "V1", "V1*age", "V1*V2"
  std::string covariate;                   // the column whose codes are the levels: "V1", "V1*V2"
  std::vector<int> codes;                  // the levels, increasing
  std::vector<TransitionCounts> by_level;  // one per code
  // A dummy term of a factor: the level it indicates (one of codes, which
  // are then the factor's levels, covariate its column) and the reference.
  bool dummy = false;
  bool age = false;  // the term is multiplied by age
  int level = 0;
  int reference = 0;
};

struct ObservedTransitions {
  TransitionCounts total;                        // every individual
  std::vector<TransitionCounts> by_combination;  // h - 1; empty without covariates
  std::vector<TermLevels> by_term;               // k - 1
  int ncovmodel = 2;
};

// Counts the intervals of `survey` (wav, mw, s, dh, bh, covar) in total, by
// covariate combination of `cov` and by level of each model term. Reads only.
ObservedTransitions observed_transitions(const Survey& survey, const CovTables& cov,
                                         const ModelDims& dims);

// Why a transition's parameters are in doubt.
enum class IdentificationIssue {
  kNeverObserved,           // no event: every coefficient runs off to -infinity
  kOneLevelOnly,            // every event at the lowest or at the highest level of a
                            // term: that term's coefficient runs off to +-infinity
  kFewEvents,               // fewer than the minimum events per parameter: a warning
  kLevelWithoutEvents,      // no event at a non-reference level of a factor:
                            // its dummy coefficients run off to -infinity
  kReferenceWithoutEvents,  // no event at the reference level of a factor:
                            // the intercept runs off to -infinity, the
                            // dummies of the levels with events to +infinity
};

struct IdentificationFinding {
  IdentificationIssue issue = IdentificationIssue::kFewEvents;
  int i = 0, j = 0;                 // the transition
  long events = 0;                  // its observed events
  int term = 0;                     // kOneLevelOnly: the term k
  std::string term_name;            // kOneLevelOnly: its name
  std::string covariate;            // kOneLevelOnly: its covariate column
  int code_with_events = 0;         // kOneLevelOnly: the one level with events
  std::vector<int> codes_without;   // kOneLevelOnly: the levels without
  std::vector<std::string> labels;  // the coefficients concerned
  // kLevelWithoutEvents, kReferenceWithoutEvents: the level without events
  // (covariate=its factor), and the level of the most events, the first of
  // them (a reference that identifies the transition).
  int level = 0;
  int best_level = 0;
  // kLevelWithoutEvents: whether labels holds a coefficient of the level
  // itself (a term Vn), not only of its product with age.
  bool plain = false;
};

// Events per parameter below which the estimates of a transition are weak.
inline constexpr double kMinEventsPerParameter = 10;

// Lists, for each transition i -> j (j != i) in layout order, a
// kNeverObserved finding when it has no event; otherwise a kOneLevelOnly
// finding for each term of two or more levels whose events all lie in its
// lowest or all in its highest level; otherwise a kFewEvents finding when
// events / ncovmodel < kMinEventsPerParameter. For a factor, instead of
// kOneLevelOnly: a kLevelWithoutEvents finding for each non-reference level
// without events (labels: the coefficients of its dummy terms), and a
// kReferenceWithoutEvents finding when the reference has none (labels: the
// intercept and the plain dummies of the levels with events).
std::vector<IdentificationFinding> identification(const ObservedTransitions& obs);

// True when some finding makes a parameter unidentified (not a warning).
bool has_unidentified(const std::vector<IdentificationFinding>& findings);

}  // namespace movra

#endif  // MOVRA_INDICATORS_OBSERVED_TRANSITIONS_H_
