// Observed prevalence: what the survey saw, without any model.
//
// Conventions. Waves m run from firstpass to lastpass, individuals i from 1
// to survey.imx. Statuses: 1..nlstate live, nlstate+1..nlstate+ndeath dead,
// -1 and 0 missing. Ages are decimal years; an age is placed in the class
// given by its value truncated toward zero. With the class bounds A0..A1
// (youngest and oldest observed age, truncated), the counting tables have
// classes A0..A1+3: A0..A1 real ages, A1+1 the waves whose age was coded 0,
// A1+2 those coded 1, A1+3 the totals. Combinations are those of
// data/combinations.h.
//
// The age codes 0 and 1 in survey.agev (two reasons for a missing age)
// become A1+1 and A1+2 through recode_missing_ages, a step of its own that
// the run takes once, before the frequency summary; every later step sees
// the recoded ages. The computations here only read the survey.
#ifndef MOVRA_INDICATORS_OBSERVED_PREVALENCE_H_
#define MOVRA_INDICATORS_OBSERVED_PREVALENCE_H_

#include <limits>
#include <vector>

#include "config/covariates.h"
#include "config/settings.h"
#include "data/survey.h"
#include "numeric/arrays.h"

namespace movra {

// The highest age modelled; `probs` always has rows up to it.
inline constexpr int kMaxAge = 130;

// Allocates the observed-prevalence table probs[x][j][k]:
//   x = min(0, age_lo) .. max(kMaxAge, age_hi)  (age class, years),
//   j = 1..nlstate                              (live state),
//   k = 1..ncomb                                (combination),
// with every entry set to NaN, which means "no observed prevalence here"
// (an age without interviews, outside the window, or with no live count).
// A NaN can never pass for a real prevalence, and it prints as the
// missing-value token in every result file. Readers test entries
// with std::isnan, or use probs_at() for ages that may lie outside the rows.
nr::Arr3 alloc_probs(int nlstate, int ncomb, int age_lo = 0, int age_hi = kMaxAge);

// probs[x][j][k], or NaN when x, j or k lies outside the table's bounds.
double probs_at(const nr::Arr3& probs, int x, int j, int k);

// A wave that has no cell in the prevalence table: individual i, wave m,
// and its age (after the recoding of the missing-age codes).
struct DroppedWave {
  int i = 0;
  double age = 0;
  int m = 0;
};

// The observed prevalence of the prevalence period.
struct ObservedPrevalence {
  nr::Arr3 probs;                    // probs[x][j][k] (alloc_probs layout); NaN = no data
  double age_lo = 0;                 // youngest observed age, the lower bound of the classes
  double age_hi = 0;                 // oldest observed age
  std::vector<DroppedWave> dropped;  // in the order they were met
  // interviews[x][k]: the interviews in a live state at age class x of
  // combination k, not weighted (the n of a binomial standard error);
  // x = a0..a1, empty when there is no age range.
  nr::Matrix interviews;
};

// Computes probs[x][j][k], the observed prevalence of live state j at age
// class x in combination k, from the interviews of waves
// s.firstpass..s.lastpass whose date mint/12 + anint lies in
// [s.prevdatebeg, s.prevdateend] (both inclusive), over the observed ages
// survey.agemin_obs..agemax_obs: class bounds a0 = trunc(agemin_obs),
// a1 = trunc(agemax_obs). Entries are set only for x in a0..a1 with a live
// count N >= 1e-5; the others stay NaN (all of them when there is no age
// range). A missing-age code 0 or 1 still in the survey is read as its
// recoded class. A wave whose class falls outside a0..a1+3 is dropped and
// listed in `dropped` (its caller prints "Error on individual =%d
// agev[m][i]=%f m=%d\n" for it).
ObservedPrevalence prevalence(const Survey& survey, const CovTables& cov, const Settings& s);

// Inputs of the frequency summary.
struct FreqSummaryArgs {
  int a0 = 0, a1 = 0;  // youngest and oldest observed age, truncated
  int nlstate = 2, ndeath = 1;
  int firstpass = 1, lastpass = 1;
};

// Rewrites, in the waves firstpass..lastpass of every individual of a
// combination, the missing-age code 0 to a1+1 and then (tested on the
// possibly rewritten value) the code 1 to a1+2.
void recode_missing_ages(Survey& survey, const CovTables& cov, int a1, int firstpass, int lastpass);

// Where the mean interview date of a frequency summary comes from.
enum class MeanDateSource {
  kLastCombination,  // the interviews of the last combination
  kAllCombinations,  // the last counted none: the interviews of every combination
  kNone,             // no interview was counted: the mean is NaN
};

// The counts of one combination over the classes a0..a1+3.
struct FrequencyCounts {
  std::vector<double> f;  // F[a][b][x]: weighted waves in status a followed by b, a, b = -1..ns
  std::vector<double> q;  // Q[j][x]: weighted interviews in live state j
};

// The frequency summary: counts by age class, live state and pair of
// consecutive statuses, for every combination.
struct FrequencySummary {
  bool has_classes = false;  // a0 <= a1; otherwise there is nothing else
  int a0 = 0, a1 = 0;
  int nlstate = 0, ns = 0;
  std::vector<FrequencyCounts> counts;  // combination k at k - 1
  double dateintmean = std::numeric_limits<double>::quiet_NaN();
  MeanDateSource mean_date = MeanDateSource::kNone;

  int ncomb() const { return static_cast<int>(counts.size()); }
  int xtot() const { return a1 + 3; }  // the class of the totals
  // F[a][b][x] of combination k: a, b = -1..ns, x = a0..a1+3.
  double F(int k, int a, int b, int x) const;
  // Q[j][x] of combination k: j = 1..nlstate, x = a0..a1+3.
  double Q(int k, int j, int x) const;
};

// Counts, for every combination, the weighted individuals by age class and
// live state (Q) and the pairs of statuses of consecutive waves (F): a pair
// counts at its class and at the totals, a pair whose age has no class only
// at the totals, a pair whose statuses lie outside -1..nlstate+ndeath not at
// all; the last wave counts in Q only. The mean interview date is that of
// the last combination; when that combination counted no interview, the mean
// over all combinations, or NaN when no interview was counted at all. Only a
// known interview date (not 99/9999) of a wave with 1 < age < a1+3 enters
// the mean. Reads the ages as they are (recode_missing_ages first).
// has_classes is false, and nothing is counted, when a1 < a0.
FrequencySummary freqsummary(const FreqSummaryArgs& args, const Survey& survey,
                             const CovTables& cov);

// Age class of `age`: the age truncated toward zero; false when it cannot
// be represented as an int (not finite or too large).
bool age_class(double age, int* x);

}  // namespace movra

#endif  // MOVRA_INDICATORS_OBSERVED_PREVALENCE_H_
