#include "data/wave_intervals.h"

#include <algorithm>
#include <cmath>

namespace movra {
namespace {

// Delay in months between two ages in years, rounded half up. Absurd dates
// (years of many digits) are held within the int range.
int delay_months(double to, double from) {
  const double d = std::floor(12.0 * to - 12.0 * from + 0.5);
  return static_cast<int>(std::clamp(d, -1e9, 1e9));
}

// The wave of individual i's first death within firstpass..lastpass, or 0.
int first_death_wave(const Settings& set, const Survey& d, int i) {
  for (int m = set.firstpass; m <= set.lastpass; ++m)
    if (d.s[m][i] > set.nlstate) return m;
  return 0;
}

// Fills wav and mw: the waves with a status > 0, up to and including the
// first death. A death without its year is left out and ends the record.
void find_usable_waves(const Settings& set, Survey& d, Sink& out) {
  bool warned_none = false;
  for (int i = 1; i <= d.imx; ++i) {
    int mi = 0;
    for (int m = set.firstpass; m <= set.lastpass; ++m) {
      const int x = d.s[m][i];
      if (x > set.nlstate) {
        if (d.agedc[i] >= kUnknownDeathAge) {
          // The year of death is missing: the delay to the death cannot be
          // computed, so the death is treated as a missing observation.
          ++d.nbwarn;
          out.alert_and_log(
              "Warning! Age at death %.1f of individual %ld at line %d is %g or more (unknown year "
              "of death): the death at wave %d is treated as missing\n",
              d.agedc[i], d.num[i], i, kUnknownDeathAge, m);
        } else {
          d.mw[++mi][i] = m;
        }
        break;
      }
      if (x > 0) d.mw[++mi][i] = m;
    }
    d.wav[i] = mi;
    if (mi == 0) {
      ++d.nbwarn;
      if (!warned_none) {
        out.alert(
            "Warning! None valid information for:%ld line=%d (skipped) and may be others, see log "
            "file\n",
            d.num[i], i);
        warned_none = true;
      }
      out.log.pf("Warning! None valid information for:%ld line=%d (skipped)\n", d.num[i], i);
    }
  }
}

// Fills dh and bh for every interval between consecutive usable waves and
// returns the delays counted in the summary, in the order met. A negative
// delay is reported and counted in nberr; one to a death becomes one month,
// and the number of those 0 months long is given in one warning line.
std::vector<int> fill_interval_steps(const Settings& set, Survey& d, Sink& out) {
  const int nlstate = set.nlstate, stepm = set.stepm;
  std::vector<int> delays;
  int zero_to_death = 0;  // intervals to a death that rounding makes 0 months long
  for (int i = 1; i <= d.imx; ++i) {
    for (int mi = 1; mi < d.wav[i]; ++mi) {
      const int a = d.mw[mi][i], b = d.mw[mi + 1][i];
      if (stepm <= 0) {
        d.dh[mi][i] = 1;
        d.bh[mi][i] = 0;
        continue;
      }
      int dl;
      if (d.s[b][i] > nlstate) {
        dl = delay_months(d.agedc[i], d.agev[a][i]);
        if (dl == 0) {  // a death observed at the next wave follows the interview
          dl = 1;
          ++zero_to_death;
        }
        if (dl < 0) {
          ++d.nberr;
          out.alert_and_log(
              "Error! Negative delay (%d to death) between waves %d and %d of individual %ld at "
              "line %d who is aged %.1f with statuses from %d to %d\n ",
              dl, a, b, d.num[i], i, d.agev[a][i], d.s[a][i], d.s[b][i]);
          dl = 1;
          out.alert_and_log(
              "   We assumed that the date of interview was correct (and not the date of death) "
              "and postponed the death %d month(s) (one stepm) after the interview.\n  You MUST "
              "fix the contradiction between dates.\n",
              stepm);
        }
        delays.push_back(dl);
      } else {
        dl = delay_months(d.agev[b][i], d.agev[a][i]);
        delays.push_back(dl);
        if (dl < 0) {
          ++d.nberr;
          out.alert_and_log(
              "Error! Negative delay (%d) between waves %d and %d of individual %ld at line %d who "
              "is aged %.1f with statuses from %d to %d\n ",
              dl, a, b, d.num[i], i, d.agev[a][i], d.s[a][i], d.s[b][i]);
        }
      }
      const DelaySteps steps = split_delay(dl, stepm, set.mle);
      d.dh[mi][i] = steps.dh;
      d.bh[mi][i] = steps.bh;
    }
  }
  if (zero_to_death > 0)
    out.alert_and_log(
        "Warning: %d interval(s) from an interview to a death are 0 months long once the dates "
        "are rounded to the month; each is counted as 1 month, one step of the model.\n",
        zero_to_death);
  return delays;
}

}  // namespace

DelaySteps split_delay(int delay, int stepm, int mle) {
  const int q = delay / stepm, r = delay - q * stepm;
  if (mle <= 1) return r == 0 ? DelaySteps{q, 0} : DelaySteps{q + 1, r - stepm};
  DelaySteps s = r > stepm - r ? DelaySteps{q + 1, r - stepm} : DelaySteps{q, r};
  if (s.dh == 0) s = {1, r - stepm};
  return s;
}

DelaySummary summarise_delays(const std::vector<int>& delays) {
  DelaySummary sum;
  if (delays.empty()) return sum;
  int jmin = 100000, jmax = -1;
  double total = 0;
  for (const int dl : delays) {
    jmax = std::max(jmax, dl);
    jmin = std::min(jmin, dl);
    total += dl;
  }
  sum.jmin = jmin;
  sum.jmax = jmax;
  sum.ndelays = static_cast<int>(delays.size());
  sum.jmean = total / sum.ndelays;
  return sum;
}

Status concatwav(const Settings& set, Survey* data, Sink& out) {
  Survey& d = *data;
  const int nwaves = set.lastpass - set.firstpass + 1;
  d.wav = nr::ivector(1, d.imx);
  d.mw = nr::imatrix(1, nwaves, 1, d.imx);
  d.dh = nr::imatrix(1, nwaves, 1, d.imx);
  d.bh = nr::imatrix(1, nwaves, 1, d.imx);
  d.wav.fill(0);
  d.mw.fill(0);
  d.dh.fill(0);
  d.bh.fill(0);

  find_usable_waves(set, d, out);
  const DelaySummary sum = summarise_delays(fill_interval_steps(set, d, out));
  d.ndelays = sum.ndelays;
  d.jmin = sum.jmin;
  d.jmax = sum.jmax;
  d.jmean = sum.jmean;
  if (sum.ndelays == 0) {
    // No interval: the statistics are undefined and are given as 0.
    out.alert_and_log(
        "Warning! No interval between two usable waves was found: the delays below are set to "
        "0\n");
  }
  out.progress_and_log("Delay (in months) between two waves Min=%d Max=%d Mean=%f\n\n ", d.jmin,
                       d.jmax, d.jmean);
  return Status::ok();
}

void recode_deaths_without_year(const Settings& set, Survey* data) {
  Survey& d = *data;
  for (int i = 1; i <= d.imx; ++i) {
    const int m = first_death_wave(set, d, i);
    if (m != 0 && d.agedc[i] >= kUnknownDeathAge) d.s[m][i] = -1;
  }
}

}  // namespace movra
