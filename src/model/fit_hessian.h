// The Hessian of a fit and its covariance, over the free parameters that
// the parameter map of the fit leaves (model/parameter_map.h).
#ifndef MOVRA_MODEL_FIT_HESSIAN_H_
#define MOVRA_MODEL_FIT_HESSIAN_H_

#include "base/sink.h"
#include "model/estimation.h"
#include "model/transition.h"
#include "numeric/bfgs.h"
#include "numeric/powell.h"

namespace movra {

// The Hessian over the free parameters of fit.map (hesscov over q with the
// objective over q; over p itself when the map constrains nothing), its
// verdict in the labels of p on the console and in the log (the condition
// in the log alone), then (when `gradient`) the gradient verdict. The scales
// of the free parameters become their slot's step and a fixed parameter
// keeps its scale as read; the covariance of p is that of q expanded (0 in
// the row and the column of a fixed parameter, copied for a shared one).
// With every parameter fixed there is no Hessian: "Every parameter is
// fixed: there is no Hessian and no standard error.\n" and a covariance of
// zeros. `ftolhess` is the tolerance of the differences. With `fg` (the
// objective with its analytic gradient, --optimizer bfgs) the Hessian comes
// from central differences of the gradient (hesscov_gradient).
void hessian_step(Fit& fit, double ftolhess, const Objective& objective, const ModelDims& dims,
                  bool gradient, Sink& out, const ObjectiveWithGradient* fg = nullptr);

}  // namespace movra

#endif  // MOVRA_MODEL_FIT_HESSIAN_H_
