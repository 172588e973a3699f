// Simulation intervals of every derived figure: parameter vectors drawn from
// the normal distribution centred on the estimates with their estimated
// covariance, every derived table recomputed for each draw
// (forecast/derived_tables.h), and the 2.5 % and 97.5 % percentiles of each
// figure over the draws (indicators/intervals.h).
//
// The draws are over the free parameters q[1..nfree] of the parameter map
// (model/parameter_map.h): a fixed parameter keeps its value, a shared group
// moves as its slot. Draw d is q = q^ + L z, L the lower Cholesky factor of
// the covariance of q (that of p at the slots' first parameters) and z
// standard normals from a stream that depends on (seed, d) alone: splitmix64
// seeded with splitmix64(seed) xor (d + 1) * 0xD1B54A32D192ED03, uniforms
// from its top 53 bits, normals by the Box-Muller transform. The intervals
// are therefore the same bits for a seed whatever the number of threads
// that share the draws.
//
// A slot whose variance is not a positive number (the Hessian gave none) is
// held at its estimate; a figure that moves when that slot moves by its
// finite-difference step has no simulation interval (NaN), the others keep
// theirs. A figure missing at the estimates has none either.
#ifndef MOVRA_FORECAST_SIMULATION_INTERVALS_H_
#define MOVRA_FORECAST_SIMULATION_INTERVALS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/parameters.h"
#include "forecast/derived_tables.h"
#include "model/parameter_map.h"

namespace movra {

// --draws N --seed S and the threads that share the draws.
struct SimulationRequest {
  int draws = 0;           // 0: no simulation intervals
  std::uint64_t seed = 1;  // the seed of the streams
  int threads = 1;         // parts of the pool (>= 1)
};

// The percentile intervals: lower and upper have the layout of the derived
// tables; draws = 0 when none were computed (the tables are then empty).
struct SimulationIntervals {
  int draws = 0;
  std::uint64_t seed = 0;
  int nfree = 0;          // free parameters drawn and held
  std::vector<int> held;  // parameters (of p, 1..npar) held for lack of a variance
  DerivedTables lower, upper;
};

// The standard normals z[0..n-1] of draw d for `seed`.
void draw_normals(std::uint64_t seed, int d, int n, double* z);

// Writes into l[1..n][1..n] the lower Cholesky factor of a[1..n][1..n]
// (symmetric, only its lower triangle read); false when a is not positive
// definite (a pivot that is not a positive finite number).
bool cholesky(const nr::Matrix& a, int n, nr::Matrix& l);

// Draws req.draws parameter vectors around params.p (covariance
// params.covmat, steps params.delta) through `map` (an empty map or one of
// another size: every parameter free), computes the derived tables of each
// on req.threads threads and returns their percentile intervals. Returns no
// intervals (draws = 0), with the reason in *why, when every parameter is
// fixed, when none has a variance (a covariance of zeros read with mle=0),
// or when the covariance is not positive definite over those that have one.
SimulationIntervals simulation_intervals(const DerivedInputs& in, const Parameters& params,
                                         const ParameterMap& map, const SimulationRequest& req,
                                         std::string* why);

}  // namespace movra

#endif  // MOVRA_FORECAST_SIMULATION_INTERVALS_H_
