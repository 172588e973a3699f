// Deterministic random numbers for the survey simulator.
//
// The generator is xoshiro256** (Blackman and Vigna, 2018) with its 256-bit
// state seeded from splitmix64. Every draw is built here from the raw 64-bit
// output with integer arithmetic and one exact scaling, so a seed gives the
// same numbers, and so the same files, with every compiler and standard
// library. No std::*_distribution is used: their algorithms are not fixed.
#ifndef MOVRA_TOOLS_SIM_RNG_H_
#define MOVRA_TOOLS_SIM_RNG_H_

#include <cstdint>

namespace movra::sim {

// One step of splitmix64: advances `state` and returns the next output.
std::uint64_t splitmix64(std::uint64_t& state);

class Rng {
 public:
  // Seeds the four state words with four splitmix64 outputs from `seed`.
  explicit Rng(std::uint64_t seed);
  // Seeds a stream of its own for item `index` of a run seeded with `seed`:
  // the splitmix64 stream starts at seed mixed with index, so the draws of
  // individual i do not depend on how many individuals come before or after.
  Rng(std::uint64_t seed, std::uint64_t index);

  // Returns the next raw 64-bit output of xoshiro256**.
  std::uint64_t next();
  // Returns a uniform double in [0, 1): the top 53 bits times 2^-53.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Returns a uniform integer in [0, n), n >= 1, without bias (Lemire's
  // multiply-and-reject method).
  std::uint64_t below(std::uint64_t n);
  // Returns a uniform integer in [lo, hi], lo <= hi.
  long between(long lo, long hi);

 private:
  std::uint64_t s_[4];
};

// Returns the first index j in [0, n) with u < cum[j], or n - 1 when none
// (a cumulative row whose last entry rounds below 1). `cum` is increasing.
inline int categorical(const double* cum, int n, double u) {
  for (int j = 0; j < n - 1; ++j)
    if (u < cum[j]) return j;
  return n - 1;
}

}  // namespace movra::sim

#endif  // MOVRA_TOOLS_SIM_RNG_H_
