#include "model/likelihood.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace movra {
namespace {

// A Q this small (or not a number) makes the interpolation with log(Q) or
// -beta*Q meaningless; those formulas then use (1+beta)*P alone.
inline bool q_small(double Q) { return !(Q > 1e-8); }

}  // namespace

Likelihood make_likelihood(const Survey& data, const CovTables& cov, const ModelDims& dims, int mle,
                           int nthreads) {
  Likelihood lik;
  lik.data = &data;
  lik.cov = &cov;
  lik.dims = dims;
  lik.mle = mle;
  const int imx = data.imx;
  lik.first = nr::ivector(1, imx + 1);
  int slot = 1;
  for (int i = 1; i <= imx; ++i) {
    lik.first[i] = slot;
    const int n = data.wav[i] - 1;
    if (n > 0) slot += n;
  }
  lik.first[imx + 1] = slot;
  lik.ncontrib = slot - 1;
  const int nc = lik.ncontrib > 0 ? lik.ncontrib : 1;
  lik.lambda = nr::vector(1, nc);
  lik.pout = nr::vector(1, nc);
  lik.qout = nr::vector(1, nc);
  lik.origin = nr::ivector(1, nc);
  lik.origin.fill(1);
  for (int i = 1; i <= imx; ++i) {
    int k = lik.first[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++k) lik.origin[k] = data.s[data.mw[mi][i]][i];
  }
  lik.lambda.fill(0.0);
  lik.pout.fill(0.0);
  lik.qout.fill(0.0);
  lik.ll = nr::vector(1, dims.nlstate);
  lik.ll.fill(0.0);
  set_likelihood_threads(lik, nthreads);
  return lik;
}

int default_likelihood_threads(int ncontrib) {
  if (ncontrib < kMinContributionsForThreads) return 1;
  const unsigned hw = std::thread::hardware_concurrency();
  if (hw <= 1) return 1;
  return static_cast<int>(std::min<unsigned>(hw, kMaxLikelihoodThreads));
}

int set_likelihood_threads(Likelihood& lik, int nthreads) {
  lik.pool.reset();
  lik.thread_work.clear();
  const Survey& data = *lik.data;
  const int imx = data.imx;

  // The work of individual i: its model steps, plus one per interval for
  // the interval's own cost.
  auto cost = [&data](int i) {
    long long c = 0;
    for (int mi = 1; mi < data.wav[i]; ++mi) c += std::max(data.dh[mi][i], 0) + 1;
    return c;
  };
  long long total = 0;
  int contributing = 0;
  for (int i = 1; i <= imx; ++i) {
    const long long c = cost(i);
    total += c;
    if (c > 0) ++contributing;
  }
  int n = nthreads > 0 ? nthreads : default_likelihood_threads(lik.ncontrib);
  n = std::max(1, std::min(n, contributing));

  if (n > 1) {
    try {
      lik.pool = std::make_unique<ThreadPool>(n);
    } catch (const std::system_error&) {
      lik.pool.reset();
      n = 1;
    }
  }
  lik.nthreads = n;

  // Contiguous chunks: chunk k starts at the first individual before which
  // at least k/n of the total work lies.
  lik.chunk_first = nr::ivector(0, n);
  lik.chunk_first[0] = 1;
  int i = 1;
  long long done = 0;
  for (int k = 1; k < n; ++k) {
    const long long target = total * k / n;
    while (i <= imx && done < target) done += cost(i++);
    lik.chunk_first[k] = i;
  }
  lik.chunk_first[n] = imx + 1;

  // Each worker allocates its own Workspace on its own thread, so that the
  // allocator serves it from that thread's arena: small blocks allocated one
  // after another on one thread would share cache lines, and the work
  // matrices are rewritten at every model step.
  lik.thread_work.resize(static_cast<std::size_t>(n - 1));
  if (lik.pool) {
    const ModelDims dims = lik.dims;
    auto allocate = [&lik, &dims, n](int k) {
      if (k < n - 1) lik.thread_work[static_cast<std::size_t>(k)] = make_workspace(dims);
    };
    lik.pool->run(allocate);
  }
  return n;
}

double log_contribution(Evaluator ev, int mle, bool death, double P, double Q, double beta) {
  const bool one = ev == Evaluator::kFuncone;
  switch (mle) {
    case 1:
      // Death placed in the last step; survival interpolated linearly between
      // the D-1 and D step probabilities at the exact delay.
      if (death) return std::log(P - Q);
      return std::log((1 + beta) * P - beta * Q);
    case 2:
      if (one && death) return std::log(P - Q);
      if (q_small(Q)) return std::log((1 + beta) * P);
      return std::log((1 + beta) * P - beta * Q);
    case 3:
      if (one && death) return std::log(P - Q);
      if (q_small(Q)) return std::log((1 + beta) * P);
      return (1 + beta) * std::log(P) - beta * std::log(Q);
    case 4:
      if (death) return std::log(P - Q);
      return std::log(P);
    default:
      if (one && mle < 5 && death) return std::log(P - Q);
      return std::log(P);
  }
}

