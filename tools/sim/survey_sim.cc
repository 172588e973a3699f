/*
 * Simulates a survey in two stages. build_setup turns the monthly transition parameters into
 * cumulative probability tables, indexed by covariate combination and age in months; write_survey
 * then has simulate_individual walk each person through those tables and format_record print the
 * result, while it gathers the summary. build_setup must succeed first, and both stages must
 * number combinations and ages alike, or a person would be moved by another's row. States
 * 1..nlstate are live and those above, up to ns, are causes of death, which have no row because
 * nobody leaves them.
 */
#include "sim/survey_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/parameters.h"
#include "sim/rng.h"

namespace movra::sim {

namespace {

// Rounds to 4 decimals, so the built-in values print as short decimals.
double round4(double x) { return std::round(x * 1e4) / 1e4; }

}  // namespace

std::vector<double> default_truth(const ModelTerms& model, int nlstate, int ndeath) {
  const int ns = nlstate + ndeath;
  const int nc = model.ncovmodel();
  std::vector<double> p(static_cast<std::size_t>(nlstate * (ns - 1) * nc), 0.0);
  for (int i = 1; i <= nlstate; ++i) {
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      // Monthly logit at age 70 and its slope per year of age; `sign` is the
      // direction of the covariate effects (risk factors worsen health).
      double logit70, slope, sign;
      if (j > nlstate) {  // death, cause j - nlstate
        logit70 = -6.4 + 1.0 * (i - 1) - 0.7 * (j - nlstate - 1);
        slope = 0.09 - 0.01 * (i - 1);
        sign = 0.75;
      } else if (j > i) {  // onset or worsening
        logit70 = -6.0 - 1.5 * (j - i - 1);
        slope = 0.10;
        sign = 1.0;
      } else {  // recovery
        logit70 = -4.3 - 1.5 * (i - j - 1);
        slope = -0.03;
        sign = -0.75;
      }
      const int k0 = param_index(i, j, 1, ns, nc) - 1;
      // Moves the reference from age 70 to age 0: death from state 1 has logit -6.4 and slope
      // 0.09, so the intercept is -6.4 - 6.3 = -12.7.
      p[k0] = round4(logit70 - 70.0 * slope);
      p[k0 + 1] = slope;
      for (std::size_t t = 0; t < model.terms.size(); ++t) {
        double effect = 0.4;                                                     // a covariate
        if (model.terms[t].kind == Term::Kind::kAgeInteraction) effect = 0.005;  // per year
        if (model.terms[t].kind == Term::Kind::kProduct) effect = 0.2;
        // The levels of a factor apart: 0.3 per level above the reference.
        if (model.terms[t].level > 0 && model.terms[t].kind == Term::Kind::kCovariate)
          effect = 0.3 * model.terms[t].level;
        // Terms follow the constant and the age slope. Level 2 of a factor has effect 0.6, which
        // becomes 0.45 on death, 0.6 on worsening and -0.45 on recovery.
        p[k0 + 2 + t] = round4(sign * effect);
      }
    }
  }
  return p;
}

std::string model_text(const SimOptions& opt) {
  if (!opt.model.empty()) return opt.model;
  std::string text = ".";
  for (int c = 1; c <= opt.ncov; ++c) text = (c == 1 ? "" : text + "+") + "V" + std::to_string(c);
  return text;
}

int covariate_levels(const SimOptions& opt, int c) {
  return c == opt.factor ? static_cast<int>(opt.factor_share.size()) : 2;
}

bool sim_model(const SimOptions& opt, ModelTerms* model, std::string* err) {
  if (!parse_model(model_text(opt), opt.ncov, model, err)) return false;
  return opt.factor == 0 ||
         expand_factor(opt.factor, static_cast<int>(opt.factor_share.size()), model, err);
}

