// Ages at interview and at death, and the checks of the data read.
//
// Ages are decimal years. An interview and a birth are each taken at the
// middle of their month: age = (mint/12 + 1/24 + anint) - (moisnais/12 +
// 1/24 + annais). The age at death is (moisdc/12 + andc) - (moisnais/12 +
// annais). In agev, 1 marks an observation without a usable age and 0 a wave
// whose age is not computed (outside firstpass..lastpass). A status of -1
// marks an observation that the checks dropped.
#ifndef MOVRA_DATA_AGES_H_
#define MOVRA_DATA_AGES_H_

#include "config/settings.h"
#include "data/survey.h"
#include "numeric/status.h"
#include "numeric/textio.h"

namespace movra {

// Resets the weights when weightopt != 1, allocates and fills agev
// ([1..maxwav][1..imx]) and agedc, applies the data checks (counting in
// nberr and nbwarn, with their messages on the console and in `log`), sets
// agemin_obs and agemax_obs from the usable live ages, prints "Total number
// of individuals= ..." and releases the birth and death dates.
// Fails (exit prompt, message on the console and in `log`) when firstpass
// and lastpass are not within 1 <= firstpass <= lastpass <= maxwav, at the
// first status above nlstate + ndeath, and when no usable live observation
// is left (the age range would be undefined).
Status compute_ages_and_check(const Settings& set, Survey* data, File& log);

}  // namespace movra

#endif  // MOVRA_DATA_AGES_H_
