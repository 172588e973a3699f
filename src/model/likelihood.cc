#include "model/likelihood.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace movra {
namespace {

// A Q this small (or not a number) makes the interpolation with log(Q) or
// -beta*Q meaningless; those formulas then use (1+beta)*P alone.
inline bool q_small(double Q) { return !(Q > 1e-8); }

// -N L / W from the per-state sums: L = ll[1] + ... + ll[nlstate], N the
// contributions and W the sum of their weights (see likelihood.h).
double rescaled_total(const Likelihood& lik, long n, double w) {
  double L = 0.0;
  for (int k = 1; k <= lik.dims.nlstate; ++k) L += lik.ll[k];
  return -static_cast<double>(n) * L / w;
}

// The exact bits of a double: table entries are told apart by them, so that
// an entry stands only for steps whose arguments are the same doubles.
std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A start or step age (its bits) with a covariate pattern.
struct AgeKey {
  std::uint64_t age;
  int pattern;
  bool operator==(const AgeKey&) const = default;
};
struct AgeKeyHash {
  std::size_t operator()(const AgeKey& k) const noexcept {
    return std::hash<std::uint64_t>{}(
        k.age ^ (static_cast<std::uint64_t>(k.pattern) * 0x9E3779B97F4A7C15ULL));
  }
};

// Whether x is a whole number of moderate size, compared exactly with its
// integer value.
bool whole_number_value(double x, long long* v) {
  if (!(std::fabs(x) < 1e9)) return false;
  *v = static_cast<long long>(x);
  return static_cast<double>(*v) == x;
}

// The covariate pattern of every individual: individuals whose model-term
// values (the covar entries that modelcov takes) have the same bits share
// one. Sets person_pattern[i], i = 1..imx, and returns the number of
// patterns.
int covariate_patterns(const Survey& data, const ModelTerms& terms,
                       std::vector<int>& person_pattern) {
  const int imx = data.imx;
  person_pattern.assign(static_cast<std::size_t>(imx) + 1, 0);
  if (terms.cptcovn == 0) return 1;
  std::unordered_map<std::string, int> ids;
  std::string key(static_cast<std::size_t>(terms.cptcovn) * sizeof(double), '\0');
  for (int i = 1; i <= imx; ++i) {
    for (int k = 1; k <= terms.cptcovn; ++k) {
      const double v = data.covar[terms.Tvar[k]][i];
      std::memcpy(&key[static_cast<std::size_t>(k - 1) * sizeof(double)], &v, sizeof v);
    }
    const auto it = ids.try_emplace(key, static_cast<int>(ids.size())).first;
    person_pattern[static_cast<std::size_t>(i)] = it->second;
  }
  return static_cast<int>(ids.size());
}

// The age-dependent entries of modelcov at `age` for individual i: age, and
// the age interactions times age (the others are set once per individual).
inline void set_age_entries(nr::Vector& mc, const Survey& data, const ModelTerms& terms, int i,
                            double age) {
  mc[2] = age;
  for (int k = 1; k <= terms.cptcovage; ++k)
    mc[2 + terms.Tage[k]] = data.covar[terms.Tvar[terms.Tage[k]]][i] * age;
}

// The age-independent entries of modelcov for individual i.
inline void set_person_entries(nr::Vector& mc, const Survey& data, const ModelTerms& terms, int i) {
  mc[1] = 1.0;
  for (int k = 1; k <= terms.cptcovn; ++k) mc[2 + k] = data.covar[terms.Tvar[k]][i];
}

// The groups of func's tabulated contributions and the list of the direct
// ones (see StepTable), numbered in the order of their first slot. A
// group's block, steps and destination fix its P row, row + D ns (row =
// the slot's row after no step): the groups are found by that row, and
// among the groups of one row by their remainder bh (a short list: one bh
// for most rows).
void build_groups(Likelihood& lik) {
  StepTable& t = lik.table;
  const Survey& data = *lik.data;
  const int ns = lik.dims.nstates();
  std::vector<int> first_at(t.rows.size(), -1);  // the first group of each P row
  std::vector<int> next_same_row;                // the next group of the same P row
  t.slot_group.assign(t.slot_row.size(), -1);
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    const double wi = data.weight[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const std::ptrdiff_t row = t.slot_row[static_cast<std::size_t>(slot)];
      if (row < 0) {
        t.slot_group[static_cast<std::size_t>(slot)] = -1;
        t.direct_slot.push_back(slot);
        t.direct_weight.push_back(wi);
        continue;
      }
      const int s2 = data.s[data.mw[mi + 1][i]][i];
      const int D = std::max(interval_steps(lik, Evaluator::kFunc, mi, i), 0);
      const int bh = data.bh[mi][i];
      const std::ptrdiff_t prow = row + static_cast<std::ptrdiff_t>(D) * ns;
      int g = first_at[static_cast<std::size_t>(prow)];
      while (g >= 0 && t.group_bh[static_cast<std::size_t>(g)] != bh)
        g = next_same_row[static_cast<std::size_t>(g)];
      if (g < 0) {
        g = static_cast<int>(t.group_prow.size());
        // Linked in front: the list is searched, not ordered.
        next_same_row.push_back(first_at[static_cast<std::size_t>(prow)]);
        first_at[static_cast<std::size_t>(prow)] = g;
        t.group_prow.push_back(prow);
        t.group_qrow.push_back(row + static_cast<std::ptrdiff_t>(std::max(D - 1, 0)) * ns);
        t.group_origin.push_back(lik.origin[slot]);
        t.group_death.push_back(s2 > lik.dims.nlstate ? 1 : 0);
        t.group_bh.push_back(bh);
        t.group_beta.push_back(static_cast<double>(bh) / lik.dims.stepm);
        t.group_weight.push_back(0.0);
      }
      t.group_weight[static_cast<std::size_t>(g)] += wi;
      t.slot_group[static_cast<std::size_t>(slot)] = g;
    }
  }
  const std::size_t ng = t.group_prow.size();
  t.group_lambda.assign(ng, 0.0);
  t.group_p.assign(ng, 0.0);
  t.group_q.assign(ng, 0.0);
  t.bytes += static_cast<long long>(ng) *
                 static_cast<long long>(2 * sizeof(std::ptrdiff_t) + 2 * sizeof(int) + 1 +
                                        5 * sizeof(double)) +
             static_cast<long long>(t.direct_slot.size()) *
                 static_cast<long long>(sizeof(int) + sizeof(double)) +
             static_cast<long long>(t.slot_group.size()) * static_cast<long long>(sizeof(int));
}

