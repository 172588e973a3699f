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

}  // namespace

Status concatwav(const Settings& set, Survey* data, File& log) {
  Survey& d = *data;
  const int nlstate = set.nlstate, stepm = set.stepm;
  const int nwaves = set.lastpass - set.firstpass + 1;
  d.wav = nr::ivector(1, d.imx);
  d.mw = nr::imatrix(1, nwaves, 1, d.imx);
  d.dh = nr::imatrix(1, nwaves, 1, d.imx);
  d.bh = nr::imatrix(1, nwaves, 1, d.imx);
  d.wav.fill(0);
  d.mw.fill(0);
  d.dh.fill(0);
  d.bh.fill(0);

  // Usable waves.
  bool warned_none = false;
  for (int i = 1; i <= d.imx; ++i) {
    int mi = 0;
    for (int m = set.firstpass; m <= set.lastpass; ++m) {
      const int x = d.s[m][i];
      if (x > nlstate) {
        if (d.agedc[i] >= kUnknownDeathAge) {
          // The year of death is missing: the delay to the death cannot be
          // computed, so the death is treated as a missing observation.
          ++d.nbwarn;
          const char* fmt =
              "Warning! Age at death %.1f of individual %ld at line %d is %g or more (unknown year "
              "of death): the death at wave %d is treated as missing\n";
          con(fmt, d.agedc[i], d.num[i], i, kUnknownDeathAge, m);
          log.pf(fmt, d.agedc[i], d.num[i], i, kUnknownDeathAge, m);
          d.s[m][i] = -1;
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
        con("Warning! None valid information for:%ld line=%d (skipped) and may be others, see log "
            "file\n",
            d.num[i], i);
        warned_none = true;
      }
      log.pf("Warning! None valid information for:%ld line=%d (skipped)\n", d.num[i], i);
    }
  }

  // Intervals and delay statistics.
  int jmin = 100000, jmax = -1, count = 0;
  double sum = 0;
  auto count_delay = [&](int dl) {
    ++count;
    if (dl >= jmax) jmax = dl;
    if (dl <= jmin) jmin = dl;
    sum += dl;
  };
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
        if (dl == 0) dl = 1;  // a death observed at the next wave follows the interview
        if (dl < 0) {
          ++d.nberr;
          const char* fmt1 =
              "Error! Negative delay (%d to death) between waves %d and %d of individual %ld at "
              "line %d who is aged %.1f with statuses from %d to %d\n ";
          const char* fmt2 =
              "   We assumed that the date of interview was correct (and not the date of death) "
              "and postponed the death %d month(s) (one stepm) after the interview.\n  You MUST "
              "fix the contradiction between dates.\n";
          con(fmt1, dl, a, b, d.num[i], i, d.agev[a][i], d.s[a][i], d.s[b][i]);
          log.pf(fmt1, dl, a, b, d.num[i], i, d.agev[a][i], d.s[a][i], d.s[b][i]);
          dl = 1;
          con(fmt2, stepm);
          log.pf(fmt2, stepm);
        }
        count_delay(dl);
      } else {
        dl = delay_months(d.agev[b][i], d.agev[a][i]);
        count_delay(dl);
        if (dl < 0) {
          ++d.nberr;
          const char* fmt =
              "Error! Negative delay (%d) between waves %d and %d of individual %ld at line %d who "
              "is aged %.1f with statuses from %d to %d\n ";
          con(fmt, dl, a, b, d.num[i], i, d.agev[a][i], d.s[a][i], d.s[b][i]);
          log.pf(fmt, dl, a, b, d.num[i], i, d.agev[a][i], d.s[a][i], d.s[b][i]);
        }
      }
      const int q = dl / stepm, r = dl - q * stepm;
      int dh, bh;
      if (set.mle <= 1) {
        dh = r == 0 ? q : q + 1;
        bh = r == 0 ? 0 : r - stepm;
      } else {
        if (r > stepm - r) {
          dh = q + 1;
          bh = r - stepm;
        } else {
          dh = q;
          bh = r;
        }
        if (dh == 0) {
          dh = 1;
          bh = r - stepm;
        }
      }
      d.dh[mi][i] = dh;
      d.bh[mi][i] = bh;
    }
  }

  d.ndelays = count;
  if (count > 0) {
    d.jmin = jmin;
    d.jmax = jmax;
    d.jmean = sum / count;
  } else {
    // No interval: the statistics are undefined and are given as 0.
    d.jmin = d.jmax = 0;
    d.jmean = 0;
    const char* fmt =
        "Warning! No interval between two usable waves was found: the delays below are set to 0\n";
    con("%s", fmt);
    log.pf("%s", fmt);
  }
  con("Delay (in months) between two waves Min=%d Max=%d Mean=%f\n\n ", d.jmin, d.jmax, d.jmean);
  log.pf("Delay (in months) between two waves Min=%d Max=%d Mean=%f\n\n ", d.jmin, d.jmax, d.jmean);
  return Status::ok();
}

}  // namespace movra
