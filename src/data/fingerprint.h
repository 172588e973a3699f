// A fingerprint of the observations a fit reads, so that two fits can be
// told to be of the same data (movra compare) whatever their models.
//
// FNV-1a (64 bits) over, for each individual 1..imx in order: the number of
// usable waves, then for each usable wave its status and the bits of its
// age (agev), for a death its age at death; the weight; the values of the
// covariate columns 1..ncovcol of the data file (every column, whether the
// model uses it or not). Two runs of the same data file with the same
// firstpass, lastpass and weight option give the same fingerprint; any
// change of a status, a date, a covariate or the people gives another (but
// for the 2^-64 chance of a collision).
#ifndef MOVRA_DATA_FINGERPRINT_H_
#define MOVRA_DATA_FINGERPRINT_H_

#include <cstdint>
#include <string>

#include "data/survey.h"

namespace movra {

// Returns the fingerprint of `survey` (wav, mw, s, agev, agedc, weight,
// covar[1..ncovcol]).
std::uint64_t survey_fingerprint(const Survey& survey, int ncovcol);

// The fingerprint as 16 lower-case hexadecimal digits.
std::string fingerprint_text(std::uint64_t f);

}  // namespace movra

#endif  // MOVRA_DATA_FINGERPRINT_H_
