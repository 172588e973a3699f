// Simulation of a longitudinal survey from a known multi-state model.
//
// Time is counted in calendar months: month index t = 12 * year + month - 1.
// An individual aged A months at month t has the age A / 12 years, the value
// Movra computes from the interview and birth dates (both taken at the middle
// of their month). One step of the chain is one month: from month t to t + 1
// the state moves by the one-step probabilities of Movra's transition model
// (pmij with stepm = 1) at the age of month t. A death during the step from
// t to t + 1 is dated month t + 1; the first wave at or after it records the
// death status and nothing is observed later. So Movra run with stepm = 1
// sees exactly the model simulated: an interval of d months between two
// interviews is d one-step matrices, and a death d months after an interview
// falls in the d-th step.
//
// Waves: wave 1 falls in months start .. start + 2*jitter, wave w > 1 at
// start + jitter + (w-1)*interval, give or take jitter months. Entry ages are
// uniform in months over [12*age_min, 12*age_max]. The state at entry is
// drawn from the model itself: the live-state distribution, given survival,
// of a chain started in state 1 ten years before age_min.
#ifndef MOVRA_TOOLS_SIM_SURVEY_SIM_H_
#define MOVRA_TOOLS_SIM_SURVEY_SIM_H_

#include <cstdio>
#include <string>
#include <vector>

#include "model/transition.h"
#include "sim/model_terms.h"
#include "sim/options.h"

namespace movra::sim {

// Everything fixed before the first individual: options, model, true
// parameters and the cumulative one-step probabilities by covariate
// combination and age in months.
struct SimSetup {
  SimOptions opt;
  ModelTerms model;
  ModelDims dims;
  std::vector<double> truth;  // p[1..npar] stored from index 0
  // The covariate combinations: 2^ncov, covariate c of combination h being
  // bit c-1 of h; with a factor of L levels, the mixed-radix digits of h
  // (covariate 1 fastest, the factor's digit 0..L-1).
  int ncombo = 1;
  int month_lo = 0;  // first and last age in months of the tables
  int month_hi = 0;
  // step_cum[((h * nmonths + (a - month_lo)) * nlstate + (i - 1)) * ns + (j - 1)]:
  // P(i -> 1) + ... + P(i -> j) at age a/12 for combination h.
  std::vector<double> step_cum;
  // entry_cum[(h * nentry + (a - 12*age_min)) * nlstate + (s - 1)]: cumulative
  // live-state distribution at entry age a/12.
  std::vector<double> entry_cum;

  // Offset in step_cum of the rows for combination h at age a months.
  std::size_t step_offset(int h, int a) const {
    const std::size_t nmonths = static_cast<std::size_t>(month_hi - month_lo + 1);
    return (static_cast<std::size_t>(h) * nmonths + static_cast<std::size_t>(a - month_lo)) *
           static_cast<std::size_t>(dims.nlstate * dims.nstates());
  }
  // Offset in entry_cum of the row for combination h at entry age a months.
  std::size_t entry_offset(int h, int a) const {
    const std::size_t nentry = static_cast<std::size_t>(12 * (opt.age_max - opt.age_min) + 1);
    return (static_cast<std::size_t>(h) * nentry + static_cast<std::size_t>(a - 12 * opt.age_min)) *
           static_cast<std::size_t>(dims.nlstate);
  }
};

// The number of codes of covariate c: 2, or the levels of the factor.
int covariate_levels(const SimOptions& opt, int c);

// Returns the model formula of `opt`: --model, or by default '.' without
// covariates and V1+..+Vncov with them.
std::string model_text(const SimOptions& opt);

// Parses the model of `opt` into `model`, the factor's terms dummy-coded.
bool sim_model(const SimOptions& opt, ModelTerms* model, std::string* err);

// Builds the setup: parses the model, takes the true parameters (from
// `truth`, 1..npar from index 0, or the built-in values when empty) and fills
// the tables with pmij. Fails with a message when the parameters give a
// probability that is not a number.
bool build_setup(const SimOptions& opt, const std::vector<double>& truth, SimSetup* setup,
                 std::string* err);

// Built-in true parameters for `model` with `nlstate`, `ndeath`: onset and
// mortality rising with age (about 10 % and 9 % a year), recovery falling,
// worse states dying faster; covariates raise onset and mortality.
std::vector<double> default_truth(const ModelTerms& model, int nlstate, int ndeath);

// One simulated individual. Months as indexes (see above); statuses 1..ns,
// -1 for a missed or post-death wave (month -1: written 99/9999).
struct Record {
  long id = 0;
  int cov[4] = {0, 0, 0, 0};  // 1..ncov
  int weight = 1;
  int birth = 0;
  int death = -1;           // -1: alive at the last wave
  std::vector<int> month;   // 1..waves
  std::vector<int> status;  // 1..waves
};

// Simulates individual `id` (1..n) into `rec`, whose vectors are resized
// once. The draws come from a stream of their own for (seed, id).
void simulate_individual(const SimSetup& setup, long id, Record* rec);

// Formats `rec` as one data line with its line end into `buf` (room for
// max_line_length(setup.opt) + 1 characters) and returns its length. Field
// order: identifier, covariates 1..ncov, weight, birth mm/yyyy, death
// mm/yyyy (99/9999 when alive), then per wave the interview mm/yyyy and the
// status.
int format_record(const SimSetup& setup, const Record& rec, char* buf);

// What the data file holds, for the trailing lines and the summary.
struct SurveySummary {
  long individuals = 0;
  long deaths = 0;
  long missed = 0;      // missed interviews
  int first_month = 0;  // earliest and latest interview month
  int last_month = 0;
  int min_age_months = 0;  // youngest and oldest age at a live interview
  int max_age_months = 0;
};

// Simulates individuals 1..n and writes their lines to `out`, in buffered
// blocks. Returns false with a message when a write fails.
bool write_survey(const SimSetup& setup, std::FILE* out, SurveySummary* summary, std::string* err);

}  // namespace movra::sim

#endif  // MOVRA_TOOLS_SIM_SURVEY_SIM_H_
