/*
 * Turns the parameter covariance into percentile intervals for every derived figure. The free
 * slots are split into drawn and held ones, the covariance of the drawn ones is factorised, and
 * the tables at the estimates fix the figure count F by which every later array is indexed. Pool
 * parts then fill a draws-by-F array, each writing its own rows, and a second pass reads that
 * array by column, so it may start only when all draws are done. Each failure returns before the
 * tables are computed and leaves the draw count at 0.
 */
#include "forecast/simulation_intervals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <system_error>

#include "indicators/intervals.h"
#include "numeric/random_stream.h"
#include "numeric/thread_pool.h"

namespace movra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A copy of the estimates p and their steps delta (the derived tables read
// no covariance).
Parameters copy_estimates(const Parameters& src) {
  Parameters c;
  c.npar = src.npar;
  c.p = nr::vector(1, src.npar);
  c.delta = nr::vector(1, src.npar);
  for (int k = 1; k <= src.npar; ++k) {
    c.p[k] = src.p[k];
    // An empty delta becomes a vector of zeros, so the copy has the same shape either way.
    c.delta[k] = src.delta.empty() ? 0.0 : src.delta[k];
  }
  return c;
}

}  // namespace

void draw_normals(std::uint64_t seed, int d, int n, double* z) {
  std::uint64_t s = seed;
  // The product is taken before the xor and wraps modulo 2^64. Using d + 1 keeps the multiplier
  // from vanishing for draw 0.
  std::uint64_t x = splitmix64(s) ^ (static_cast<std::uint64_t>(d) + 1) * 0xD1B54A32D192ED03ULL;
  for (int i = 0; i < n; i += 2) {
    // Box-Muller: 1 - u lies in (0, 1], so the log is finite.
    const double r = std::sqrt(-2.0 * std::log(1.0 - uniform01(x)));
    // The radius takes its uniform before the angle does; swapping the two would change the
    // numbers produced for a given seed.
    const double t = 2.0 * std::numbers::pi * uniform01(x);
    z[i] = r * std::cos(t);
    // An odd n drops the last sine: n = 3 consumes four uniforms, keeps z[0..2] and never writes
    // past the end of z.
    if (i + 1 < n) z[i + 1] = r * std::sin(t);
  }
}

bool cholesky(const nr::Matrix& a, int n, nr::Matrix& l) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) l[i][j] = 0.0;
  // Works column by column, so that the entries to the left of column j are final when its pivot
  // is formed. For a = (4, 2; 2, 5): l11 = 2, l21 = 2 / 2 = 1, l22 = sqrt(5 - 1) = 2. On failure l
  // is left partly filled.
  for (int j = 1; j <= n; ++j) {
    double s = a[j][j];
    for (int k = 1; k < j; ++k) s -= l[j][k] * l[j][k];
    // A NaN pivot would pass the test s <= 0, hence the separate finiteness check.
    if (!std::isfinite(s) || s <= 0) return false;
    l[j][j] = std::sqrt(s);
    for (int i = j + 1; i <= n; ++i) {
      double t = a[i][j];
      for (int k = 1; k < j; ++k) t -= l[i][k] * l[j][k];
      l[i][j] = t / l[j][j];
      if (!std::isfinite(l[i][j])) return false;
    }
  }
  return true;
}