void individual_contributions(Likelihood& lik, Evaluator ev, const double* p1, int i,
                              Workspace& work) {
  const Survey& data = *lik.data;
  const CovTables& cov = *lik.cov;
  const ModelDims& dims = lik.dims;
  const int ns = dims.nstates();
  const int nintervals = data.wav[i] - 1;
  if (nintervals <= 0) return;

  // Age-independent entries, once per individual.
  nr::Vector& mc = work.modelcov;
  mc[1] = 1.0;
  for (int k = 1; k <= cov.terms.cptcovn; ++k) mc[2 + k] = data.covar[cov.terms.Tvar[k]][i];

  // Three row buffers: the distribution after the previous step, after the
  // current step, and the target of the next product.
  double* prev = work.oldm.row(1) - 1;  // prev[j], j = 1..ns
  double* cur = work.savm.row(1) - 1;
  double* next = work.newm.row(1) - 1;

  int slot = lik.first[i];
  for (int mi = 1; mi <= nintervals; ++mi, ++slot) {
    const int a = data.mw[mi][i];
    const int b = data.mw[mi + 1][i];
    const int s1 = data.s[a][i];
    const int s2 = data.s[b][i];
    const double age0 = data.agev[a][i];
    const int D = interval_steps(lik, ev, mi, i);

    // Row s1 of the identity, before any step.
    for (int j = 1; j <= ns; ++j) cur[j] = prev[j] = (j == s1) ? 1.0 : 0.0;
    for (int d = 0; d < D; ++d) {
      const double age = age0 + (d * dims.stepm) / 12.0;
      mc[2] = age;
      for (int k = 1; k <= cov.terms.cptcovage; ++k)
        mc[2 + cov.terms.Tage[k]] = data.covar[cov.terms.Tvar[cov.terms.Tage[k]]][i] * age;
      const nr::Matrix& pm = pmij(work.pmmij, mc, dims, p1);
      // next = cur x pm, summed over the middle index in increasing order.
      for (int k = 1; k <= ns; ++k) {
        double acc = 0.0;
        for (int j = 1; j <= ns; ++j) acc += cur[j] * pm[j][k];
        next[k] = acc;
      }
      double* const t = prev;
      prev = cur;
      cur = next;
      next = t;
    }
    const double P = cur[s2];
    const double Q = prev[s2];
    const double beta = static_cast<double>(data.bh[mi][i]) / dims.stepm;
    lik.lambda[slot] = log_contribution(ev, lik.mle, s2 > dims.nlstate, P, Q, beta);
    lik.pout[slot] = P;
    lik.qout[slot] = Q;
  }
}

double ordered_sum(Likelihood& lik, long* n_out, double* w_out) {
  const Survey& data = *lik.data;
  for (int k = 1; k <= lik.dims.nlstate; ++k) lik.ll[k] = 0.0;
  long n = 0;
  double w = 0.0;
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    const double wi = data.weight[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int s1 = lik.origin[slot];
      ++n;
      w += wi;
      lik.ll[s1] += 2 * wi * lik.lambda[slot];
    }
  }
  double L = 0.0;
  for (int k = 1; k <= lik.dims.nlstate; ++k) L += lik.ll[k];
  if (n_out) *n_out = n;
  if (w_out) *w_out = w;
  return -static_cast<double>(n) * L / w;
}

void all_contributions(Likelihood& lik, Evaluator ev, const double* p1, Workspace& work) {
  if (!lik.pool) {
    for (int i = 1; i <= lik.data->imx; ++i) individual_contributions(lik, ev, p1, i, work);
    return;
  }
  const int last = lik.nthreads - 1;
  auto chunk = [&lik, ev, p1, &work, last](int k) {
    Workspace& w = k == last ? work : lik.thread_work[static_cast<std::size_t>(k)];
    const int end = lik.chunk_first[k + 1];
    for (int i = lik.chunk_first[k]; i < end; ++i) individual_contributions(lik, ev, p1, i, w);
  };
  lik.pool->run(chunk);
}

double func(Likelihood& lik, const double* p1, Workspace& work) {
  all_contributions(lik, Evaluator::kFunc, p1, work);
  return ordered_sum(lik, nullptr, nullptr);
}

double funcone(Likelihood& lik, const double* p1, Workspace& work) {
  all_contributions(lik, Evaluator::kFuncone, p1, work);
  long n = 0;
  double w = 0.0;
  const double result = ordered_sum(lik, &n, &w);
  lik.ipmx = n;
  lik.sw = w;
  if (lik.globpr == 0) {
    lik.gipmx = lik.ipmx;
    lik.gsw = std::trunc(lik.sw);
  }
  return result;
}

BadContribution first_nonfinite(const Likelihood& lik) {
  BadContribution bad;
  const Survey& data = *lik.data;
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      if (!std::isfinite(lik.lambda[slot])) {
        bad.found = true;
        bad.i = i;
        bad.mi = mi;
        bad.slot = slot;
        return bad;
      }
    }
  }
  return bad;
}

}  // namespace movra
