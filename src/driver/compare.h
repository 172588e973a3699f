// `movra compare A B`: the likelihood-ratio test between two fits of the same
// data, and their AIC and BIC.
//
// A and B are result folders (the folder holding csv/fit.csv, or csv/
// itself) or fit.csv files. Each fit.csv record gives -2 log L
// (minus_two_log_likelihood), the free parameters, the individuals, the
// contributions, stepm, mle and, when the run wrote it, the fingerprint of
// its observations (data/fingerprint.h). Two fits are compared only when
// both were maximised and they have the same individuals, contributions,
// stepm, mle and fingerprint (a fit.csv without one, of an older run, is
// compared on the others, and the output says so); else the command names
// the first difference and refuses.
//
// The test: with k_0 < k_1 the free parameters of the smaller and the
// larger fit, LR = (-2 log L_0) - (-2 log L_1) on k_1 - k_0 degrees of
// freedom, p = P(chi-square >= LR) (1 when LR <= 0). It assumes the smaller
// model nested in the larger (the command cannot check it: --fix and
// --equal constraints, or a model with fewer terms, are); fits with as
// many free parameters are not nested, and only their AIC and BIC are
// given. AIC = -2 log L + 2 k, BIC = -2 log L + k ln(individuals), as in
// fit.csv.
//
// Output: the lines on standard output, and compare.csv (or --out FILE):
// one record, columns a, b, minus_two_log_likelihood_a, _b,
// free_parameters_a, _b, aic_a, _b, bic_a, _b, lr_statistic, lr_df, lr_p
// (the three empty without a test).
#ifndef MOVRA_DRIVER_COMPARE_H_
#define MOVRA_DRIVER_COMPARE_H_

#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"

namespace movra {

// Exit statuses of movra compare: 0 compared; 2 a wrong command line, a
// file that cannot be read or is not a fit.csv, fits that are not
// comparable, or an output that cannot be written.
inline constexpr ExitStatus kCompareRefused = ExitStatus::kFailure;

// The usage of movra compare, ending in "\n".
std::string compare_usage();

// Runs `movra compare` with the arguments after "compare"; writes the lines
// to `out` and the messages to `err`. Returns kOk or kCompareRefused.
ExitStatus compare_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace movra

#endif  // MOVRA_DRIVER_COMPARE_H_