// Builds the step table of `lik` (see likelihood.h); leaves it inactive,
// every interval computed directly, when no interval is on the grid or the
// table would take more than `limit` bytes.
void build_step_table(Likelihood& lik, long long limit) {
  StepTable& t = lik.table;
  t = StepTable();
  // Every interval computed directly.
  auto fall_back = [&t, &lik] {
    t = StepTable();
    t.direct = lik.ncontrib;
  };
  const Survey& data = *lik.data;
  const ModelDims& dims = lik.dims;
  const int ns = dims.nstates();
  const int imx = data.imx;
  const int extra = lik.mle == 2 ? 1 : 0;  // func takes dh + 1 steps with mle 2
  // Keyed on whole months, or on the bits of the ages.
  const bool months = lik.method == StepMethod::kMonthGrid;

  std::vector<int> person_pattern;
  covariate_patterns(data, lik.cov->terms, person_pattern);

  // Chains: distinct (start age, pattern), each with its longest interval
  // and a representative individual; blocks: distinct (chain, start state).
  struct Chain {
    double age0;
    long long month0;  // the start age in months
    int person;
    int pattern;
    int nsteps;
  };
  std::vector<Chain> chains;
  std::unordered_map<AgeKey, int, AgeKeyHash> chain_of;
  std::vector<int> block_at;  // [chain * ns + s1 - 1]: the block, -1 before it is made
  std::vector<int> block_chain;
  std::vector<int> slot_block(static_cast<std::size_t>(lik.ncontrib) + 1, -1);
  // The least memory of a block in the finished table (its first row and
  // its entries): stop as soon as the blocks alone pass the limit, which
  // also bounds the maps while they grow.
  const long long per_block = ns * static_cast<long long>(sizeof(double)) +
                              static_cast<long long>(3 * sizeof(int) + sizeof(std::size_t));
  for (int i = 1; i <= imx; ++i) {
    int slot = lik.first[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int a = data.mw[mi][i];
      if (!start_age_on_grid(data, a, i)) {
        ++t.direct;
        continue;
      }
      // On the grid the age is a whole number of months up to rounding.
      const double age0 = data.agev[a][i];
      const long long month0 = std::llround(age0 * 12.0);
      const int pattern = person_pattern[static_cast<std::size_t>(i)];
      const int nsteps = std::max(data.dh[mi][i] + extra, 0);
      const std::uint64_t key = months ? static_cast<std::uint64_t>(month0) : bits_of(age0);
      const auto [it, added] =
          chain_of.try_emplace(AgeKey{key, pattern}, static_cast<int>(chains.size()));
      if (added) {
        chains.push_back({age0, month0, i, pattern, nsteps});
        block_at.resize(chains.size() * static_cast<std::size_t>(ns), -1);
      }
      Chain& c = chains[static_cast<std::size_t>(it->second)];
      c.nsteps = std::max(c.nsteps, nsteps);
      int& block = block_at[static_cast<std::size_t>(it->second) * static_cast<std::size_t>(ns) +
                            static_cast<std::size_t>(data.s[a][i] - 1)];
      if (block < 0) {
        block = static_cast<int>(block_chain.size());
        block_chain.push_back(it->second);
        t.block_origin.push_back(data.s[a][i]);
        if (static_cast<long long>(block_chain.size()) * per_block > limit) {
          fall_back();
          return;
        }
      }
      slot_block[static_cast<std::size_t>(slot)] = block;
    }
  }
  if (chains.empty()) {
    fall_back();
    return;
  }

  // The steps of each chain and the distinct one-step matrices: step d of a
  // chain starts at age0 + d*stepm/12, computed as the direct computation
  // computes it; on the month grid at month month0 + d*stepm, its matrix
  // computed once for each (month, pattern) at the age month/12 (the direct
  // computation's age may differ from it in its last bit).
  long long nstep_total = 0, nrow_total = 0;
  for (const Chain& c : chains) nstep_total += c.nsteps;
  for (const int c : block_chain) nrow_total += chains[static_cast<std::size_t>(c)].nsteps + 1;
  const long long nblock = static_cast<long long>(block_chain.size());
  long long bytes = nrow_total * ns * static_cast<long long>(sizeof(double)) +
                    nstep_total * static_cast<long long>(sizeof(int)) +
                    nblock * static_cast<long long>(3 * sizeof(int) + sizeof(std::size_t)) +
                    (lik.ncontrib + 1LL) * static_cast<long long>(sizeof(std::ptrdiff_t));
  if (bytes > limit) {
    fall_back();
    return;
  }
  std::vector<int> chain_step(chains.size());
  t.step_index.reserve(static_cast<std::size_t>(nstep_total));
  std::unordered_map<AgeKey, int, AgeKeyHash> mat_of;
  for (std::size_t c = 0; c < chains.size(); ++c) {
    chain_step[c] = static_cast<int>(t.step_index.size());
    const Chain& ch = chains[c];
    for (int d = 0; d < ch.nsteps; ++d) {
      const long long month = ch.month0 + static_cast<long long>(d) * dims.stepm;
      const double age =
          months ? static_cast<double>(month) / 12.0 : ch.age0 + (d * dims.stepm) / 12.0;
      const std::uint64_t key = months ? static_cast<std::uint64_t>(month) : bits_of(age);
      const auto [it, added] =
          mat_of.try_emplace(AgeKey{key, ch.pattern}, static_cast<int>(t.mat_age.size()));
      if (added) {
        t.mat_age.push_back(age);
        t.mat_person.push_back(ch.person);
      }
      t.step_index.push_back(it->second);
    }
  }
  const long long nmat = static_cast<long long>(t.mat_age.size());
  bytes += nmat * (static_cast<long long>(ns) * ns * static_cast<long long>(sizeof(double)) +
                   static_cast<long long>(sizeof(double) + sizeof(int)));
  if (bytes > limit) {
    fall_back();
    return;
  }
  t.mats.assign(static_cast<std::size_t>(nmat * ns * ns), 0.0);
  t.block_step.resize(static_cast<std::size_t>(nblock));
  t.block_nsteps.resize(static_cast<std::size_t>(nblock));
  t.block_row.resize(static_cast<std::size_t>(nblock));
  std::size_t row = 0;
  for (std::size_t b = 0; b < block_chain.size(); ++b) {
    const auto c = static_cast<std::size_t>(block_chain[b]);
    t.block_step[b] = chain_step[c];
    t.block_nsteps[b] = chains[c].nsteps;
    t.block_row[b] = row;
    row += static_cast<std::size_t>(chains[c].nsteps + 1) * static_cast<std::size_t>(ns);
  }
  t.rows.assign(row, 0.0);
  t.slot_row.assign(slot_block.size(), -1);
  for (int i = 1; i <= imx; ++i) {
    int slot = lik.first[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int b = slot_block[static_cast<std::size_t>(slot)];
      if (b < 0) continue;
      const int s2 = data.s[data.mw[mi + 1][i]][i];
      t.slot_row[static_cast<std::size_t>(slot)] =
          static_cast<std::ptrdiff_t>(t.block_row[static_cast<std::size_t>(b)]) + (s2 - 1);
    }
  }
  t.bytes = bytes;
  t.active = true;
  build_groups(lik);  // adds the groups' memory
  if (t.bytes > limit) fall_back();
}

