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
// Tables are [1..lastpass-firstpass+1][1..imx]; wav is [1..imx].
#ifndef MOVRA_DATA_WAVE_INTERVALS_H_
#define MOVRA_DATA_WAVE_INTERVALS_H_

#include "config/settings.h"
#include "data/survey.h"
#include "numeric/status.h"
#include "numeric/textio.h"

namespace movra {

// Age at death from which the year of death is taken as unknown.
inline constexpr double kUnknownDeathAge = 260;

// Allocates and fills wav, mw, dh and bh of `data` from s, agev, agedc and
// num; sets jmin, jmax, jmean and ndelays and prints the delay summary on the
// console and in `log`. Negative delays are reported and counted in nberr,
// individuals without a usable wave and deaths with an age at death of
// kUnknownDeathAge or more (treated as missing) in nbwarn. Never stops the
// run.
Status concatwav(const Settings& set, Survey* data, File& log);

}  // namespace movra

#endif  // MOVRA_DATA_WAVE_INTERVALS_H_
