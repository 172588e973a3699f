/*
 * Runs the Hessian step of a fit in one of two coordinate systems. When the map constrains
 * nothing, it differentiates the objective over p directly. Otherwise it reduces p and delta to
 * the free slots q, differentiates there, and carries steps, covariance and verdicts back to p.
 * The optional gradient check comes last, because it needs the steps and covariance just computed.
 */
#include "model/fit_hessian.h"

#include <cstddef>
#include <string>

#include "base/textio.h"
#include "config/parameters.h"
#include "model/hessian.h"
#include "model/parameter_map.h"
#include "numeric/arrays.h"

namespace movra {

void hessian_step(Fit& fit, double ftolhess, const Objective& objective, const ModelDims& dims,
                  bool gradient, Sink& out, const ObjectiveWithGradient* fg) {
  const ParameterMap& map = fit.map;
  Parameters& par = fit.params;
  const bool constrained = constrains(map, par.npar);
  // The verdict follows the Hessian's own warnings, in the labels of p.
  const auto print_verdict = [&out, &dims, &map, constrained](HessianVerdict h) {
    // The hook receives its own copy, so relabelling here leaves the returned verdict in slot
    // numbers; that one is converted separately after the call.
    if (constrained) verdict_over_parameters(map, &h);
    out.alert_and_log("%s", hessian_verdict(h, dims).c_str());
    out.log.pf("%s", hessian_condition(h).c_str());
    out.flush();
  };
  if (!constrained) {
    fit.hessian = fg ? hesscov_gradient(par.covmat, par.p, par.npar, par.delta, ftolhess, objective,
                                        *fg, out, print_verdict)
                     : hesscov(par.covmat, par.p, par.npar, par.delta, ftolhess, objective, out,
                               print_verdict);
    if (gradient) {
      fit.gradient = gradient_at_estimate(fit, objective);
      out.progress_and_log("%s", gradient_verdict(fit, dims).c_str());
    }
    return;
  }
  const int nfree = map.nfree;
  if (nfree == 0) {
    out.progress_and_log("Every parameter is fixed: there is no Hessian and no standard error.\n");
    par.covmat = expand_covariance(map, nr::Matrix());
    return;
  }
  std::string slots;
  for (int s = 1; s <= nfree; ++s)
    slots +=
        spf(" %d=%s", s, parameter_label(map.first[static_cast<std::size_t>(s)], dims).c_str());
  out.log.pf("The Hessian is computed over the %d free parameters:%s\n", nfree, slots.c_str());
  Fit qfit;
  Parameters& qp = qfit.params;
  qp.npar = nfree;
  qp.p = nr::vector(1, nfree);
  qp.delta = nr::vector(1, nfree);
  qp.covmat = nr::matrix(1, nfree, 1, nfree);
  reduce_parameters(map, &par.p[1], &qp.p[1]);
  reduce_parameters(map, &par.delta[1], &qp.delta[1]);
  const Objective free_func = free_objective(map, objective);
  fit.hessian =
      fg ? hesscov_gradient(qp.covmat, qp.p, nfree, qp.delta, ftolhess, free_func,
                            free_objective_with_gradient(map, *fg), out, print_verdict)
         : hesscov(qp.covmat, qp.p, nfree, qp.delta, ftolhess, free_func, out, print_verdict);
  verdict_over_parameters(map, &fit.hessian);
  // With three parameters and the second fixed, the slots are 1, 0, 2: delta[3] takes qp.delta[2],
  // and delta[2] stays as read.
  for (int k = 1; k <= par.npar; ++k) {
    const int s = map.slot[static_cast<std::size_t>(k)];
    if (s != 0) par.delta[k] = qp.delta[s];
  }
  par.covmat = expand_covariance(map, qp.covmat);
  if (gradient) {
    // qfit holds p, delta and covmat by slot, as free_func expects. Its own Hessian record was
    // never filled, so the function values are evaluated anew.
    fit.gradient = gradient_at_estimate(qfit, free_func);
    // The index returned is a slot; 0 means no gradient and must not index map.first.
    if (fit.gradient.largest >= 1)
      fit.gradient.largest = map.first[static_cast<std::size_t>(fit.gradient.largest)];
    out.progress_and_log("%s", gradient_verdict(fit, dims).c_str());
  }
}

}  // namespace movra
