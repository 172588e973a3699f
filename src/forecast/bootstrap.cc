/*
 * Refits the model to resampled surveys and turns the scatter of the refits into an interval and a
 * standard error per derived figure. bootstrap_replicates multiplies the counts of resample_counts
 * into the survey's weights and minimises again; replicate_figures can then attach the derived
 * figures, and bootstrap_intervals uses those, or computes them where absent, before it works
 * figure by figure. The parallel parts take replicate numbers from a shared atomic counter, own
 * their workspaces and write only to the slots of the replicates they took. The nr vectors count
 * from 1 and Replicate::p from 0, hence the shifts by one in the copies.
 */
#include "forecast/bootstrap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "indicators/intervals.h"
#include "model/estimation.h"
#include "model/likelihood.h"
#include "model/likelihood_gradient.h"
#include "numeric/bfgs.h"
#include "numeric/random_stream.h"
#include "numeric/thread_pool.h"

namespace movra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A pool of n parts; one part when the system cannot start the threads.
void make_pool(std::optional<ThreadPool>& pool, int n) {
  try {
    pool.emplace(n);
  } catch (const std::system_error&) {
    pool.emplace(1);
  }
}

// What one thread reuses from replicate to replicate: its weights (that it
// overwrites), the likelihood built once on the survey,
// the gradient's and the tables' work.
struct ReplicateWorker {
  std::vector<double> weights;  // 0..imx (0 unused)
  // Optional because a part builds its likelihood only once it runs; gw is made from it, so the
  // likelihood has to come first.
  std::optional<Likelihood> lik;
  GradientWork gw;
  Workspace work;
};

// The parameter record that a replicate's vectors are copied into: npar
// slots with the scales of `params` (0 where it has none).
Parameters replicate_parameters(const Parameters& params, int npar) {
  Parameters p;
  p.npar = npar;
  p.p = nr::vector(1, p.npar);
  p.delta = nr::vector(1, p.npar);
  for (int j = 1; j <= p.npar; ++j) p.delta[j] = params.delta.empty() ? 0.0 : params.delta[j];
  return p;
}

}  // namespace

// The map first collects the distinct values (a repeat adds nothing), then numbers them in key
// order. Values 3, 1, 3, 0 give strata 2, 1, 2, 0 and a count of 3. An empty survey with a column
// gives a count of 0, which resample_counts raises to 1.
std::vector<int> strata_of(const Survey& survey, int column, int* count) {
  std::vector<int> out(static_cast<std::size_t>(std::max(survey.imx, 0)), 0);
  if (column <= 0) {
    *count = 1;
    return out;
  }
  std::map<double, int> code;
  for (int i = 1; i <= survey.imx; ++i) code.emplace(survey.covar[column][i], 0);
  int next = 0;
  for (auto& [value, index] : code) index = next++;
  for (int i = 1; i <= survey.imx; ++i)
    out[static_cast<std::size_t>(i - 1)] = code.at(survey.covar[column][i]);
  *count = next;
  return out;
}

// A stratum of n_h members gets exactly n_h draws, so its counts add up to its size. The strata
// draw in turn from the one stream x, so another order of strata would change the draws.
std::vector<int> resample_counts(std::uint64_t seed, int r, const std::vector<int>& stratum,
                                 int nstrata) {
  // The members of each stratum, in individual order.
  std::vector<std::vector<int>> members(static_cast<std::size_t>(std::max(nstrata, 1)));
  for (std::size_t i = 0; i < stratum.size(); ++i)
    members[static_cast<std::size_t>(stratum[i])].push_back(static_cast<int>(i));
  std::uint64_t s = seed ^ 0xB0075B0075B0075BULL;
  std::uint64_t x = splitmix64(s) ^ (static_cast<std::uint64_t>(r) + 1) * 0xD1B54A32D192ED03ULL;
  std::vector<int> k(stratum.size(), 0);
  for (const std::vector<int>& m : members) {
    const double n = static_cast<double>(m.size());
    // With m = {0, 2, 5}, a draw u = 0.7 gives 0.7 * 3 = 2.1, index 2, and adds one to k[5]. The
    // min is a second guard on the index.
    for (std::size_t d = 0; d < m.size(); ++d) {
      // u < 1, so the index is at most n - 1.
      const std::size_t at = static_cast<std::size_t>(uniform01(x) * n);
      ++k[static_cast<std::size_t>(m[std::min(at, m.size() - 1)])];
    }
  }
  return k;
}

// The end of part k is the same expression as the start of part k + 1, so the shares neither
// overlap nor leave gaps: B = 10 in 3 parts gives [0, 3), [3, 6), [6, 10). The product is taken in
// long long so that b * k cannot overflow an int.
void part_range(int B, int k, int n, int* first, int* last) {
  const long long b = B;
  *first = static_cast<int>(b * (k - 1) / n);
  *last = static_cast<int>(b * k / n);
}