// The rows of each block: row s1 of the identity, then next = cur x pm
// summed over the middle index in increasing order, from 0.0, as the direct
// computation sums. NS > 0 is the number of states known at compile time
// (the common models): the row then stays in registers from step to step.
template <int NS>
void block_rows(StepTable& t, std::size_t begin, std::size_t end) {
  static_assert(NS > 0);
  constexpr std::size_t nn = static_cast<std::size_t>(NS) * NS;
  for (std::size_t b = begin; b < end; ++b) {
    double* out = &t.rows[t.block_row[b]];
    const int s1 = t.block_origin[b];
    double cur[NS];
#pragma GCC unroll 16
    for (int j = 0; j < NS; ++j) out[j] = cur[j] = (j + 1 == s1) ? 1.0 : 0.0;
    const int* step = &t.step_index[static_cast<std::size_t>(t.block_step[b])];
    const int nsteps = t.block_nsteps[b];
    for (int d = 0; d < nsteps; ++d) {
      const double* pm = &t.mats[static_cast<std::size_t>(step[d]) * nn];
      double next[NS];
#pragma GCC unroll 16
      for (int k = 0; k < NS; ++k) {
        double acc = 0.0;
#pragma GCC unroll 16
        for (int j = 0; j < NS; ++j) acc += cur[j] * pm[j * NS + k];
        next[k] = acc;
      }
      out += NS;
#pragma GCC unroll 16
      for (int k = 0; k < NS; ++k) out[k] = cur[k] = next[k];
    }
  }
}

