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
// The age codes 0 and 1 in survey.agev (two reasons for a missing age) are
// rewritten in place to A1+1 and A1+2 by both routines; the rewrite is
// permanent, so every later step sees the rewritten ages.
#ifndef MOVRA_INDICATORS_OBSERVED_PREVALENCE_H_
#define MOVRA_INDICATORS_OBSERVED_PREVALENCE_H_

#include <string>

#include "config/covariates.h"
#include "data/survey.h"
#include "numeric/arrays.h"
#include "numeric/status.h"
#include "numeric/textio.h"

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
// missing-value token through the File::pf wrappers. Readers test entries
// with std::isnan, or use probs_at() for ages that may lie outside the rows.
nr::Arr3 alloc_probs(int nlstate, int ncomb, int age_lo = 0, int age_hi = kMaxAge);

// probs[x][j][k], or NaN when x, j or k lies outside the table's bounds.
double probs_at(const nr::Arr3& probs, int x, int j, int k);

// Fills probs[x][j][k] with the observed prevalence of live state j at age
// class x in combination k, from the interviews of waves firstpass..lastpass
// whose date mint/12 + anint lies in [prevdatebeg, prevdateend] (both
// inclusive). Class bounds a0 = trunc(lo), a1 = trunc(hi). Entries are set
// only for x in a0..a1 with a live count N >= 1e-5 (and x inside probs);
// other entries keep their value. A wave whose class falls outside
// a0..a1+3 gets "Error on individual =%d agev[m][i]=%f m=%d\n" on the
// console and is dropped. Rewrites the age codes 0 and 1 (see above).
void prevalence(nr::Arr3& probs, double lo, double hi, Survey& survey, int nlstate,
                const CovTables& cov, double prevdatebeg, double prevdateend, int firstpass,
                int lastpass);

// Inputs of the frequency summary.
struct FreqSummaryArgs {
  std::string fileres;  // the result file is "p" + fileres
  int a0 = 0, a1 = 0;   // youngest and oldest observed age, truncated
  int nlstate = 2, ndeath = 1;
  int firstpass = 1, lastpass = 1;
};

// Counts, for every combination, the weighted individuals by age and live
// state and the transitions between consecutive waves; writes the observed-
// prevalence file "p"+fileres (one block per combination; its layout is in
// docs/formats.md), the frequency summary into `ficlog`, and the console
// line "See log file for details...\n". Sets *dateintmean to the mean
// interview date of the last combination; when that combination counted no
// interview, to the mean over all combinations (said in the log), or NaN
// when no interview was counted at all. Rewrites the age codes 0 and 1.
// Pairs whose statuses lie outside -1..nlstate+ndeath are not counted.
// Fails (status 0, message on the console and in the log) when the file
// cannot be created, and through the exit prompt when a1 < a0.
Status freqsummary(const FreqSummaryArgs& args, Survey& survey, const CovTables& cov, File& ficlog,
                   double* dateintmean);

// Age class of `age`: the age truncated toward zero; false when it cannot
// be represented as an int (not finite or too large).
bool age_class(double age, int* x);

}  // namespace movra

#endif  // MOVRA_INDICATORS_OBSERVED_PREVALENCE_H_
