// Small surveys for the model tests and benchmarks: records built by hand,
// and a deterministic monthly simulator of the transition model.
//
// A hand-built survey lists, per individual, its usable waves only (mw[m][i]
// = m), each with its age and status, and the steps dh and remainder bh of
// every interval, as the wave intervals would give them.
#ifndef MOVRA_TESTS_MODEL_SURVEY_FIXTURE_H_
#define MOVRA_TESTS_MODEL_SURVEY_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "config/covariates.h"
#include "data/survey.h"
#include "model/estimation.h"
#include "model/transition.h"

namespace movra::fixture {

struct Wave {
  double age;
  int status;
};

struct Person {
  Person() = default;
  Person(std::vector<Wave> w, std::vector<int> d, std::vector<int> b, double wt = 1.0,
         std::vector<double> c = {})
      : waves(std::move(w)),
        dh(std::move(d)),
        bh(std::move(b)),
        weight(wt),
        covariates(std::move(c)) {}
  std::vector<Wave> waves;  // usable waves
  std::vector<int> dh, bh;  // one per interval (waves.size() - 1)
  double weight = 1.0;
  std::vector<double> covariates;  // covar[1..], as many as the model needs
};

// Two live states and death, no covariate, steps of `stepm` months.
inline ModelDims two_live_states(int stepm) {
  ModelDims d;
  d.stepm = stepm;
  return d;
}

// A fit of two live states without covariates that starts from p[1..8] = 0.
inline Fit zero_start() {
  Fit fit;
  fit.params.npar = 8;
  fit.params.p = nr::vector(1, 8);
  fit.params.p.fill(0.0);
  return fit;
}

// Builds a Survey from `people` (individual i = index + 1, num = 100 + i).
Survey make_survey(const std::vector<Person>& people, int ncovcol);

// Model tables for a model of `ncovcol` simple terms V1..Vncovcol, the first
// `nage` of them also multiplied by age (terms ncovcol+1..ncovcol+nage:
// V1*age, ...). Only Tvar, Tage and the counts are set.
CovTables make_model(int ncovcol, int nage);

// Bitwise equality of two doubles (tells -0 from 0, and compares NaNs).
::testing::AssertionResult same_bits(double a, double b);

// Bitwise equality of slots lo..hi of two vectors; names the first that
// differs.
::testing::AssertionResult same_slots(const nr::Vector& a, const nr::Vector& b, int lo, int hi);

// The interview age as the ages step computes it from whole-number dates
// (interview month m and year y, birth month bm and year by).
double interview_age(double m, double y, double bm, double by);

// Puts the live interviews of `d` on the monthly grid, as the ages step
// would: individual i is born in month 1 + (month_stride i mod 12) of year
// first_year + i mod years, each live wave is interviewed the whole number
// of months after birth nearest to its age, and agev is the age that these
// dates give. Deaths keep their ages.
void put_on_grid(Survey& d, int month_stride, int first_year, int years);

// Deterministic 64-bit generator (SplitMix64) and uniform (0, 1) doubles.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : x_(seed) {}
  std::uint64_t next();
  double uniform();  // in (0, 1)

 private:
  std::uint64_t x_;
};

struct SimSetup {
  int n = 1000;                     // individuals
  int nwaves = 3;                   // interviews planned
  int gap_months = 12;              // months between interviews
  int stepm = 1;                    // model step for dh/bh (steps rounded up)
  double age_lo = 55, age_hi = 85;  // age at the first interview
  double p_first_state1 = 0.7;
  int ncovcol = 0;  // 0: no covariate; 1: V1 in {0, 1}
  std::uint64_t seed = 1;
};

// Simulates `setup.n` individuals month by month with the one-step matrix of
// parameters p1 (p1[0] is p[1]) for a model with nlstate = dims.nlstate, one
// death state and the terms of `cov` (stepm of `dims` must be 1: the truth
// is monthly). A death during month k of an interval is observed at the
// next interview, k months after the previous one; nothing follows it.
Survey simulate_survey(const SimSetup& setup, const double* p1, const ModelDims& dims,
                       const CovTables& cov);

}  // namespace movra::fixture

#endif  // MOVRA_TESTS_MODEL_SURVEY_FIXTURE_H_