// The same for any number of states.
void block_rows_any(StepTable& t, int ns, std::size_t begin, std::size_t end) {
  const auto nn = static_cast<std::size_t>(ns) * static_cast<std::size_t>(ns);
  for (std::size_t b = begin; b < end; ++b) {
    double* cur = &t.rows[t.block_row[b]];
    const int s1 = t.block_origin[b];
    for (int j = 1; j <= ns; ++j) cur[j - 1] = (j == s1) ? 1.0 : 0.0;
    const int* step = &t.step_index[static_cast<std::size_t>(t.block_step[b])];
    for (int d = 0; d < t.block_nsteps[b]; ++d) {
      const double* pm = &t.mats[static_cast<std::size_t>(step[d]) * nn];
      double* next = cur + ns;
      for (int k = 0; k < ns; ++k) {
        double acc = 0.0;
        for (int j = 0; j < ns; ++j) acc += cur[j] * pm[j * ns + k];
        next[k] = acc;
      }
      cur = next;
    }
  }
}

}  // namespace

bool start_age_on_grid(const Survey& data, int a, int i) {
  const nr::Matrix& mint = data.mint;
  const nr::Matrix& anint = data.anint;
  auto covers = [a, i](const nr::Matrix& m) {
    return !m.empty() && a >= m.rlo() && a <= m.rhi() && i >= m.clo() && i <= m.chi();
  };
  if (!covers(mint) || !covers(anint)) return false;
  long long m = 0, y = 0;
  if (!whole_number_value(mint[a][i], &m) || !whole_number_value(anint[a][i], &y) || m < 1 ||
      m > 12)
    return false;
  // The interview-age formula of the ages step (mid-month interview and
  // birth): age = (m/12 + 1/24 + y) - (bm/12 + 1/24 + by). The birth dates
  // are no longer kept, so the birth month count t = 12*by + bm - 1 is
  // estimated from the age, and t, t-1, t+1 (month bm = t mod 12 + 1 of
  // year by) are tried with the formula; the
  // age is on the grid when one of them gives exactly its bits. Should the
  // formulas ever differ, intervals are computed directly: slower, never
  // wrong.
  const double interview = mint[a][i] / 12.0 + 1.0 / 24.0 + anint[a][i];
  const double age = data.agev[a][i];
  const double birth = interview - age;  // bm/12 + 1/24 + by, up to rounding
  if (!(std::fabs(birth) < 1e8)) return false;
  // birth*12 is about 12*by + bm + 1/2, i.e. c + 3/2.
  const long long t = std::llround(birth * 12.0 - 1.5);
  for (const long long c : {t, t - 1, t + 1}) {  // the estimate first: it is nearly always the one
    const long long bm = (c % 12 + 12) % 12 + 1;
    const long long by = (c - (bm - 1)) / 12;
    const double candidate =
        interview - (static_cast<double>(bm) / 12.0 + 1.0 / 24.0 + static_cast<double>(by));
    if (bits_of(candidate) == bits_of(age)) return true;
  }
  return false;
}