std::vector<Replicate> bootstrap_replicates(const Survey& survey, const CovTables& cov,
                                            const ModelDims& dims, const Parameters& params,
                                            const ParameterMap& given, const BootstrapRequest& req,
                                            int first, int last) {
  std::vector<Replicate> out;
  const int npar = dims.npar();
  if (last <= first || npar <= 0) return out;
  const ParameterMap map = given.npar == npar ? given : identity_parameter_map(npar);
  const int nfree = map.nfree;
  int nstrata = 1;
  const std::vector<int> stratum = strata_of(survey, req.strata_column, &nstrata);
  // The vectors keep one slot even when no parameter is free; the nfree tests then skip the
  // reduction and the minimisation.
  nr::Vector qhat = nr::vector(1, std::max(nfree, 1));
  if (nfree > 0) reduce_parameters(map, &params.p[1], &qhat[1]);

  // Sized before the parts start: they write to its elements at the same time, and a vector that
  // grew would move them.
  out.resize(static_cast<std::size_t>(last - first));
  std::optional<ThreadPool> pool;
  // No more parts than replicates: 8 threads for replicates 10 to 12 make 3 parts, since each part
  // pays for a likelihood of its own.
  make_pool(pool, std::max(1, std::min(req.threads, last - first)));
  std::atomic<int> next{first};
  auto part = [&](int) {
    ReplicateWorker wk;
    wk.weights.assign(static_cast<std::size_t>(survey.imx) + 1, 0.0);
    wk.lik.emplace(make_likelihood(survey, cov, dims, req.mle, 1));
    Likelihood& lik = *wk.lik;
    wk.gw = make_gradient_work(lik);
    wk.work = make_workspace(dims);
    std::vector<double> pfull(static_cast<std::size_t>(npar) + 1, 0.0);
    std::vector<double> gfull(static_cast<std::size_t>(npar) + 1, 0.0);
    // The minimiser sees only the free parameters: the point is expanded to the full vector for
    // the likelihood, and the full gradient is reduced back to the free ones.
    const ObjectiveWithGradient fg = [&](const double* q1, double* gq1) {
      expand_parameters(map, q1, pfull.data());
      const double f = func_gradient(lik, pfull.data(), gfull.data(), wk.work, wk.gw);
      reduce_gradient(map, gfull.data(), gq1);
      return f;
    };
    nr::Vector q = nr::vector(1, std::max(nfree, 1));
    // Fits differ in length, so a part takes the next number when it is done rather than a fixed
    // share; the slot r - first restores the order.
    for (int r = next.fetch_add(1); r < last; r = next.fetch_add(1)) {
      Replicate& rep = out[static_cast<std::size_t>(r - first)];
      rep.r = r;
      const std::vector<int> k = resample_counts(req.seed, r, stratum, nstrata);
      for (int i = 1; i <= survey.imx; ++i)
        wk.weights[static_cast<std::size_t>(i)] =
            survey.weight[i] * k[static_cast<std::size_t>(i - 1)];
      set_likelihood_weights(lik, wk.weights.data());
      // q still holds the previous fit of this part. Without the reset a result would depend on
      // which replicates the part had fitted before.
      for (int s = 1; s <= nfree; ++s) q[s] = qhat[s];
      BfgsResult res;
      if (nfree > 0) {
        BfgsOptions opt;
        opt.ftol = req.ftol;
        // The gradient tolerance follows ftol, so a tighter run tightens both stopping rules.
        opt.gtol = kBfgsDecrementPerFtol * req.ftol;
        opt.start_from_differences = true;
        res = bfgs_minimise(q, nfree, fg, opt);
      }
      rep.iterations = res.iterations;
      // Both failure branches leave before rep.p is filled; the empty p and the flag keep the
      // replicate out of the derived tables, while its iterations stay recorded.
      if (res.stop == BfgsStop::kNotFinite || !std::isfinite(res.f)) {
        rep.failed = true;
        rep.why = "-2 log L not finite";
        continue;
      }
      if (res.stop == BfgsStop::kIterationLimit) {
        rep.failed = true;
        rep.why = "iteration limit";
        continue;
      }
      rep.p.assign(&params.p[1], &params.p[1] + npar);
      if (nfree > 0) expand_parameters(map, &q[1], rep.p.data());
    }
  };
  pool->run(part);
  return out;
}

