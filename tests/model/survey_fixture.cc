/*
 * Turns lists of persons into the one-based arrays of a Survey, from waves given by the caller or
 * drawn month by month with pmij. simulate_survey builds its persons and hands them to
 * make_survey, which allocates and fills the arrays; put_on_grid can then replace the live ages by
 * ages computed from whole-number dates. The simulator reads term tables of the kind make_model
 * fills. Its draws come from one seeded generator, so adding or moving a draw changes all that
 * follow it.
 */
#include "survey_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/textio.h"

namespace movra::fixture {

::testing::AssertionResult same_bits(double a, double b) {
  if (std::memcmp(&a, &b, sizeof a) == 0) return ::testing::AssertionSuccess();
  // Seventeen significant digits tell any two unequal finite doubles apart.
  return ::testing::AssertionFailure() << spf("%.17g != %.17g", a, b);
}

::testing::AssertionResult same_slots(const nr::Vector& a, const nr::Vector& b, int lo, int hi) {
  for (int k = lo; k <= hi; ++k)
    if (std::memcmp(&a[k], &b[k], sizeof(double)) != 0)
      return ::testing::AssertionFailure() << "slot " << k << spf(": %.17g != %.17g", a[k], b[k]);
  // An empty range (lo > hi) also ends here and counts as equal.
  return ::testing::AssertionSuccess();
}

// The half month 1/24 cancels in exact arithmetic but takes part in the rounding, so simplifying
// the expression could change the last bits of the age.
double interview_age(double m, double y, double bm, double by) {
  return (m / 12.0 + 1.0 / 24.0 + y) - (bm / 12.0 + 1.0 / 24.0 + by);
}

// `years` is a divisor and must not be 0; a month_stride of 0 or more keeps birth months in 1..12.
void put_on_grid(Survey& d, int month_stride, int first_year, int years) {
  const int maxw = d.agev.rhi();
  d.mint = nr::matrix(1, maxw, 1, d.imx);
  d.anint = nr::matrix(1, maxw, 1, d.imx);
  d.mint.fill(99);
  d.anint.fill(9999);
  for (int i = 1; i <= d.imx; ++i) {
    const int bm = 1 + (month_stride * i) % 12, by = first_year + i % years;
    for (int w = 1; w <= d.wav[i]; ++w) {
      const int a = d.mw[w][i];
      // Only states 1 and 2 count as live here, whatever the model; skipped waves keep 99 and 9999
      // as their date.
      if (d.s[a][i] < 1 || d.s[a][i] > 2) continue;
      // Months are counted from zero so that % and / split them into month and year. Born in March
      // 1940 and aged 60.5: 23280 + 2 + 726 = 24008, which gives month 9 of 2000.
      const long months = 12L * by + (bm - 1) + std::lround(12 * d.agev[a][i]);
      d.mint[a][i] = static_cast<double>(months % 12 + 1);
      d.anint[a][i] = static_cast<double>(months / 12);
      d.agev[a][i] = interview_age(d.mint[a][i], d.anint[a][i], bm, by);
    }
  }
}

Survey make_survey(const std::vector<Person>& people, int ncovcol) {
  Survey d;
  const int n = static_cast<int>(people.size());
  int maxw = 1;
  for (const Person& p : people) maxw = std::max(maxw, static_cast<int>(p.waves.size()));
  d.imx = n;
  // An empty list still gets one column, while imx stays 0 and the filling loop does not run.
  const int nn = std::max(n, 1);
  d.num = nr::lvector(1, nn);
  d.weight = nr::vector(1, nn);
  d.covar = nr::matrix(0, std::max(ncovcol, 1), 1, nn);
  d.covar.fill(0.0);
  d.s = nr::imatrix(1, maxw + 1, 1, nn);
  d.s.fill(0);
  d.agev = nr::matrix(1, maxw, 1, nn);
  d.agev.fill(0.0);
  d.wav = nr::ivector(1, nn);
  d.mw = nr::imatrix(1, maxw, 1, nn);
  d.dh = nr::imatrix(1, maxw, 1, nn);
  d.bh = nr::imatrix(1, maxw, 1, nn);
  d.mw.fill(0);
  d.dh.fill(0);
  d.bh.fill(0);
  for (int i = 1; i <= n; ++i) {
    const Person& p = people[i - 1];
    d.num[i] = 100 + i;
    d.weight[i] = p.weight;
    // Row 0 stays 0, and a person may list at most max(ncovcol, 1) covariates or the write leaves
    // the matrix.
    for (std::size_t c = 0; c < p.covariates.size(); ++c)
      d.covar[static_cast<int>(c) + 1][i] = p.covariates[c];
    d.wav[i] = static_cast<int>(p.waves.size());
    for (int m = 1; m <= d.wav[i]; ++m) {
      d.mw[m][i] = m;
      d.s[m][i] = p.waves[m - 1].status;
      d.agev[m][i] = p.waves[m - 1].age;
    }
    // There is one interval fewer than waves: three waves fill dh[1] and dh[2], and dh[3] stays 0.
    // Both lists of the person must be that long.
    for (int m = 1; m < d.wav[i]; ++m) {
      d.dh[m][i] = p.dh[m - 1];
      d.bh[m][i] = p.bh[m - 1];
    }
  }
  return d;
}

CovTables make_model(int ncovcol, int nage) {
  CovTables cov;
  cov.terms.cptcovn = ncovcol + nage;
  // The two extra terms are the constant and age, which simulate_survey puts in modelcov[1] and
  // modelcov[2].
  cov.terms.ncovmodel = cov.terms.cptcovn + 2;
  cov.terms.cptcovage = nage;
  const int room = std::max(15, cov.terms.cptcovn + 1);
  cov.terms.Tvar = nr::ivector(1, room);
  cov.terms.Tage = nr::ivector(1, room);
  cov.terms.Tprod = nr::ivector(1, room);
  cov.terms.Tvar.fill(0);
  cov.terms.Tage.fill(0);
  cov.terms.Tprod.fill(0);
  for (int k = 1; k <= ncovcol; ++k) cov.terms.Tvar[k] = k;
  // With ncovcol = 2 and nage = 1, Tvar is 1, 2, 1 and Tage[1] = 3. nage must not exceed ncovcol,
  // or a product would name a covariate that has no simple term.
  for (int q = 1; q <= nage; ++q) {
    cov.terms.Tvar[ncovcol + q] = q;
    cov.terms.Tage[q] = ncovcol + q;
  }
  return cov;
}

// The state advances by a constant, modulo 2^64; the mixing works on the copy z and never feeds
// back into x_.
std::uint64_t Rng::next() {
  std::uint64_t z = (x_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The added half keeps the result above 0: the smallest value is 2^-54.
double Rng::uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }

namespace {

// Steps and remainder of a delay of d months with steps rounded up.
void steps_of(int d, int stepm, int* dh, int* bh) {
  // Keeps d = dh * stepm + bh with -stepm < bh <= 0. For d = 14 and stepm = 12, dh = 2 and bh =
  // -10.
  const int q = d / stepm, r = d - q * stepm;
  if (r == 0) {
    *dh = q;
    *bh = 0;
  } else {
    *dh = q + 1;
    *bh = r - stepm;
  }
}

}  // namespace

Survey simulate_survey(const SimSetup& setup, const double* p1, const ModelDims& dims,
                       const CovTables& cov) {
  Rng rng(setup.seed);
  Workspace w = make_workspace(dims);
  const int ns = dims.nstates();
  std::vector<Person> people(setup.n);
  for (Person& person : people) {
    // At most one covariate is drawn, so the terms of `cov` may refer to covariate 1 only.
    if (setup.ncovcol > 0) person.covariates.assign(1, rng.uniform() < 0.5 ? 0.0 : 1.0);
    double age = setup.age_lo + (setup.age_hi - setup.age_lo) * rng.uniform();
    int state = rng.uniform() < setup.p_first_state1 ? 1 : 2;
    // With a single live state, a drawn 2 would be death at the first interview.
    if (state > dims.nlstate) state = 1;
    person.waves.push_back({age, state});
    w.modelcov[1] = 1.0;
    // Age products get the bare covariate here; the monthly loop overwrites them before pmij reads
    // them.
    for (int k = 1; k <= cov.terms.cptcovn; ++k)
      w.modelcov[2 + k] = person.covariates[cov.terms.Tvar[k] - 1];
    for (int wave = 2; wave <= setup.nwaves && state <= dims.nlstate; ++wave) {
      const double age0 = age;
      int month = 0;
      while (month < setup.gap_months && state <= dims.nlstate) {
        const double a = age0 + month / 12.0;
        w.modelcov[2] = a;
        for (int k = 1; k <= cov.terms.cptcovage; ++k)
          w.modelcov[2 + cov.terms.Tage[k]] =
              person.covariates[cov.terms.Tvar[cov.terms.Tage[k]] - 1] * a;
        pmij(w.pmmij, w.modelcov, dims, p1);
        const double u = rng.uniform();
        double c = 0.0;
        // If rounding leaves the row's sum at or below u, the last state is taken.
        int to = ns;
        for (int j = 1; j <= ns; ++j) {
          c += w.pmmij[state][j];
          if (u < c) {
            to = j;
            break;
          }
        }
        state = to;
        ++month;
      }
      // The month of a death is counted: a death in the fifth month gives month = 5 and, with
      // stepm = 12, dh = 1 and bh = -7.
      age = age0 + month / 12.0;
      int dh, bh;
      steps_of(month, setup.stepm, &dh, &bh);
      person.waves.push_back({age, state});
      person.dh.push_back(dh);
      person.bh.push_back(bh);
    }
  }
  return make_survey(people, std::max(setup.ncovcol, 1));
}

}  // namespace movra::fixture