SimulationIntervals simulation_intervals(const DerivedInputs& in, const Parameters& params,
                                         const ParameterMap& given, const SimulationRequest& req,
                                         std::string* why) {
  SimulationIntervals out;
  const int npar = in.dims.npar();
  if (req.draws <= 0 || npar <= 0) return out;
  const ParameterMap map = given.npar == npar ? given : identity_parameter_map(npar);
  const int nfree = map.nfree;
  out.nfree = nfree;
  if (nfree == 0) {
    *why = "every parameter is fixed";
    return out;
  }
  const nr::Matrix& V = params.covmat;
  // The 1-based index in p, and so in V, of the first parameter that slot s governs.
  const auto first = [&map](int s) { return map.first[static_cast<std::size_t>(s)]; };
  // The slots with a variance are drawn; the others are held.
  std::vector<int> drawn;
  std::vector<int> held_slots;
  for (int s = 1; s <= nfree; ++s) {
    const double v = V[first(s)][first(s)];
    (std::isfinite(v) && v > 0 ? drawn : held_slots).push_back(s);
  }
  const int nd = static_cast<int>(drawn.size());
  if (nd == 0) {
    *why = "no parameter has a variance";
    return out;
  }
  nr::Matrix L;
  {
    // C is indexed by position in drawn, not by slot: with slots 1 and 3 drawn, C[2][1] is the
    // covariance of slots 3 and 1.
    nr::Matrix C = nr::matrix(1, nd, 1, nd);
    for (int a = 1; a <= nd; ++a)
      for (int b = 1; b <= nd; ++b)
        C[a][b] = V[first(drawn[static_cast<std::size_t>(a - 1)])]
                   [first(drawn[static_cast<std::size_t>(b - 1)])];
    L = nr::matrix(1, nd, 1, nd);
    if (!cholesky(C, nd, L)) {
      *why = "the covariance of the parameters drawn is not positive definite";
      return out;
    }
  }
  for (int s : held_slots) out.held.push_back(first(s));

  Workspace work0 = make_workspace(in.dims);
  const DerivedTables point = derived_tables(in, params, work0);
  std::vector<double> at_estimates;
  flatten(point, at_estimates);
  const std::size_t F = at_estimates.size();
  nr::Vector qhat = nr::vector(1, nfree);
  reduce_parameters(map, &params.p[1], &qhat[1]);

  // A figure that moves with a held slot gets no interval.
  std::vector<bool> masked(F, false);
  for (int s : held_slots) {
    Parameters moved = copy_estimates(params);
    nr::Vector q = nr::vector(1, nfree);
    for (int t = 1; t <= nfree; ++t) q[t] = qhat[t];
    const double step = params.delta.empty() ? 0.0 : params.delta[first(s)];
    // Without a usable finite-difference step the slot is still nudged, by 1e-4, since an unmoved
    // slot would mask nothing.
    q[s] += step != 0 && std::isfinite(step) ? step : 1e-4;
    expand_parameters(map, &q[1], &moved.p[1]);
    std::vector<double> v;
    flatten(derived_tables(in, moved, work0), v);
    // The comparison is exact, so the smallest change masks a figure. Written as a negated
    // equality, it also masks a NaN on either side.
    for (std::size_t f = 0; f < F; ++f)
      if (f >= v.size() || !(v[f] == at_estimates[f])) masked[f] = true;
  }

  // values[d * F + f]: figure f of draw d.
  const std::size_t D = static_cast<std::size_t>(req.draws);
  // Starting from NaN makes a row that no draw fills read as missing.
  std::vector<double> values(D * F, kNaN);
  const int nthreads = std::max(1, std::min(req.threads, req.draws));
  // A system that cannot start the threads runs the draws on this one.
  std::optional<ThreadPool> threads;
  try {
    threads.emplace(nthreads);
  } catch (const std::system_error&) {
    threads.emplace(1);
  }
  ThreadPool& pool = *threads;
  const int parts = pool.size();
  auto run_draws = [&](int part) {
    Workspace work = make_workspace(in.dims);
    Parameters p = copy_estimates(params);
    nr::Vector q = nr::vector(1, nfree);
    std::vector<double> z(static_cast<std::size_t>(std::max(nd, 1)));
    std::vector<double> flat;
    // Draws are dealt out in strides: with 4 parts, part 1 takes draws 1, 5, 9 and so on. No two
    // parts share a row of values, so no lock is needed.
    for (int d = part; d < req.draws; d += parts) {
      draw_normals(req.seed, d, nd, z.data());
      // Each draw restarts from the estimates; otherwise the shifts would pile up from one draw to
      // the next.
      for (int s = 1; s <= nfree; ++s) q[s] = qhat[s];
      for (int a = 1; a <= nd; ++a) {
        double x = 0.0;
        for (int b = 1; b <= a; ++b) x += L[a][b] * z[static_cast<std::size_t>(b - 1)];
        q[drawn[static_cast<std::size_t>(a - 1)]] += x;
      }
      expand_parameters(map, &q[1], &p.p[1]);
      flat.clear();
      flatten(derived_tables(in, p, work), flat);
      if (flat.size() != F) continue;  // a draw whose tables differ in shape counts as missing
      std::copy(flat.begin(), flat.end(), values.begin() + static_cast<std::ptrdiff_t>(d * F));
    }
  };
  pool.run(run_draws);

  std::vector<double> lo(F, kNaN), hi(F, kNaN);
  auto run_percentiles = [&](int part) {
    std::vector<double> column(D);
    for (std::size_t f = static_cast<std::size_t>(part); f < F;
         f += static_cast<std::size_t>(parts)) {
      // Skipped figures keep the NaN that lo and hi were filled with.
      if (masked[f] || !std::isfinite(at_estimates[f])) continue;
      for (std::size_t d = 0; d < D; ++d) column[d] = values[d * F + f];
      const Interval iv = percentile_interval(column);
      lo[f] = iv.lower;
      hi[f] = iv.upper;
    }
  };
  pool.run(run_percentiles);

  out.draws = req.draws;
  out.seed = req.seed;
  // The copies only supply table sizes for unflatten, which then overwrites their figures.
  out.lower = point;
  out.upper = point;
  unflatten(lo, out.lower);
  unflatten(hi, out.upper);
  return out;
}

}  // namespace movra
