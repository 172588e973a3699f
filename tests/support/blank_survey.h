// A survey built by hand, for the tests of the steps that read one: every
// table a step after the reader sees, allocated and filled with neutral
// values, for a test to set the waves it needs.
#ifndef MOVRA_TESTS_SUPPORT_BLANK_SURVEY_H_
#define MOVRA_TESTS_SUPPORT_BLANK_SURVEY_H_

#include "data/survey.h"
#include "numeric/arrays.h"

namespace movra::testsupport {

// A survey of `imx` individuals and `maxwav` waves: identifiers 100 + i,
// weights 1, one covariate column (rows 0..1) of 0, every status 0
// (missing, rows 1..maxwav + 1), every age 0, every interview in January
// 2000, no death (agedc 0).
inline Survey blank_survey(int imx, int maxwav) {
  Survey d;
  d.imx = imx;
  d.num = nr::lvector(1, imx);
  for (int i = 1; i <= imx; ++i) d.num[i] = 100 + i;
  d.weight = nr::vector(1, imx);
  d.weight.fill(1.0);
  d.covar = nr::matrix(0, 1, 1, imx);
  d.covar.fill(0.0);
  d.s = nr::imatrix(1, maxwav + 1, 1, imx);
  d.s.fill(0);
  d.mint = nr::matrix(1, maxwav, 1, imx);
  d.mint.fill(1.0);
  d.anint = nr::matrix(1, maxwav, 1, imx);
  d.anint.fill(2000.0);
  d.agev = nr::matrix(1, maxwav, 1, imx);
  d.agev.fill(0.0);
  d.agedc = nr::vector(1, imx);
  d.agedc.fill(0.0);
  return d;
}

}  // namespace movra::testsupport

#endif  // MOVRA_TESTS_SUPPORT_BLANK_SURVEY_H_
