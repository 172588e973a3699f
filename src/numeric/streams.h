// The output streams that stay open across several steps of a run.
#ifndef MOVRA_NUMERIC_STREAMS_H_
#define MOVRA_NUMERIC_STREAMS_H_

#include "numeric/sink.h"
#include "numeric/textio.h"

namespace movra {

struct Streams {
  Sink out;        // the console and the log (missing token "NaNQ" in the log)
  File ficpar;     // the parameter file being read (open from step 6 to 33)
  File ficparo;    // the "o" copy of the parameter file
  File ficres;     // the result parameter file
  File fichtm;     // HTML report
  File fichtmcov;  // HTML covariance page
  File ficgp;      // gnuplot command file
};

}  // namespace movra

#endif  // MOVRA_NUMERIC_STREAMS_H_