bool build_setup(const SimOptions& opt, const std::vector<double>& truth, SimSetup* setup,
                 std::string* err) {
  SimSetup& s = *setup;
  s.opt = opt;
  if (!sim_model(opt, &s.model, err)) return false;
  s.dims.nlstate = opt.nlstate;
  s.dims.ndeath = opt.ndeath;
  s.dims.ncovmodel = s.model.ncovmodel();
  s.dims.stepm = 1;
  s.truth = truth.empty() ? default_truth(s.model, opt.nlstate, opt.ndeath) : truth;
  if (static_cast<int>(s.truth.size()) != s.dims.npar()) {
    *err = "expected " + std::to_string(s.dims.npar()) + " true parameters, found " +
           std::to_string(s.truth.size());
    return false;
  }
  s.ncombo = 1;
  for (int c = 1; c <= opt.ncov; ++c) s.ncombo *= covariate_levels(opt, c);

  const int nl = opt.nlstate, ns = s.dims.nstates(), nc = s.dims.ncovmodel;
  const int entry_lo = 12 * opt.age_min, entry_hi = 12 * opt.age_max;
  s.month_lo = std::max(0, entry_lo - 120);  // the burn-in starts ten years earlier
  // Oldest age an interview can reach: entry at entry_hi, with the first interview in its earliest
  // month and the last one in its latest. The defaults give 1140 + 3 * 24 + 4 = 1216.
  s.month_hi = entry_hi + (opt.waves - 1) * opt.interval + 2 * opt.jitter;
  const int nmonths = s.month_hi - s.month_lo + 1;
  const int nentry = entry_hi - entry_lo + 1;
  s.step_cum.assign(static_cast<std::size_t>(s.ncombo) * nmonths * nl * ns, 0.0);
  s.entry_cum.assign(static_cast<std::size_t>(s.ncombo) * nentry * nl, 0.0);

  Workspace work = make_workspace(s.dims);
  std::vector<double> x(static_cast<std::size_t>(nc));
  std::vector<double> dist(static_cast<std::size_t>(ns)), next(static_cast<std::size_t>(ns));
  // Codes sit at cov[1..3], so ncov must not exceed 3.
  int cov[4] = {0, 0, 0, 0};
  for (int h = 0; h < s.ncombo; ++h) {
    for (int c = 1, rest = h; c <= opt.ncov; ++c) {
      // Reads h as a mixed-radix number with covariate 1 as the fastest digit, the inverse of the
      // sum in simulate_individual. With V1 binary and V2 of 3 levels, h=5 gives V1=1 and V2=2,
      // and back 1 + 2 * 2 = 5.
      cov[c] = rest % covariate_levels(opt, c);
      rest /= covariate_levels(opt, c);
    }
    for (int a = s.month_lo; a <= s.month_hi; ++a) {
      regressors(s.model, cov, a / 12.0, x.data());
      for (int c = 1; c <= nc; ++c) work.modelcov[c] = x[c - 1];
      const nr::Matrix& pm = pmij(work.pmmij, work.modelcov, s.dims, s.truth.data());
      double* cum = &s.step_cum[s.step_offset(h, a)];
      for (int i = 1; i <= nl; ++i) {
        double acc = 0.0;
        for (int j = 1; j <= ns; ++j) {
          const double pij = pm[i][j];
          if (!std::isfinite(pij) || pij < 0.0) {
            *err = "the true parameters give P(" + std::to_string(i) + "->" + std::to_string(j) +
                   ") = " + std::to_string(pij) + " at age " + std::to_string(a / 12.0) +
                   ": not a probability";
            return false;
          }
          acc += pij;
          // Running sums let one uniform draw pick the next state: 0.90, 0.07, 0.03 are stored as
          // 0.90, 0.97, 1.00.
          cum[(i - 1) * ns + (j - 1)] = acc;
        }
      }
    }
    // Entry distribution: propagate dist = e_1 one month at a time from
    // month_lo; at each entry age store the live part, normalised.
    std::fill(dist.begin(), dist.end(), 0.0);
    dist[0] = 1.0;
    for (int a = s.month_lo; a <= entry_hi; ++a) {
      // Stored before the step below, so the row for age a reflects the moves made up to a and not
      // the one that leaves it.
      if (a >= entry_lo) {
        double alive = 0.0;
        for (int i = 0; i < nl; ++i) alive += dist[i];
        double* ec = &s.entry_cum[s.entry_offset(h, a)];
        double acc = 0.0;
        for (int i = 0; i < nl; ++i) {
          // Divides by the living because everybody is alive at the first interview: 0.6 and 0.2
          // with 0.2 dead become 0.75 and 1. If nobody is left alive, the division is avoided and
          // state 1 gets all the weight.
          acc += alive > 0.0 ? dist[i] / alive : (i == 0 ? 1.0 : 0.0);
          ec[i] = acc;
        }
      }
      const double* cum = &s.step_cum[s.step_offset(h, a)];
      std::fill(next.begin(), next.end(), 0.0);
      // The dead stay dead: their mass is carried over whole. The loop below moves the live
      // states, subtracting neighbouring sums to get each probability back, as 0.97 - 0.90 = 0.07.
      for (int j = nl; j < ns; ++j) next[j] = dist[j];
      for (int i = 0; i < nl; ++i)
        for (int j = 0; j < ns; ++j)
          next[j] += dist[i] * (cum[i * ns + j] - (j > 0 ? cum[i * ns + j - 1] : 0.0));
      dist.swap(next);
    }
  }
  return true;
}