namespace {

// The one-step matrices m = begin..end-1 of the table, each from the
// modelcov that the direct computation builds for the same individual
// pattern and age.
void fill_matrices(Likelihood& lik, const double* p1, Workspace& work, std::size_t begin,
                   std::size_t end) {
  StepTable& t = lik.table;
  const Survey& data = *lik.data;
  const ModelTerms& terms = lik.cov->terms;
  const ModelDims& dims = lik.dims;
  const int ns = dims.nstates();
  const auto nn = static_cast<std::size_t>(ns) * static_cast<std::size_t>(ns);
  nr::Vector& mc = work.modelcov;
  for (std::size_t m = begin; m < end; ++m) {
    const int i = t.mat_person[m];
    set_person_entries(mc, data, terms, i);
    set_age_entries(mc, data, terms, i, t.mat_age[m]);
    const nr::Matrix& pm = pmij(work.pmmij, mc, dims, p1);
    double* out = &t.mats[m * nn];
    for (int j = 1; j <= ns; ++j)
      for (int k = 1; k <= ns; ++k) *out++ = pm[j][k];
  }
}

// The rows of the blocks b = begin..end-1, from the matrices.
void fill_block_rows(StepTable& t, int ns, std::size_t begin, std::size_t end) {
  switch (ns) {
    case 3:
      block_rows<3>(t, begin, end);
      break;
    case 4:
      block_rows<4>(t, begin, end);
      break;
    case 5:
      block_rows<5>(t, begin, end);
      break;
    case 6:
      block_rows<6>(t, begin, end);
      break;
    default:
      block_rows_any(t, ns, begin, end);
  }
}

// Runs job(w, begin, end) over 0..n in pieces of `piece` handed out in turn
// to the parts of the pool, each with its own Workspace (the caller's part
// with `work`). Every index is computed once, by whichever part takes its
// piece, and nothing is summed across pieces: the results do not depend on
// the thread count.
template <typename Job>
void parallel_pieces(Likelihood& lik, Workspace& work, std::size_t n, std::size_t piece,
                     const Job& job) {
  const int last = lik.nthreads - 1;
  std::atomic<std::size_t> next{0};
  auto part = [&lik, &work, &next, &job, last, n, piece](int k) {
    Workspace& w = k == last ? work : lik.thread_work[static_cast<std::size_t>(k)];
    for (std::size_t b = next.fetch_add(piece, std::memory_order_relaxed); b < n;
         b = next.fetch_add(piece, std::memory_order_relaxed))
      job(w, b, std::min(n, b + piece));
  };
  lik.pool->run(part);
}

// Pieces of the table handed out to the threads: large enough that taking
// one costs little beside computing it, small enough to balance the parts.
constexpr std::size_t kMatricesPerPiece = 64;
constexpr std::size_t kBlocksPerPiece = 32;

}  // namespace

void likelihood_pieces(Likelihood& lik, Workspace& work, std::size_t n, std::size_t piece,
                       const std::function<void(Workspace&, std::size_t, std::size_t)>& job) {
  if (!lik.pool) {
    if (n > 0) job(work, 0, n);
    return;
  }
  parallel_pieces(lik, work, n, piece, job);
}