void replicate_figures(const DerivedInputs& in, const Parameters& params,
                       std::vector<Replicate>& reps, int threads) {
  const int npar = in.dims.npar();
  std::size_t F = 0;
  {
    Workspace w = make_workspace(in.dims);
    // The tables at params.p set the expected number of figures, F; the comparison below is on
    // that total alone.
    F = figure_count(derived_tables(in, params, w));
  }
  std::optional<ThreadPool> pool;
  make_pool(pool, std::max(1, threads));
  std::atomic<std::size_t> next{0};
  auto tables = [&](int) {
    Workspace work = make_workspace(in.dims);
    Parameters p = replicate_parameters(params, npar);
    for (std::size_t r = next.fetch_add(1); r < reps.size(); r = next.fetch_add(1)) {
      Replicate& rep = reps[r];
      rep.figures.clear();
      if (rep.failed || static_cast<int>(rep.p.size()) != npar) continue;
      for (int j = 1; j <= npar; ++j) p.p[j] = rep.p[static_cast<std::size_t>(j - 1)];
      flatten(derived_tables(in, p, work), rep.figures);
      // A cleared record is not marked failed here: bootstrap_intervals computes its tables again,
      // finds the wrong size and counts it.
      if (rep.figures.size() != F) rep.figures.clear();
    }
  };
  pool->run(tables);
}

BootstrapIntervals bootstrap_intervals(const DerivedInputs& in, const Parameters& params,
                                       const std::vector<Replicate>& reps, int threads) {
  BootstrapIntervals out;
  out.replicates = static_cast<int>(reps.size());
  const int npar = in.dims.npar();
  Workspace work0 = make_workspace(in.dims);
  const DerivedTables point = derived_tables(in, params, work0);
  std::vector<double> at;
  flatten(point, at);
  const std::size_t F = at.size();
  const std::size_t R = reps.size();
  // values[r * F + f]: figure f of replicate r; ok[r]: its tables are there.
  std::vector<double> values(R * F, kNaN);
  // One char per replicate, since neighbouring bits of a vector<bool> could not be written from
  // several threads at once.
  std::vector<char> ok(R, 0);
  std::optional<ThreadPool> pool;
  make_pool(pool, std::max(1, threads));
  // Read from the pool, not from `threads`: after the fallback to one part, a stride of `threads`
  // would leave figures without a result.
  const int parts = pool->size();
  std::atomic<std::size_t> next{0};
  auto tables = [&](int) {
    Workspace work = make_workspace(in.dims);
    Parameters p = replicate_parameters(params, npar);
    std::vector<double> flat;
    for (std::size_t r = next.fetch_add(1); r < R; r = next.fetch_add(1)) {
      const Replicate& rep = reps[r];
      if (rep.failed || static_cast<int>(rep.p.size()) != npar) continue;
      if (rep.figures.size() == F) {  // computed where it was fitted
        std::copy(rep.figures.begin(), rep.figures.end(),
                  values.begin() + static_cast<std::ptrdiff_t>(r * F));
        ok[r] = 1;
        continue;
      }
      for (int j = 1; j <= npar; ++j) p.p[j] = rep.p[static_cast<std::size_t>(j - 1)];
      flat.clear();
      flatten(derived_tables(in, p, work), flat);
      if (flat.size() != F) continue;
      std::copy(flat.begin(), flat.end(), values.begin() + static_cast<std::ptrdiff_t>(r * F));
      ok[r] = 1;
    }
  };
  pool->run(tables);
  for (std::size_t r = 0; r < R; ++r)
    if (!ok[r]) {
      // Counted after the pool has run, on one thread, so the list follows the order of reps.
      ++out.failed;
      out.failed_replicates.push_back(reps[r].r);
    }

  std::vector<double> lo(F, kNaN), hi(F, kNaN), se(F, kNaN);
  auto columns = [&](int part) {
    std::vector<double> column;
    // Figures are dealt out by stride: with 4 parts, part 1 takes figures 1, 5, 9 and so on, and
    // no two parts write the same element of lo, hi or se.
    for (std::size_t f = static_cast<std::size_t>(part); f < F;
         f += static_cast<std::size_t>(parts)) {
      // A figure that is not finite at the estimates keeps the NaN it was given in all three
      // vectors.
      if (!std::isfinite(at[f])) continue;
      column.clear();
      for (std::size_t r = 0; r < R; ++r)
        if (ok[r]) column.push_back(values[r * F + f]);
      // The SE over the finite values, in replicate order (the same bits
      // for any split).
      double n = 0, mean = 0;
      for (double v : column)
        if (std::isfinite(v)) {
          n += 1;
          mean += v;
        }
      // Values 2, 4, 6 give mean 4, ss = 8 and an SE of sqrt(8 / 2) = 2.
      if (n >= 2) {
        mean /= n;
        double ss = 0;
        for (double v : column)
          if (std::isfinite(v)) ss += (v - mean) * (v - mean);
        se[f] = std::sqrt(ss / (n - 1));
      }
      const Interval iv = percentile_interval(column);
      lo[f] = iv.lower;
      hi[f] = iv.upper;
    }
  };
  pool->run(columns);
  // The copies of `point` only lend their shape; unflatten overwrites each of their figures.
  out.lower = point;
  out.upper = point;
  out.se = point;
  unflatten(lo, out.lower);
  unflatten(hi, out.upper);
  unflatten(se, out.se);
  return out;
}

}  // namespace movra