void simulate_individual(const SimSetup& setup, long id, Record* rec) {
  const SimOptions& o = setup.opt;
  const int nl = o.nlstate, ns = setup.dims.nstates();
  // The caller may reuse rec: the vectors are resized when the number of waves differs, and every
  // entry from 1 on is set again below.
  if (static_cast<int>(rec->month.size()) != o.waves + 1) {
    rec->month.assign(o.waves + 1, -1);
    rec->status.assign(o.waves + 1, -1);
  }
  Rng rng(o.seed, static_cast<std::uint64_t>(id));
  rec->id = id;

  // The draws, always in this order: covariates, weight, interview months,
  // entry age, entry state, then per wave the months of the chain and the
  // missed-interview draw.
  int h = 0;
  for (int c = 1, stride = 1; c <= o.ncov; ++c) {
    if (c == o.factor) {
      double cum[8];
      double acc = 0.0;
      const int levels = covariate_levels(o, c);
      // cum has room for 8 levels. Should the sum round below 1, categorical falls back on the
      // last level.
      for (int l = 0; l < levels; ++l) cum[l] = acc += o.factor_share[static_cast<std::size_t>(l)];
      rec->cov[c] = categorical(cum, levels, rng.uniform());
    } else {
      rec->cov[c] = rng.uniform() < o.share[c - 1] ? 1 : 0;
    }
    h += rec->cov[c] * stride;
    stride *= covariate_levels(o, c);
  }
  // No draw is spent when weights are off, so turning them on changes what is drawn after this
  // point for the same seed.
  rec->weight = o.max_weight > 0 ? static_cast<int>(rng.between(1, o.max_weight)) : 1;
  const int start = 12 * o.start_year + (o.start_month - 1);
  rec->month[1] = start + static_cast<int>(rng.between(0, 2 * o.jitter));
  // Later waves are centred on start + jitter plus the intervals, like the first. With the
  // defaults wave 1 lies in 23880..23884 and wave 2 in 23904..23908. The months increase as long
  // as interval exceeds 2 * jitter.
  for (int w = 2; w <= o.waves; ++w)
    rec->month[w] = start + o.jitter + (w - 1) * o.interval +
                    static_cast<int>(rng.between(-o.jitter, o.jitter));
  int age = static_cast<int>(rng.between(12L * o.age_min, 12L * o.age_max));
  rec->birth = rec->month[1] - age;
  rec->death = -1;

  const double* ec = &setup.entry_cum[setup.entry_offset(h, age)];
  int state = 1 + categorical(ec, nl, rng.uniform());
  rec->status[1] = state;

  const double* table = &setup.step_cum[setup.step_offset(h, setup.month_lo)];
  int t = rec->month[1];
  for (int w = 2; w <= o.waves; ++w) {
    if (rec->death >= 0) {  // nothing is observed after the wave that records the death
      rec->month[w] = -1;
      rec->status[w] = -1;
      continue;
    }
    // t and age advance together, so age stays t - birth; each step uses the row of the age at its
    // start.
    for (; t < rec->month[w]; ++t, ++age) {
      const double* cum = table + ((age - setup.month_lo) * nl + (state - 1)) * ns;
      const int next = 1 + categorical(cum, ns, rng.uniform());
      if (next > nl) {
        // The death belongs to the end of the step, so it lies no later than this wave's month.
        rec->death = t + 1;
        state = next;
        t = rec->month[w];
        break;
      }
      state = next;
    }
    // Drawn even when missing is 0, so for a given seed a change of the share alters which
    // interviews are missed but not the course of states.
    const bool missed = rng.uniform() < o.missing;
    // A death is recorded whatever the interview; a live state only when
    // the interview was not missed.
    if (rec->death < 0 && missed) {
      // Erased after the walk above, which needs the planned month as its end; t and state carry
      // on to the next wave.
      rec->month[w] = -1;
      rec->status[w] = -1;
    } else {
      rec->status[w] = state;
    }
  }
}