void fill_step_table(Likelihood& lik, const double* p1, Workspace& work) {
  StepTable& t = lik.table;
  if (!t.active) return;
  const int ns = lik.dims.nstates();
  // On several threads the matrices, then the rows that read them, are
  // shared out; each entry is the one the serial loop computes.
  if (lik.pool) {
    parallel_pieces(lik, work, t.mat_age.size(), kMatricesPerPiece,
                    [&lik, p1](Workspace& w, std::size_t b, std::size_t e) {
                      fill_matrices(lik, p1, w, b, e);
                    });
    parallel_pieces(
        lik, work, t.block_row.size(), kBlocksPerPiece,
        [&t, ns](Workspace&, std::size_t b, std::size_t e) { fill_block_rows(t, ns, b, e); });
    return;
  }
  fill_matrices(lik, p1, work, 0, t.mat_age.size());
  fill_block_rows(t, ns, 0, t.block_row.size());
}

Likelihood make_likelihood(const Survey& data, const CovTables& cov, const ModelDims& dims, int mle,
                           int nthreads, StepMethod method, long long max_table_bytes) {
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
  // N and W in the order of ordered_sum, once.
  lik.ncount = 0;
  lik.wsum = 0.0;
  for (int i = 1; i <= imx; ++i)
    for (int mi = 1; mi < data.wav[i]; ++mi) {
      ++lik.ncount;
      lik.wsum += data.weight[i];
    }
  lik.method = method;
  if (method != StepMethod::kLiteral) {
    build_step_table(lik, max_table_bytes);
  } else {
    lik.table.direct = lik.ncontrib;
  }
  set_likelihood_threads(lik, nthreads);
  return lik;
}

long long individual_work(const Likelihood& lik, int i) {
  const Survey& data = *lik.data;
  const StepTable& t = lik.table;
  long long c = 0;
  int slot = lik.first[i];
  for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
    c += kNsPerContribution;
    if (!t.active || t.slot_row[static_cast<std::size_t>(slot)] < 0)
      c += kNsPerDirectStep * std::max(data.dh[mi][i], 0);
  }
  return c;
}

long long likelihood_work(const Likelihood& lik) {
  long long total = 0;
  for (int i = 1; i <= lik.data->imx; ++i) total += individual_work(lik, i);
  return total;
}

int default_likelihood_threads(long long work) {
  if (work < kMinWorkForThreads) return 1;
  const unsigned hw = std::thread::hardware_concurrency();
  if (hw <= 1) return 1;
  const long long wanted = std::min<long long>(work / kWorkPerThread, kMaxLikelihoodThreads);
  return static_cast<int>(std::min<long long>(wanted, hw));
}

int set_likelihood_threads(Likelihood& lik, int nthreads) {
  lik.pool.reset();
  lik.thread_work.clear();
  const Survey& data = *lik.data;
  const int imx = data.imx;

  long long total = 0;
  int contributing = 0;
  for (int i = 1; i <= imx; ++i) {
    const long long c = individual_work(lik, i);
    total += c;
    if (c > 0) ++contributing;
  }
  int n = nthreads > 0 ? nthreads : default_likelihood_threads(total);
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

  // Contiguous chunks: chunk c starts at the first individual before which
  // at least c/m of the total work lies.
  const int m = n == 1 ? 1 : std::min(contributing, n * kChunksPerThread);
  lik.nchunks = m;
  lik.chunk_first = nr::ivector(0, m);
  lik.chunk_first[0] = 1;
  int i = 1;
  long long done = 0;
  for (int c = 1; c < m; ++c) {
    const long long target = total * c / m;
    while (i <= imx && done < target) done += individual_work(lik, i++);
    lik.chunk_first[c] = i;
  }
  lik.chunk_first[m] = imx + 1;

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
  const ModelTerms& terms = lik.cov->terms;
  const ModelDims& dims = lik.dims;
  const int ns = dims.nstates();
  const int nintervals = data.wav[i] - 1;
  if (nintervals <= 0) return;
  const StepTable& table = lik.table;

  // Age-independent entries, once per individual, when it has an interval
  // to compute directly.
  nr::Vector& mc = work.modelcov;
  bool person_set = false;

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
    const int D = interval_steps(lik, ev, mi, i);
    double P, Q;
    const std::ptrdiff_t row = table.active ? table.slot_row[static_cast<std::size_t>(slot)] : -1;
    // func reads the tabulated intervals' logs from their groups.
    if (row >= 0 && ev == Evaluator::kFunc) continue;
    if (row >= 0) {
      // Rows after D and D-1 steps (the identity row for none).
      const double* r = table.rows.data() + row;
      P = r[std::max(D, 0) * ns];
      Q = r[std::max(D - 1, 0) * ns];
    } else {
      if (!person_set) {
        set_person_entries(mc, data, terms, i);
        person_set = true;
      }
      // Row s1 of the identity, before any step.
      const double age0 = data.agev[a][i];
      for (int j = 1; j <= ns; ++j) cur[j] = prev[j] = (j == s1) ? 1.0 : 0.0;
      for (int d = 0; d < D; ++d) {
        set_age_entries(mc, data, terms, i, age0 + (d * dims.stepm) / 12.0);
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
      P = cur[s2];
      Q = prev[s2];
    }
    const double beta = static_cast<double>(data.bh[mi][i]) / dims.stepm;
    lik.lambda[slot] = log_contribution(ev, lik.mle, s2 > dims.nlstate, P, Q, beta);
    lik.pout[slot] = P;
    lik.qout[slot] = Q;
  }
}

