#include "indicators/gof_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>

#include "model/likelihood.h"
#include "model/likelihood_gradient.h"
#include "numeric/random_stream.h"
#include "numeric/thread_pool.h"

namespace movra {
namespace {

// The most halvings of a refit's Newton step.
constexpr int kMaxHalvings = 8;
// The most memory the parts take together: fewer parts run when they would
// take more (a part at a million people takes some 250 MB).
constexpr double kMaxPartBytes = 2048.0 * 1024.0 * 1024.0;

// The bytes of what one part holds while it runs: the arrays of the survey
// that replicate_base copies, and per interval of the design the slots of
// its likelihood and gradient (lambda, P, Q, origin, table row and group,
// two partial derivatives) and the simulated from, to and death step.
double part_bytes(const Survey& s, std::size_t intervals) {
  const auto mat = [](const auto& m) {
    return m.empty() ? 0.0
                     : static_cast<double>(m.rhi() - m.rlo() + 1) *
                           static_cast<double>(m.chi() - m.clo() + 1) * sizeof(m[m.rlo()][m.clo()]);
  };
  const double per_person = 8.0 * 3 + 4.0;  // num, weight, agedc, wav
  const double per_interval = 8.0 * 3 + 4.0 + 8.0 + 4.0 + 8.0 * 2 + 4.0 * 3;
  return static_cast<double>(s.imx) * per_person + mat(s.s) + mat(s.dh) + mat(s.bh) +
         static_cast<double>(intervals) * per_interval;
}

// The stream of one (seed, replicate, individual): splitmix64 from a start
// that mixes the three.
struct Stream {
  std::uint64_t state;
  Stream(std::uint64_t seed, int replicate, int individual)
      : state(mix64(mix64(seed ^ 0x6A09E667F3BCC909ULL) +
                    static_cast<std::uint64_t>(replicate) * 0x9E3779B97F4A7C15ULL) ^
              mix64(static_cast<std::uint64_t>(individual) + 0xBB67AE8584CAA73BULL)) {}
  std::uint64_t next() { return splitmix64(state); }
  double uniform() { return uniform01(state); }
};

template <typename T>
nr::Vec<T> copy_of(const nr::Vec<T>& v) {
  if (v.empty()) return {};
  nr::Vec<T> c(v.lo(), v.hi(), "allocation failure in the bootstrap");
  for (int i = v.lo(); i <= v.hi(); ++i) c[i] = v[i];
  return c;
}

template <typename T>
nr::Mat<T> copy_of(const nr::Mat<T>& m) {
  if (m.empty()) return {};
  nr::Mat<T> c(m.rlo(), m.rhi(), m.clo(), m.chi());
  for (int i = m.rlo(); i <= m.rhi(); ++i)
    for (int j = m.clo(); j <= m.chi(); ++j) c[i][j] = m[i][j];
  return c;
}

// What the likelihood reads of `s`, for one part's replicates: copies of
// what write_replicate changes (the states, the usable waves, the steps)
// and of the vectors; the other matrices, which no replicate changes, read
// those of `s`.
std::unique_ptr<Survey> replicate_base(const Survey& s) {
  auto r = std::make_unique<Survey>();
  r->imx = s.imx;
  r->num = copy_of(s.num);
  r->weight = copy_of(s.weight);
  r->covar = nr::Matrix::borrowed(s.covar);
  r->agedc = copy_of(s.agedc);
  r->s = copy_of(s.s);
  r->mint = nr::Matrix::borrowed(s.mint);
  r->anint = nr::Matrix::borrowed(s.anint);
  r->agev = nr::Matrix::borrowed(s.agev);
  r->wav = copy_of(s.wav);
  r->mw = nr::IMatrix::borrowed(s.mw);
  r->dh = copy_of(s.dh);
  r->bh = copy_of(s.bh);
  return r;
}

// Draws the state after one step from `state` by row `state` of pm.
int draw(const nr::Matrix& pm, int state, int ns, double u) {
  double acc = 0;
  for (int j = 1; j < ns; ++j) {
    acc += pm[state][j];
    if (u < acc) return j;
  }
  return ns;
}

// The same draw from the row of a step table's matrix (row[k - 1] = pm[state][k]).
int draw(const double* row, int ns, double u) {
  double acc = 0;
  for (int j = 1; j < ns; ++j) {
    acc += row[j - 1];
    if (u < acc) return j;
  }
  return ns;
}

// Simulates replicate r at p1: from[k], to[k] of each interval (0 after a
// simulated death), and death_step[k], the step of a simulated death (0
// when none). The matrices are those of `at_p1` (the design's step table at
// p1) when it is not null, else computed step by step: the same bits.
void simulate(const GoodnessOfFit& g, const Survey& survey, const CovTables& cov,
              const ModelDims& dims, const double* p1, const GofStepValues* at_p1,
              std::uint64_t seed, int r, Workspace& work, std::vector<int>* from,
              std::vector<int>* to, std::vector<int>* death_step) {
  const GofStepTable& table = g.design.steps;
  const std::size_t nn = static_cast<std::size_t>(dims.nstates() * dims.nstates());
  const std::vector<GofInterval>& iv = g.design.intervals;
  const int nl = dims.nlstate, ns = dims.nstates();
  from->assign(iv.size(), 0);
  to->assign(iv.size(), 0);
  death_step->assign(iv.size(), 0);
  int person = 0, state = 0;
  bool alive = false;
  Stream rng(seed, r, 0);
  for (std::size_t k = 0; k < iv.size(); ++k) {
    const GofInterval& v = iv[k];
    if (v.i != person) {
      person = v.i;
      state = v.from;  // the data's state at the first usable wave
      alive = true;
      rng = Stream(seed, r, v.i);
    }
    if (!alive) continue;
    (*from)[k] = state;
    const double beta = static_cast<double>(v.bh) / dims.stepm;
    // The steps taken: dh, less the last with probability -beta when the
    // remainder is negative, plus one with probability beta when positive.
    int steps = v.dh;
    const double u = rng.uniform();
    if (beta < 0 && u < -beta) --steps;
    if (beta > 0 && u < beta) ++steps;
    const int* step_mats =
        at_p1 != nullptr ? &table.step_index[static_cast<std::size_t>(
                               table.chain_step[static_cast<std::size_t>(table.interval_chain[k])])]
                         : nullptr;
    for (int d = 0; d < steps; ++d) {
      if (step_mats != nullptr) {
        const double* pm = &at_p1->mats[static_cast<std::size_t>(step_mats[d]) * nn];
        state = draw(pm + static_cast<std::size_t>((state - 1) * ns), ns, rng.uniform());
      } else {
        gof_model_terms(work.modelcov, survey, cov.terms, v.i, v.age + (d * dims.stepm) / 12.0);
        const nr::Matrix& pm = pmij(work.pmmij, work.modelcov, dims, p1);
        state = draw(pm, state, ns, rng.uniform());
      }
      if (state > nl) {
        (*death_step)[k] = d + 1;
        alive = false;
        break;
      }
    }
    (*to)[k] = state;
  }
}

// Writes the replicate into `rep` (a copy of the survey): the states, the
// usable waves and the steps of every simulated interval.
void write_replicate(const GoodnessOfFit& g, const std::vector<int>& to,
                     const std::vector<int>& death_step, Survey& rep) {
  const std::vector<GofInterval>& iv = g.design.intervals;
  for (std::size_t k = 0; k < iv.size(); ++k) {
    if (to[k] == 0) continue;
    const GofInterval& v = iv[k];
    rep.s[rep.mw[v.mi + 1][v.i]][v.i] = to[k];
    rep.wav[v.i] = v.mi + 1;
    if (death_step[k] > 0) {
      rep.dh[v.mi][v.i] = death_step[k];
      rep.bh[v.mi][v.i] = 0;
    } else {
      rep.dh[v.mi][v.i] = v.dh;
      rep.bh[v.mi][v.i] = v.bh;
    }
  }
}

}  // namespace

std::vector<int> gof_simulate(const GoodnessOfFit& g, const Survey& survey, const CovTables& cov,
                              const ModelDims& dims, const nr::Vector& p, std::uint64_t seed,
                              int replicate) {
  Workspace work = make_workspace(dims);
  GofStepValues at_p;
  if (g.design.steps.active) gof_step_values(g.design.steps, survey, cov, dims, &p[1], work, &at_p);
  std::vector<int> from, to, death_step;
  simulate(g, survey, cov, dims, &p[1], g.design.steps.active ? &at_p : nullptr, seed, replicate,
           work, &from, &to, &death_step);
  return to;
}

void gof_bootstrap(GoodnessOfFit& g, const Survey& survey, const CovTables& cov,
                   const ModelDims& dims, const nr::Vector& p, const GofBootstrapSetup& setup) {
  if (setup.replicates <= 0 || g.design.intervals.empty()) return;
  const int R = setup.replicates;
  const int npar = dims.npar();
  g.replicates = R;
  g.seed = setup.seed;
  g.refitted = setup.covariance != nullptr && !setup.covariance->empty();
  g.replicate_statistics.assign(static_cast<std::size_t>(R), 0.0);

  // The matrices of the draws, at the estimates for every replicate.
  GofStepValues at_p;
  if (g.design.steps.active) {
    Workspace work = make_workspace(dims);
    gof_step_values(g.design.steps, survey, cov, dims, &p[1], work, &at_p);
  }
  const GofStepValues* at_p1 = g.design.steps.active ? &at_p : nullptr;
  auto part_task = [&](int part, int nparts) {
    std::unique_ptr<Survey> rep = replicate_base(survey);
    Workspace work = make_workspace(dims);
    std::vector<int> from, to, death_step;
    std::vector<double> expected, grad(static_cast<std::size_t>(npar)), step(grad);
    GofStepValues at_theta;
    nr::Vector theta = nr::vector(1, npar);
    for (int r = part; r < R; r += nparts) {
      simulate(g, survey, cov, dims, &p[1], at_p1, setup.seed, r, work, &from, &to, &death_step);
      for (int k = 1; k <= npar; ++k) theta[k] = p[k];
      if (g.refitted) {
        write_replicate(g, to, death_step, *rep);
        Likelihood lik = make_likelihood(*rep, cov, dims, setup.mle, 1);
        GradientWork gw = make_gradient_work(lik);
        const double f0 = func_gradient(lik, &p[1], grad.data(), work, gw);
        // theta_r = theta - (V / 2) g_r: V inverts the Hessian of -log L,
        // g_r is the gradient of -2 log L. Halved while it does not lower
        // -2 log L of the replicate (a step too long where the likelihood
        // is far from quadratic), at most kMaxHalvings times; else theta.
        for (int k = 1; k <= npar; ++k) {
          double s = 0;
          for (int l = 1; l <= npar; ++l)
            s += (*setup.covariance)[k][l] * grad[static_cast<std::size_t>(l - 1)];
          step[static_cast<std::size_t>(k - 1)] = -0.5 * s;
        }
        double scale = 1.0;
        bool lowered = false;
        for (int h = 0; h <= kMaxHalvings && std::isfinite(f0); ++h, scale /= 2) {
          for (int k = 1; k <= npar; ++k)
            theta[k] = p[k] + scale * step[static_cast<std::size_t>(k - 1)];
          const double f1 = func(lik, &theta[1], work);
          if (std::isfinite(f1) && f1 <= f0) {
            lowered = true;
            break;
          }
        }
        if (!lowered)
          for (int k = 1; k <= npar; ++k) theta[k] = p[k];
      }
      // With the step table, the expected numbers are read from its rows at
      // theta as the statistic needs them.
      double x2;
      if (g.design.steps.active) {
        gof_step_values(g.design.steps, *rep, cov, dims, &theta[1], work, &at_theta);
        x2 = gof_statistic(g.design, at_theta, dims, from, to).statistic;
      } else {
        gof_expected(g.design, *rep, cov, dims, &theta[1], from, work, &expected);
        x2 = gof_statistic(g.design, expected, from, to).statistic;
      }
      g.replicate_statistics[static_cast<std::size_t>(r)] = x2;
    }
  };
  int nthreads = std::clamp(setup.threads, 1, R);
  const double bytes = part_bytes(survey, g.design.intervals.size());
  if (bytes > 0)
    nthreads = std::max(1, std::min(nthreads, static_cast<int>(kMaxPartBytes / bytes)));
  std::unique_ptr<ThreadPool> pool;
  if (nthreads > 1) {
    try {
      pool = std::make_unique<ThreadPool>(nthreads);
    } catch (const std::system_error&) {
      nthreads = 1;
    }
  }
  if (pool) {
    auto task = [&](int part) { part_task(part, nthreads); };
    pool->run(task);
  } else {
    part_task(0, 1);
  }
  long at_least = 0;
  for (const double x : g.replicate_statistics)
    if (x >= g.test.statistic) ++at_least;
  g.p = static_cast<double>(1 + at_least) / static_cast<double>(1 + R);
}

}  // namespace movra
