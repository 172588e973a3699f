// The random numbers of the run's simulations (the parameter draws, the
// bootstrap, the goodness-of-fit replicates): splitmix64, a 64-bit counter
// advanced by the golden ratio and passed through a mixing finaliser. A
// stream is one word of state, so a draw, a replicate or a person can have
// a stream of its own made from (seed, index), and a result does not depend
// on how the work is split among threads, ranks or parts.
#ifndef MOVRA_NUMERIC_RANDOM_STREAM_H_
#define MOVRA_NUMERIC_RANDOM_STREAM_H_

#include <cstdint>

namespace movra {

// splitmix64's finaliser: a bijection of 64-bit words whose outputs pass
// the usual tests of randomness for consecutive inputs.
inline std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Advances the state `x` and returns its next word.
inline std::uint64_t splitmix64(std::uint64_t& x) {
  x += 0x9E3779B97F4A7C15ULL;
  return mix64(x);
}

// A uniform in [0, 1) from the top 53 bits of the next word of `x`.
inline double uniform01(std::uint64_t& x) {
  return static_cast<double>(splitmix64(x) >> 11) * 0x1.0p-53;
}

}  // namespace movra

#endif  // MOVRA_NUMERIC_RANDOM_STREAM_H_