void set_likelihood_weights(Likelihood& lik, const double* weights) {
  lik.weights = weights;
  const Survey& data = *lik.data;
  lik.wsum = 0.0;
  for (int i = 1; i <= data.imx; ++i)
    for (int mi = 1; mi < data.wav[i]; ++mi) lik.wsum += individual_weight(lik, i);
  StepTable& t = lik.table;
  if (t.slot_group.empty()) return;  // no groups: every sum reads the weights
  std::fill(t.group_weight.begin(), t.group_weight.end(), 0.0);
  std::size_t direct = 0;
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    const double wi = individual_weight(lik, i);
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int g = t.slot_group[static_cast<std::size_t>(slot)];
      if (g >= 0)
        t.group_weight[static_cast<std::size_t>(g)] += wi;
      else if (direct < t.direct_weight.size())
        t.direct_weight[direct++] = wi;
    }
  }
}

double ordered_sum(Likelihood& lik, long* n_out, double* w_out) {
  const Survey& data = *lik.data;
  for (int k = 1; k <= lik.dims.nlstate; ++k) lik.ll[k] = 0.0;
  long n = 0;
  double w = 0.0;
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    const double wi = individual_weight(lik, i);
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int s1 = lik.origin[slot];
      ++n;
      w += wi;
      lik.ll[s1] += 2 * wi * lik.lambda[slot];
    }
  }
  if (n_out) *n_out = n;
  if (w_out) *w_out = w;
  return rescaled_total(lik, n, w);
}

namespace {

// The log contributions of groups begin..end-1 from the rows of the table.
void group_contributions(Likelihood& lik, std::size_t begin, std::size_t end) {
  StepTable& t = lik.table;
  for (std::size_t g = begin; g < end; ++g) {
    const double P = t.rows[static_cast<std::size_t>(t.group_prow[g])];
    const double Q = t.rows[static_cast<std::size_t>(t.group_qrow[g])];
    t.group_p[g] = P;
    t.group_q[g] = Q;
    t.group_lambda[g] =
        log_contribution(Evaluator::kFunc, lik.mle, t.group_death[g] != 0, P, Q, t.group_beta[g]);
  }
}

// Groups handed out to the threads at a time.
constexpr std::size_t kGroupsPerPiece = 512;

// func's sums: each group's 2 W_g lambda_g in group order, then each direct
// contribution's 2 w_i lambda in slot order, into lik.ll by origin; returns
// -N L / W with the counters of make_likelihood.
double grouped_sum(Likelihood& lik) {
  const StepTable& t = lik.table;
  for (int k = 1; k <= lik.dims.nlstate; ++k) lik.ll[k] = 0.0;
  for (std::size_t g = 0; g < t.group_lambda.size(); ++g)
    lik.ll[t.group_origin[g]] += 2 * t.group_weight[g] * t.group_lambda[g];
  for (std::size_t k = 0; k < t.direct_slot.size(); ++k) {
    const int slot = t.direct_slot[k];
    lik.ll[lik.origin[slot]] += 2 * t.direct_weight[k] * lik.lambda[slot];
  }
  return rescaled_total(lik, lik.ncount, lik.wsum);
}

// func's sums on the table keyed on the bits of the ages: the slots in
// slot order, each tabulated one reading its group's log (the same bits as
// its own), so that the sums are ordered_sum's.
double slot_sum(Likelihood& lik) {
  const Survey& data = *lik.data;
  const StepTable& t = lik.table;
  for (int k = 1; k <= lik.dims.nlstate; ++k) lik.ll[k] = 0.0;
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    const double wi = individual_weight(lik, i);
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const int g = t.slot_group[static_cast<std::size_t>(slot)];
      const double lambda = g >= 0 ? t.group_lambda[static_cast<std::size_t>(g)] : lik.lambda[slot];
      lik.ll[lik.origin[slot]] += 2 * wi * lambda;
    }
  }
  return rescaled_total(lik, lik.ncount, lik.wsum);
}