namespace {

// Appends the decimal digits of x >= 0.
inline char* put_uint(char* p, unsigned long x) {
  char tmp[24];
  int n = 0;
  // A do-while, so that 0 still yields one digit; the digits come out lowest first and are
  // reversed below.
  do {
    tmp[n++] = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x != 0);
  while (n > 0) *p++ = tmp[--n];
  return p;
}

// Appends " mm/yyyy" for month index t, or " 99/9999" when t < 0.
inline char* put_date(char* p, int t) {
  *p++ = ' ';
  if (t < 0) {
    std::memcpy(p, "99/9999", 7);  // NOLINT(bugprone-not-null-terminated-result): a field
    return p + 7;
  }
  const int month = t % 12 + 1, year = t / 12;
  *p++ = static_cast<char>('0' + month / 10);
  *p++ = static_cast<char>('0' + month % 10);
  *p++ = '/';
  *p++ = static_cast<char>('0' + year / 1000);
  *p++ = static_cast<char>('0' + year / 100 % 10);
  *p++ = static_cast<char>('0' + year / 10 % 10);
  *p++ = static_cast<char>('0' + year % 10);
  return p;
}

}  // namespace

int format_record(const SimSetup& setup, const Record& rec, char* buf) {
  char* p = put_uint(buf, static_cast<unsigned long>(rec.id));
  for (int c = 1; c <= setup.opt.ncov; ++c) {
    *p++ = ' ';
    *p++ = static_cast<char>('0' + rec.cov[c]);
  }
  *p++ = ' ';
  p = put_uint(p, static_cast<unsigned long>(rec.weight));
  p = put_date(p, rec.birth);
  p = put_date(p, rec.death);
  for (int w = 1; w <= setup.opt.waves; ++w) {
    p = put_date(p, rec.month[w]);
    *p++ = ' ';
    if (rec.status[w] < 0) {
      *p++ = '-';
      p = put_uint(p, static_cast<unsigned long>(-rec.status[w]));
    } else {
      p = put_uint(p, static_cast<unsigned long>(rec.status[w]));
    }
  }
  *p++ = '\n';
  return static_cast<int>(p - buf);
}

bool write_survey(const SimSetup& setup, std::FILE* out, SurveySummary* sum, std::string* err) {
  const SimOptions& o = setup.opt;
  constexpr std::size_t kBlock = 1 << 20;
  // A record is added only while used < kBlock, so the longest line and its newline fit beyond the
  // block.
  std::vector<char> buf(kBlock + static_cast<std::size_t>(max_line_length(o)) + 1);
  std::size_t used = 0;
  Record rec;
  *sum = SurveySummary{};
  sum->first_month = 1 << 30;
  sum->last_month = -1;
  sum->min_age_months = 1 << 30;
  sum->max_age_months = -1;
  for (long id = 1; id <= o.n; ++id) {
    simulate_individual(setup, id, &rec);
    ++sum->individuals;
    if (rec.death >= 0) ++sum->deaths;
    bool dead = false;
    for (int w = 1; w <= o.waves; ++w) {
      if (rec.month[w] < 0) {
        // Waves after a recorded death are blank too, but do not count as missed.
        if (!dead) ++sum->missed;
        continue;
      }
      dead = dead || rec.status[w] > o.nlstate;
      sum->first_month = std::min(sum->first_month, rec.month[w]);
      sum->last_month = std::max(sum->last_month, rec.month[w]);
      // A wave that records a death widens the period above but not the range of ages.
      if (rec.status[w] <= o.nlstate) {
        const int age = rec.month[w] - rec.birth;
        sum->min_age_months = std::min(sum->min_age_months, age);
        sum->max_age_months = std::max(sum->max_age_months, age);
      }
    }
    used += static_cast<std::size_t>(format_record(setup, rec, buf.data() + used));
    if (used >= kBlock) {
      if (std::fwrite(buf.data(), 1, used, out) != used) {
        *err = "write failed";
        return false;
      }
      used = 0;
    }
  }
  if (used > 0 && std::fwrite(buf.data(), 1, used, out) != used) {
    *err = "write failed";
    return false;
  }
  return true;
}

}  // namespace movra::sim
