// The template parameter file: when the header asks for mle=-1, the three
// numeric blocks of a parameter file are written with every value 0 into
// the "o" copy, right after its header, so that the copy becomes a
// parameter file ready to be filled in.
//
// Transitions (i, j): i = 1..nlstate, j = 1..nlstate+ndeath, j != i; each
// has ncovmodel coefficients named by letters from 'a' (intercept), 'b'
// (age), 'c' (first model term) and so on. The covariance block comes
// twice: once as comment rows naming every element (#121 Var(a12), #122
// Cov(b12,a12) Var(b12), ...), once as the numeric lower triangle (121 0.).
#ifndef MOVRA_CONFIG_TEMPLATE_H_
#define MOVRA_CONFIG_TEMPLATE_H_

#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "config/file_names.h"
#include "config/settings.h"

namespace movra {

// Writes the parameter, scale and covariance templates to the console of
// `out` and to `file`, the same text to both.
void prwizard(int ncovmodel, int nlstate, int ndeath, File& file, Sink& out);

// Writes the template into the "o" file `ficparo`, prints and logs " You
// choose mle=-1, look at file %s for a template of covariance matrix \n" and
// closes the "o" file through close_result. Returns exit status 0, for the
// run ends there, or the failure status of close_result when the copy could
// not be written completely.
Status write_template(const Settings& s, const CovTables& cov, const FileNames& names,
                      File& ficparo, Sink& out);

}  // namespace movra

#endif  // MOVRA_CONFIG_TEMPLATE_H_