// Writes the tabulated slots of func's last evaluation (P, Q and lambda of
// their groups' rows), so that a search for a contribution that is not
// finite sees every slot.
void fill_grouped_slots(Likelihood& lik) {
  const Survey& data = *lik.data;
  const StepTable& t = lik.table;
  const int ns = lik.dims.nstates();
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      const std::ptrdiff_t row = t.slot_row[static_cast<std::size_t>(slot)];
      if (row < 0) continue;
      const int s2 = data.s[data.mw[mi + 1][i]][i];
      const int D = interval_steps(lik, Evaluator::kFunc, mi, i);
      const double* r = t.rows.data() + row;
      const double P = r[std::max(D, 0) * ns];
      const double Q = r[std::max(D - 1, 0) * ns];
      const double beta = static_cast<double>(data.bh[mi][i]) / lik.dims.stepm;
      lik.lambda[slot] =
          log_contribution(Evaluator::kFunc, lik.mle, s2 > lik.dims.nlstate, P, Q, beta);
      lik.pout[slot] = P;
      lik.qout[slot] = Q;
    }
  }
}

}  // namespace

void all_contributions(Likelihood& lik, Evaluator ev, const double* p1, Workspace& work) {
  fill_step_table(lik, p1, work);
  if (ev == Evaluator::kFunc && lik.table.active) {
    const std::size_t ng = lik.table.group_prow.size();
    if (lik.pool && ng > kGroupsPerPiece) {
      parallel_pieces(
          lik, work, ng, kGroupsPerPiece,
          [&lik](Workspace&, std::size_t b, std::size_t e) { group_contributions(lik, b, e); });
    } else {
      group_contributions(lik, 0, ng);
    }
    // func reads the tabulated intervals from their groups: nothing is
    // left when every interval is tabulated.
    if (lik.table.direct_slot.empty()) return;
  }
  if (!lik.pool) {
    for (int i = 1; i <= lik.data->imx; ++i) individual_contributions(lik, ev, p1, i, work);
    return;
  }
  const int last = lik.nthreads - 1;
  const int last_chunk = lik.nchunks - 1;
  std::atomic<int> next{0};
  auto part = [&lik, ev, p1, &work, last, last_chunk, &next](int k) {
    Workspace& w = k == last ? work : lik.thread_work[static_cast<std::size_t>(k)];
    auto compute = [&](int c) {
      const int end = lik.chunk_first[c + 1];
      for (int i = lik.chunk_first[c]; i < end; ++i) individual_contributions(lik, ev, p1, i, w);
    };
    for (int c = next.fetch_add(1, std::memory_order_relaxed); c < last_chunk;
         c = next.fetch_add(1, std::memory_order_relaxed))
      compute(c);
    if (k == last) compute(last_chunk);
  };
  lik.pool->run(part);
}

double func(Likelihood& lik, const double* p1, Workspace& work) {
  all_contributions(lik, Evaluator::kFunc, p1, work);
  if (!lik.table.active) return ordered_sum(lik, nullptr, nullptr);
  const double value = lik.method == StepMethod::kMonthGrid ? grouped_sum(lik) : slot_sum(lik);
  if (!std::isfinite(value)) fill_grouped_slots(lik);
  return value;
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
