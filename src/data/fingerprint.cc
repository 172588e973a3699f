/*
 * Folds the integers and doubles of a survey one after another into a single running hash, which
 * the helpers update through a reference. Both the values and their order decide the result, so
 * moving, adding or dropping one call changes the fingerprints of data that have not changed.
 */
#include "data/fingerprint.h"

#include <cstdio>
#include <cstring>

namespace movra {
namespace {

constexpr std::uint64_t kOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kPrime = 0x100000001b3ULL;

void add_bytes(std::uint64_t& h, const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (std::size_t k = 0; k < n; ++k) {
    h ^= b[k];
    h *= kPrime;
  }
}

// Widened to long long so that an int feeds eight bytes, in the memory order of the machine.
void add_int(std::uint64_t& h, long long v) { add_bytes(h, &v, sizeof v); }

// A double by its bits, -0 and +0 alike.
void add_double(std::uint64_t& h, double v) {
  if (v == 0) v = 0;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  add_bytes(h, &bits, sizeof bits);
}

}  // namespace

std::uint64_t survey_fingerprint(const Survey& survey, int ncovcol) {
  std::uint64_t h = kOffset;
  add_int(h, survey.imx);
  for (int i = 1; i <= survey.imx; ++i) {
    const int n = survey.wav.empty() ? 0 : survey.wav[i];
    add_int(h, n);
    for (int m = 1; m <= n; ++m) {
      const int w = survey.mw[m][i];
      add_int(h, survey.s[w][i]);
      add_double(h, survey.agev[w][i]);
    }
    if (!survey.agedc.empty()) add_double(h, survey.agedc[i]);
    if (!survey.weight.empty()) add_double(h, survey.weight[i]);
    for (int c = 1; c <= ncovcol; ++c) add_double(h, survey.covar[c][i]);
  }
  return h;
}

std::string fingerprint_text(std::uint64_t f) {
  char buf[17];
  // Sixteen digits and the final zero fill the 17 characters.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(f));
  return buf;
}

}  // namespace movra
