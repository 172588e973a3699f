// Wave intervals: the usable waves of each individual within
// firstpass..lastpass and, for every pair of consecutive usable waves, the
// delay in months expressed as dh steps of stepm months plus a remainder bh.
//
// A usable wave has a status > 0; a death (status > nlstate) is the last
// usable wave. For an interval from wave a to wave b the delay is
// d = floor(12 * (age at b) - 12 * agev[a] + 0.5) months, the age at b being
// agedc for a death (at least one month after the interview) and agev[b]
// otherwise. With q = d / stepm and r = d - q * stepm (truncating):
//   mle <= 1 (steps rounded up): dh = q, bh = 0 when r = 0, else dh = q + 1,
//            bh = r - stepm (the last step overshoots by -bh months);
//   mle > 1 (rounded to nearest, ties down): dh = q + 1, bh = r - stepm when
//            r > stepm - r, else dh = q, bh = r; a dh of 0 becomes 1 with
//            bh = r - stepm.
// Either way d = dh * stepm + bh.
// Tables are [1..lastpass-firstpass+1][1..imx]; wav is [1..imx].
#ifndef MOVRA_DATA_WAVE_INTERVALS_H_
#define MOVRA_DATA_WAVE_INTERVALS_H_

#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "config/settings.h"
#include "data/survey.h"

namespace movra {

// Age at death from which the year of death is taken as unknown.
inline constexpr double kUnknownDeathAge = 260;

// A delay as whole steps of the model and a remainder in months.
struct DelaySteps {
  int dh = 0;  // steps
  int bh = 0;  // remainder in months, zero or negative when rounded up
};

// Splits a delay of `delay` months into steps of `stepm` months (stepm >= 1)
// as the header comment says: rounded up when mle <= 1, to the nearest step
// (at least one) when mle > 1.
DelaySteps split_delay(int delay, int stepm, int mle);

// The delays between consecutive usable waves, summarised.
struct DelaySummary {
  int jmin = 0, jmax = 0;  // shortest and longest delay in months
  double jmean = 0;        // mean delay in months
  int ndelays = 0;         // number of delays
};

// Summarises `delays`, summed in their order. The extremes start from the
// values of a running search, 100000 for the minimum and -1 for the maximum,
// so that a list of delays all below -1 gives jmax = -1. No delay gives all
// zeros.
DelaySummary summarise_delays(const std::vector<int>& delays);

// Allocates and fills wav, mw, dh and bh of `data` from s, agev, agedc and
// num; sets jmin, jmax, jmean and ndelays and prints the delay summary on the
// console and in the log. Negative delays are reported and counted in nberr,
// individuals without a usable wave in nbwarn. A death at an age of
// kUnknownDeathAge or more (its year is unknown) is not a usable wave and
// ends the record: it is reported and counted in nbwarn, and its status is
// left for recode_deaths_without_year. Writes no status. Never stops the run.
Status concatwav(const Settings& set, Survey* data, Sink& out);

// Recodes as missing (status -1) each death that concatwav left out of the
// usable waves: the first death of a record within firstpass..lastpass whose
// age at death is kUnknownDeathAge or more. Reads agedc; writes s.
void recode_deaths_without_year(const Settings& set, Survey* data);

}  // namespace movra

#endif  // MOVRA_DATA_WAVE_INTERVALS_H_
