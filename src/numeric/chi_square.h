// The upper tail of the chi-square distribution, for the p-values of the
// goodness of fit and of the likelihood-ratio test.
//
// P(X >= x) for X ~ chi-square with k degrees of freedom is the regularised
// upper incomplete gamma function Q(k/2, x/2). It is computed as in the
// classic numerical recipes: by the series of P(a, z) when z < a + 1 (then
// Q = 1 - P), by the continued fraction of Q (modified Lentz) otherwise,
// each to a relative 1e-15, with log Gamma from std::lgamma. Accurate to
// about 1e-13 absolute, which is far below what a p-value is read for.
#ifndef MOVRA_NUMERIC_CHI_SQUARE_H_
#define MOVRA_NUMERIC_CHI_SQUARE_H_

namespace movra {

// Returns P(X >= x) for X chi-square with `df` > 0 degrees of freedom: 1
// for x <= 0, NaN when df <= 0 or x is not a number.
double chi_square_upper(double x, double df);

}  // namespace movra

#endif  // MOVRA_NUMERIC_CHI_SQUARE_H_
