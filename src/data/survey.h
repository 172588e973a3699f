// The observations: per-individual arrays read from the data file and the
// wave intervals derived from them. Individuals are 1..imx, one per data
// line read, waves 1..maxwav. Ages are decimal years.
#ifndef MOVRA_DATA_SURVEY_H_
#define MOVRA_DATA_SURVEY_H_

#include "numeric/arrays.h"

namespace movra {

struct Survey {
  int imx = 0;                  // individuals read
  nr::LVector num;              // identifiers, 1..imx
  nr::Vector weight;            // 1..imx
  nr::Matrix covar;             // [0..ncovcol+cptcovprod][1..imx]
  nr::Vector birth_month, birth_year;  // birth month/year
  nr::Vector death_month, death_year;      // death month/year
  nr::Vector agedc;             // age at death
  nr::IMatrix s;                // status [1..maxwav+1][1..imx]
  nr::Matrix mint, anint;       // interview month/year [1..maxwav][1..imx]
  nr::Matrix agev;              // age at interview [1..maxwav][1..imx]
  double agemin_obs = 1e20, agemax_obs = -1e20;

  // Wave intervals.
  nr::IVector wav;  // number of usable waves, 1..imx
  nr::IMatrix mw;   // usable wave numbers [1..lastpass-firstpass+1][1..imx]
  nr::IMatrix dh;   // whole steps of each interval
  nr::IMatrix bh;   // remainder of each interval in months (zero or negative
                    // when the steps are rounded up)

  // Delays in months between consecutive usable waves, over the counted
  // intervals; all 0 when no interval was counted.
  int jmin = 0, jmax = 0;
  double jmean = 0;
  int ndelays = 0;  // number of counted intervals

  // Data-quality counters.
  int nberr = 0;
  int nbwarn = 0;
};

}  // namespace movra

#endif  // MOVRA_DATA_SURVEY_H_
