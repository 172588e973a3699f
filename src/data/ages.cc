#include "data/ages.h"

#include <string>

namespace movra {
namespace {

// Dates are whole numbers; the comparisons with 99 and 9999 use them
// truncated toward zero.
int trunc_int(double x) { return static_cast<int>(x); }

// The oldest age at interview or at death taken as a person's (years).
constexpr double kMaxAgeAtInterview = 150;

}  // namespace

void recode_unknown_dates(const Settings& set, Survey* data, Sink& out) {
  Survey& d = *data;
  const int nlstate = set.nlstate, nstates = set.nlstate + set.ndeath;
  for (int i = 1; i <= d.imx; ++i) {
    for (int w = 2; w <= set.maxwav; ++w) {
      if (trunc_int(d.mint[w][i]) == 99 && d.s[w][i] <= nlstate) {
        d.anint[w][i] = 9999;
        d.s[w][i] = -1;
      }
      const int mdc = trunc_int(d.death_month[i]), ydc = trunc_int(d.death_year[i]);
      // A status above every state is not a death: the checks report it.
      const bool death = d.s[w][i] > nlstate && d.s[w][i] <= nstates;
      if (mdc == 99 && ydc == 9999 && death) {
        ++d.nberr;
        out.alert_and_log(
            "Error! Date of death (month %2d and year %4d) of individual %ld on line %d was "
            "unknown, you must set an arbitrary year of death or he/she is skipped and results "
            "are biased\n",
            mdc, ydc, d.num[i], i);
        d.s[w][i] = -1;
      }
      if (mdc == 99 && ydc != 9999 && death) {
        ++d.nberr;
        out.alert(
            "Error! Month of death of individual %ld on line %d was unknown %2d, you should set it "
            "otherwise the information on the death is skipped and results are biased.\n",
            d.num[i], i, mdc);
        out.log.pf(
            "Error! Month of death of individual %ld on line %d was unknown %f, you should set "
            "it otherwise the information on the death is skipped and results are biased.\n",
            d.num[i], i, d.death_month[i]);
        d.s[w][i] = -1;
      }
    }
  }
}

Status compute_ages_and_check(const Settings& set, Survey* data, Sink& out) {
  Survey& d = *data;
  const int nlstate = set.nlstate, nstates = set.nlstate + set.ndeath;
  if (set.firstpass < 1 || set.lastpass > set.maxwav || set.firstpass > set.lastpass) {
    out.alert_and_log(
        "Error: firstpass=%d and lastpass=%d are not waves of the data: they must satisfy 1 <= "
        "firstpass <= lastpass <= maxwav=%d\n",
        set.firstpass, set.lastpass, set.maxwav);
    return Status::exit_prompt();
  }

  if (set.use_weights != 1) d.weight.fill(1.0);
  d.agev = nr::matrix(1, set.maxwav, 1, d.imx);
  d.agev.fill(0.0);

  // Ages within firstpass..lastpass.
  for (int i = 1; i <= d.imx; ++i) {
    const int mbirth = trunc_int(d.birth_month[i]), ybirth = trunc_int(d.birth_year[i]);
    if (mbirth == 99 || ybirth == 9999) {
      // Without a birth date no age can be given: month 99 and year 9999
      // would enter the ages as dates thousands of years off.
      ++d.nbwarn;
      out.alert_and_log(
          "Warning! Date of birth (month %2d and year %4d) of individual %ld on line %d is "
          "unknown: the individual is skipped\n",
          mbirth, ybirth, d.num[i], i);
      for (int w = set.firstpass; w <= set.lastpass; ++w) {
        d.agev[w][i] = 1;
        if (d.s[w][i] <= nstates) d.s[w][i] = -1;
      }
      continue;
    }
    d.agedc[i] =
        (d.death_month[i] / 12.0 + d.death_year[i]) - (d.birth_month[i] / 12.0 + d.birth_year[i]);
    const int mdc = trunc_int(d.death_month[i]), ydc = trunc_int(d.death_year[i]);
    for (int w = set.firstpass; w <= set.lastpass; ++w) {
      const int x = d.s[w][i];
      // The tests in their legacy order: a missing status (0 or less) and one
      // above every state are kept alike in two branches.
      if (x <= 0) {  // NOLINT(bugprone-branch-clone)
        d.agev[w][i] = 1;
      } else if (x <= nlstate && x == 9) {
        d.agev[w][i] = 1;
        d.s[w][i] = -1;
      } else if (x <= nlstate) {
        if (trunc_int(d.mint[w][i]) == 99 || trunc_int(d.anint[w][i]) == 9999) {
          // A live status without its interview date has no age: it is
          // dropped rather than kept at a placeholder age.
          ++d.nbwarn;
          out.alert_and_log(
              "Warning! Date of interview (month %2d and year %4d) at wave %d of individual %ld on "
              "line %d is unknown: the observation is skipped\n",
              trunc_int(d.mint[w][i]), trunc_int(d.anint[w][i]), w, d.num[i], i);
          d.agev[w][i] = 1;
          d.s[w][i] = -1;
          continue;
        }
        const double age = (d.mint[w][i] / 12.0 + 1.0 / 24.0 + d.anint[w][i]) -
                           (d.birth_month[i] / 12.0 + 1.0 / 24.0 + d.birth_year[i]);
        if (age < 0 || age > kMaxAgeAtInterview) {
          ++d.nberr;
          out.alert_and_log(
              "%s:%d: expected an interview at an age of 0 to %.0f years, found birth %02d/%d "
              "and interview %02d/%d at wave %d (age %.2f) for individual %ld\n",
              set.datafile.c_str(), i, kMaxAgeAtInterview, mbirth, ybirth, trunc_int(d.mint[w][i]),
              trunc_int(d.anint[w][i]), w, age, d.num[i]);
          return Status::exit_prompt();
        }
        // Seen alive after the recorded death: one of the two dates is wrong,
        // and the death would be fitted as a transition back in time. Dates
        // are compared to the month (a death in the month of an interview
        // may follow it). A death before the birth has its own warning below.
        if (mdc != 99 && ydc != 9999 && d.agedc[i] > 0 &&
            trunc_int(d.anint[w][i]) * 12 + trunc_int(d.mint[w][i]) > ydc * 12 + mdc) {
          ++d.nberr;
          out.alert_and_log(
              "%s:%d: expected a death after every interview at which individual %ld was seen "
              "alive, found death %02d/%d before the interview %02d/%d at wave %d (status %d)\n",
              set.datafile.c_str(), i, d.num[i], mdc, ydc, trunc_int(d.mint[w][i]),
              trunc_int(d.anint[w][i]), w, x);
          return Status::exit_prompt();
        }
        d.agev[w][i] = age;
        if (age < d.agemin_obs) d.agemin_obs = age;
        if (age > d.agemax_obs) d.agemax_obs = age;
      } else if (d.agedc[i] > 0 && mdc != 99 && ydc != 9999) {
        if (d.agedc[i] > kMaxAgeAtInterview) {
          ++d.nberr;
          out.alert_and_log(
              "%s:%d: expected a death at an age of 0 to %.0f years, found birth %02d/%d and "
              "death %02d/%d (age %.2f) for individual %ld\n",
              set.datafile.c_str(), i, kMaxAgeAtInterview, mbirth, ybirth, mdc, ydc, d.agedc[i],
              d.num[i]);
          return Status::exit_prompt();
        }
        d.agev[w][i] = d.agedc[i];
      } else if (d.agedc[i] <= 0 && ydc != 9999) {
        ++d.nbwarn;
        out.alert_and_log("Warning negative age at death: %ld line:%d\n", d.num[i], i);
        d.agev[w][i] = -1;
      } else if (x > nstates) {
        d.agev[w][i] = 1;  // not a state at all: the status check below stops the run
      } else {
        // A death whose month or year is unknown and that the checks above
        // did not catch (at wave 1, or a known month with an unknown year):
        // no age at death can be given, so the death is dropped.
        ++d.nbwarn;
        out.alert_and_log(
            "Warning! Date of death (month %2d and year %4d) of individual %ld on line %d is "
            "unknown: the death at wave %d is skipped\n",
            mdc, ydc, d.num[i], i, w);
        d.agev[w][i] = 1;
        d.s[w][i] = -1;
      }
    }
  }

  for (int i = 1; i <= d.imx; ++i)
    for (int w = set.firstpass; w <= set.lastpass; ++w)
      if (d.s[w][i] > nstates) {
        ++d.nberr;
        out.alert_and_log(
            "Error: on wave %d of individual %d status %d > (nlstate+ndeath)=(%d+%d)=%d\n", w, i,
            d.s[w][i], set.nlstate, set.ndeath, nstates);
        return Status::exit_prompt();
      }

  if (d.agemin_obs > d.agemax_obs) {
    out.alert_and_log(
        "Error: %s has no usable live observation (a live status with a known interview date) "
        "between waves %d and %d, so no age range can be found\n",
        set.datafile.c_str(), set.firstpass, set.lastpass);
    return Status::exit_prompt();
  }

  out.progress_and_log("Total number of individuals= %d, Agemin = %.2f, Agemax= %.2f\n\n", d.imx,
                       d.agemin_obs, d.agemax_obs);

  d.birth_month = nr::Vector();
  d.birth_year = nr::Vector();
  d.death_month = nr::Vector();
  d.death_year = nr::Vector();
  return Status::ok();
}

int warn_table_ages_outside_data(const Settings& set, const Survey& survey, Sink& out) {
  struct Pair {
    const char* lo_key;
    double lo;
    const char* hi_key;
    double hi;
    const char* what;
  };
  const Pair pairs[] = {
      {"agemin", set.agemin, "agemax", set.agemax, "the stable prevalence"},
      {"bage", set.bage, "fage", set.fage, "the expectancies"},
  };
  int warned = 0;
  for (const Pair& p : pairs) {
    if (p.lo >= survey.agemin_obs - kTableAgeMargin && p.hi <= survey.agemax_obs + kTableAgeMargin)
      continue;
    ++warned;
    out.alert_and_log(
        "Warning: %s=%g %s=%g, the ages of %s, reach more than %.0f years beyond the ages of the "
        "interviews (%.2f to %.2f): the tables there extrapolate the model\n",
        p.lo_key, p.lo, p.hi_key, p.hi, p.what, kTableAgeMargin, survey.agemin_obs,
        survey.agemax_obs);
  }
  return warned;
}

}  // namespace movra
