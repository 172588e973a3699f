// Ages at interview and at death, and the checks of the data read.
//
// Ages are decimal years. An interview and a birth are each taken at the
// middle of their month: age = (mint/12 + 1/24 + anint) - (birth_month/12 +
// 1/24 + birth_year). The age at death is (death_month/12 + death_year) - (birth_month/12 +
// birth_year). In agev, 1 marks an observation without a usable age and 0 a wave
// whose age is not computed (outside firstpass..lastpass). A status of -1
// marks an observation that the checks dropped (recoded as missing).
#ifndef MOVRA_DATA_AGES_H_
#define MOVRA_DATA_AGES_H_

#include "base/sink.h"
#include "base/status.h"
#include "config/settings.h"
#include "data/survey.h"

namespace movra {

// Recodes the observations of waves 2..maxwav whose dates are unknown, the
// first recoding of the statuses, done before the ages are computed:
//   - a live status (or none) with the interview month 99: the year becomes
//     9999 and the status -1, silently;
//   - a death whose month (99) and year (9999) are both unknown: an error
//     counted in nberr and printed on the console and in the log, status -1;
//   - a death whose month only is unknown: an error counted in nberr (the
//     console shows the month as "%2d", the log as "%f"), status -1.
// A status above nlstate + ndeath is no death: it is left for the checks.
// Reads mint, death_month, death_year, num; writes s, anint and nberr of `data`.
void recode_unknown_dates(const Settings& set, Survey* data, Sink& out);

// Resets the weights when use_weights != 1, allocates and fills agev
// ([1..maxwav][1..imx]) and agedc, applies the data checks of waves
// firstpass..lastpass (counting in nberr and nbwarn, with their messages on
// the console and in the log), sets agemin_obs and agemax_obs from the
// usable live ages, prints "Total number of individuals= ..." and releases
// the birth and death dates. The checks recode as missing (status -1) a
// live status without its interview date, a status 9 of a live state, and a
// death whose date the earlier recoding let through (at wave 1, or a known
// month with an unknown year); the age is then 1. An individual whose birth
// month (99) or year (9999) is unknown is skipped with a counted warning:
// every status of the waves (other than one above every state) becomes -1.
// Fails (exit prompt, message on the console and in the log) when firstpass
// and lastpass are not within 1 <= firstpass <= lastpass <= maxwav, at the
// first live observation whose age is below 0 (a birth after the interview)
// or above 150 years, at the first death above 150 years ("<datafile>:<line>:
// expected ..., found ..."), at the
// first status above nlstate + ndeath, and when no usable live observation
// is left (the age range would be undefined).
Status compute_ages_and_check(const Settings& set, Survey* data, Sink& out);

// How far (years) an age of the tables may lie outside the ages of the
// interviews before it is said: beyond, the tables are the model's
// extrapolation, not the data's.
inline constexpr double kTableAgeMargin = 10;

// Warns, on the console and in the log, for each pair agemin/agemax (the
// stable prevalence) and bage/fage (the expectancies) of which an age lies
// more than kTableAgeMargin years below the youngest or above the oldest
// age at a live interview (survey.agemin_obs, agemax_obs). Returns the
// number of warnings.
int warn_table_ages_outside_data(const Settings& set, const Survey& survey, Sink& out);

}  // namespace movra

#endif  // MOVRA_DATA_AGES_H_
