// One-step transition probabilities with their covariance matrix by the
// delta method, and the confidence ellipses of pairs of them.
//
// Conventions. K = nlstate * ns one-step probabilities p(i->j), i live
// (1..nlstate), j any state (1..ns, staying included), numbered row by row:
// m = (i - 1) * ns + j. Parameters p[1..npar] and steps delta[1..npar] as in
// config/parameters.h; covmat is their npar x npar covariance. A gradient is
// the central difference G[t][m] = (P_m(p + d_t e_t) - P_m(p - d_t e_t)) *
// 0.5 / d_t, and the covariance of the probabilities is G' covmat G. Ages
// step by one year from bage while <= fage; a = (int)age indexes the tables.
// Ellipses are drawn in year^-1: probabilities and covariances are scaled
// by 12/stepm (once for a mean, twice for a covariance).
#ifndef MOVRA_INDICATORS_ONE_STEP_PROBABILITIES_H_
#define MOVRA_INDICATORS_ONE_STEP_PROBABILITIES_H_

#include "config/covariates.h"
#include "config/file_names.h"
#include "config/parameters.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/streams.h"

namespace movra {

// Work arrays of the delta method, allocated once per run of varprob.
struct OneStepWork {
  nr::Matrix G;       // [1..npar][1..K] gradient
  nr::Matrix U;       // [1..K][1..npar] G' covmat
  nr::Matrix W;       // [1..K][1..K]    G' covmat G
  nr::Vector gp, gm;  // [1..K] probabilities at p + d, p - d
  nr::Vector x;       // [1..npar] perturbed parameters
  nr::Vector prob;    // [1..K] probabilities at p
};

OneStepWork make_onestep_work(const ModelDims& dims);

// Computes, at `age` for combination `k`, the K one-step probabilities into
// ow.prob and their delta-method covariance matrix into ow.W (gradient in
// ow.G). Overwrites work.pmmij and work.modelcov; allocates nothing.
void onestep_delta_method(const ModelDims& dims, const CovTables& cov, const Parameters& params,
                          int k, double age, Workspace& work, OneStepWork& ow);

// The one-step probability step of the run: writes the files "prob",
// "probcov" and "probcor" + fileres (layouts in docs/formats.md), for
// every combination and age bage..fage; the confidence-ellipse commands of
// every pair of moves at every age that is a multiple of 5 into
// streams.ficgp, with the picture names subdirf2(names.optionfilefiname,
// "varpijgr") + "%d%1d%1d-%1d%1d.png"; the list entries into streams.fichtm
// and the pictures into streams.fichtmcov; the ellipse values into the log
// and, once per combination, on the console. A prob file that cannot be
// created is reported ("Problem with resultfile: %s\n", console and log)
// and skipped; the others are still written. An ellipse whose numbers are
// not all finite is written to the gnuplot file as a comment line, so that
// gnuplot never meets a missing number in a command; so is the closing
// replot of a pair that drew ages but no finite ellipse.
void varprob(const FileNames& names, const Parameters& params, const ModelDims& dims,
             const CovTables& cov, double bage, double fage, Workspace& work, Streams& streams);

}  // namespace movra

#endif  // MOVRA_INDICATORS_ONE_STEP_PROBABILITIES_H_
