// Likelihood of the observed status changes between consecutive usable waves.
//
// For individual i and interval mi (usable waves a = mw[mi][i], b =
// mw[mi+1][i]) the chain takes D steps of stepm months from age agev[a][i]:
// step d (0-based) starts at age agev[a][i] + d*stepm/12. With s1 = s[a][i]
// (live), s2 = s[b][i], P = the D-step probability of s1 -> s2 and Q = the
// (D-1)-step one (Q = the identity when D <= 1), and beta = bh/stepm, the
// log contribution lambda is chosen by the estimation option mle and by the
// evaluator (see log_contribution). Both evaluators return
//   -N * L / W,  L = ll[1] + ... + ll[nlstate],  ll[k] = sum 2*weight*lambda
// over the contributions starting in state k, N the number of contributions
// and W the sum of their weights: minus twice the log-likelihood, rescaled
// so that the weights sum to N.
//
// Only row s1 of each product is formed: row s1 of (oldm x pmij) depends on
// row s1 of oldm alone, and the sums run over the same terms in the same
// order as the full matrix product, so P and Q are bit-identical to those of
// the full product while the cost of a step falls from ns^3 to ns^2.
//
// Contributions are computed per individual into one slot each (`lambda`),
// independently of one another, and then summed in the fixed order
// individuals 1..imx, intervals 1..wav[i]-1: a parallel computation of the
// slots gives the same result as the serial one. Nothing is allocated per
// evaluation; the covariate entries of modelcov that do not depend on age
// are set once per individual.
//
// Tabulated steps (StepMethod::kTable, the default): the interview ages lie
// on a monthly grid (whole-month interview and birth dates), so a step of
// stepm months starts at an age whose double depends only on the interval's
// start age and the step number. make_likelihood gathers, once, the distinct
// (start age, covariate pattern) pairs of the intervals (their "chains"),
// the distinct (step age, pattern) pairs of their steps, and the distinct
// (chain, start state) pairs ("blocks"); the keys are the exact bits of the
// doubles, so an entry stands for exactly the steps the direct computation
// would make. Each evaluation then computes every distinct one-step matrix
// once, the rows of every block for d = 0..its longest interval by the same
// row products in the same order, and reads P and Q of each interval from
// its block: every value is bit-identical to the direct computation's.
// Intervals whose start age is not on the grid (dates that are not whole
// numbers, or an age that is not the one the dates give) are computed
// directly, as are all intervals when the table would exceed its limit
// (kMaxStepTableBytes unless make_likelihood is given another; about 25 MB
// at 1,000,000 people, mostly one index per contribution: the matrices and
// rows grow with the distinct ages and covariate patterns, not with the
// people). StepMethod::kLiteral computes every interval directly:
// the reference the table is tested against.
//
// Grouped contributions: the tabulated intervals of func that read the same
// probabilities (the same block, so the same start age, covariate pattern
// and origin; the same number of steps and destination) and have the same
// remainder bh are one group, numbered in the order of their first slot.
// Each evaluation computes each group's log once; func leaves the slots of
// the tabulated intervals as they were (funcone fills every slot). With
// kTable func still sums the slots in slot order (each slot reads its
// group's log, the same bits as its own): the sums, and so the minimiser's
// path and every byte written, are those of the direct computation.
//
// StepMethod::kMonthGrid (BFGS): the chains and the one-step matrices are
// keyed on whole months (the age times 12, rounded) instead of the bits of
// the ages, each matrix computed at the age month/12, so that a step age
// reached from several start ages is computed once; and func sums each
// group as one term, 2 W_g lambda_g with W_g its total weight, in group
// order, then the direct intervals in slot order. -2 log L then differs
// from the direct computation in its last bits only (tested within 1e-12
// relative), and is the same bits for any thread count. funcone keeps its
// sum over the slots. After a func whose value is not finite (with either
// table) the slots are filled from the groups, so that first_nonfinite
// names the contribution.
//
// Parallel evaluation: with nthreads > 1 the individuals are split once, when
// the thread count is set, into nchunks contiguous chunks of about equal
// estimated work (see likelihood_work), several per thread. Each evaluation
// runs nthreads parts on a persistent pool, each part with its own
// Workspace (the caller's part with the caller's): the parts take chunks
// 0..nchunks-2 in turn from a shared counter, so that a thread slowed down by
// the machine's other work takes fewer of them, and the caller's part ends
// with the last chunk. Contributions do not depend on which thread computes
// them; the sums, the contributions file and the search for a non-finite
// contribution stay serial and in order, so every value and every byte
// written are the same for any thread count. Threads pay only above some
// work per evaluation: the default count is 1 below kMinWorkForThreads (with
// the step table, surveys of some ten thousand people stay on one thread).
#ifndef MOVRA_MODEL_LIKELIHOOD_H_
#define MOVRA_MODEL_LIKELIHOOD_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/textio.h"
#include "config/covariates.h"
#include "data/survey.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/thread_pool.h"

namespace movra {

// The two evaluators, whose formulas differ for some values of mle.
enum class Evaluator { kFunc, kFuncone };

// How the model steps of the intervals are computed (see above).
enum class StepMethod { kTable, kMonthGrid, kLiteral };

// The largest step table used; a larger one falls back to the direct
// computation of every interval.
inline constexpr long long kMaxStepTableBytes = 256LL << 20;

// The step table of a likelihood: filled by make_likelihood, its matrices
// and rows recomputed at each evaluation into the same storage. Matrix m is
// at age mat_age[m] with the covariates of individual mat_person[m], its
// element (j, k) at mats[m*ns*ns + (j-1)*ns + k-1]. Block b starts in state
// block_origin[b], steps through the matrices step_index[block_step[b] +
// d], d = 0..block_nsteps[b]-1, and keeps the row after d steps at
// rows[block_row[b] + d*ns + k-1], d = 0..block_nsteps[b]. For a
// contribution (slots from 1) from s1 to s2, slot_row[slot] = block_row[b] +
// s2 - 1 for its block b, so that its probability after d steps is
// rows[slot_row[slot] + d*ns]; -1 when it is computed directly.
struct StepTable {
  bool active = false;
  long long direct = 0;  // intervals computed directly
  long long bytes = 0;   // memory of the table
  std::vector<double> mat_age;
  std::vector<int> mat_person;
  std::vector<double> mats;
  std::vector<int> step_index;
  std::vector<int> block_origin, block_step, block_nsteps;
  std::vector<std::size_t> block_row;
  std::vector<double> rows;
  std::vector<std::ptrdiff_t> slot_row;  // 0..ncontrib (0 unused)
  // func's grouped contributions (see above): group g reads P at
  // rows[group_prow[g]] and Q at rows[group_qrow[g]], starts in
  // group_origin[g], ends in death when group_death[g], has the remainder
  // group_bh[g], beta = group_beta[g] and the total weight group_weight[g]
  // of its slots; its P,
  // Q and lambda of the last evaluation are kept. The slots computed
  // directly, in slot order, with their weights.
  std::vector<std::ptrdiff_t> group_prow, group_qrow;
  std::vector<int> group_origin, group_bh;
  std::vector<unsigned char> group_death;
  std::vector<double> group_beta, group_weight;
  std::vector<double> group_p, group_q, group_lambda;
  std::vector<int> direct_slot;
  std::vector<double> direct_weight;
  std::vector<int> slot_group;  // 0..ncontrib: the group of each slot, -1 when direct
};

// Inputs of the likelihood (not owned), its per-contribution slots and the
// counters that funcone leaves behind.
struct Likelihood {
  const Survey* data = nullptr;
  const CovTables* cov = nullptr;
  ModelDims dims;
  int mle = 1;

  // Contribution slots: individual i owns first[i] .. first[i+1]-1, one per
  // interval; ncontrib = first[imx+1] - 1.
  nr::IVector first;  // 1..imx+1
  int ncontrib = 0;
  nr::Vector lambda;   // 1..ncontrib: log contributions of the last evaluation
  nr::Vector pout;     // P of each contribution (last evaluation)
  nr::Vector qout;     // Q of each contribution (last evaluation)
  nr::Vector ll;       // 1..nlstate: per-state sums of the last evaluation
  nr::IVector origin;  // 1..ncontrib: the start state s1 of each contribution
  // N and W of every evaluation (the contributions and the sum of their
  // weights, summed in slot order).
  long ncount = 0;
  double wsum = 0.0;

  // funcone's counters: ipmx and sw of its last call; gipmx and gsw (W
  // truncated toward zero, a whole number kept in a double so that large
  // weights cannot overflow it) of its last call with globpr = 0, which
  // scale the columns of the contributions file.
  long ipmx = 0;
  double sw = 0.0;
  long gipmx = 0;
  double gsw = 0.0;
  int globpr = 0;

  StepMethod method = StepMethod::kTable;
  StepTable table;

  // When not null, weights[i] (i = 1..imx) replaces data->weight[i]: a
  // bootstrap replicate's weights (each weight times the times its
  // individual was drawn), the survey itself unchanged. Set through
  // set_likelihood_weights, which recomputes the sums that depend on them.
  const double* weights = nullptr;

  // Parallel evaluation (see set_likelihood_threads): chunk c =
  // 0..nchunks-1 holds individuals chunk_first[c] .. chunk_first[c+1]-1;
  // thread_work[k] is the Workspace of part k < nthreads-1; pool is null
  // when nthreads = 1 (then nchunks = 1).
  int nthreads = 1;
  int nchunks = 1;
  nr::IVector chunk_first;  // 0..nchunks
  std::vector<Workspace> thread_work;
  std::unique_ptr<ThreadPool> pool;
};

// The most threads the default count uses; the estimated work of the
// parallel part of one evaluation (nanoseconds) below which the default is
// one thread, and the least work per thread above it (waking threads takes
// some tens of microseconds, more on a loaded machine); the chunks handed
// out per thread.
inline constexpr int kMaxLikelihoodThreads = 16;
inline constexpr long long kMinWorkForThreads = 2'000'000;
inline constexpr long long kWorkPerThread = 500'000;
inline constexpr int kChunksPerThread = 8;

// Estimated cost (nanoseconds, from the likelihood benchmark) of a
// contribution read from the step table, and of a model step computed
// directly.
inline constexpr long long kNsPerContribution = 30;
inline constexpr long long kNsPerDirectStep = 60;

// Returns the estimated work (nanoseconds) of the contributions of
// individual i in one evaluation: kNsPerContribution per interval, plus
// kNsPerDirectStep per model step of the intervals computed directly.
long long individual_work(const Likelihood& lik, int i);

// Returns the estimated work of the parallel part of one evaluation: the sum
// of individual_work (the step table itself is filled on one thread).
long long likelihood_work(const Likelihood& lik);

// Returns the default thread count for an evaluation of estimated work
// `work`: 1 below kMinWorkForThreads, else one per kWorkPerThread, at most
// std::thread::hardware_concurrency() (1 when unknown) and
// kMaxLikelihoodThreads.
int default_likelihood_threads(long long work);

// Sets the thread count of the evaluations of `lik` (made by make_likelihood):
// `nthreads` >= 1 as given, 0 (or less) for default_likelihood_threads of
// likelihood_work(lik); splits the individuals into the chunks. The count is
// capped at the number of individuals with a contribution; when the
// system cannot start the threads the evaluations run on the calling thread
// alone. Stops the previous pool; returns the count in effect.
int set_likelihood_threads(Likelihood& lik, int nthreads);

// Prepares the likelihood of `data` (wav, mw, dh, bh, s, agev, covar,
// weight, num) under model `cov` with dimensions `dims` and estimation
// option `mle`: sizes the contribution slots from the wave intervals and
// sets the thread count `nthreads` (0: the default; see
// set_likelihood_threads). The records must outlive the returned value and
// keep their values while it is used. With `method` kTable (the default)
// also builds the step table (see above), unless it would take more than
// `max_table_bytes`; kLiteral computes every step of every interval
// directly.
Likelihood make_likelihood(const Survey& data, const CovTables& cov, const ModelDims& dims, int mle,
                           int nthreads = 0, StepMethod method = StepMethod::kTable,
                           long long max_table_bytes = kMaxStepTableBytes);

// Whether the start age of the interval that starts at wave `a` of
// individual `i` lies on the monthly grid: the interview month and year and
// the birth month and year are whole numbers (compared exactly with their
// integer values), and agev[a][i] is exactly the age that the interview-age
// formula gives for them. Intervals for which it is false are computed
// directly.
bool start_age_on_grid(const Survey& data, int a, int i);

// Computes, at p1, every one-step matrix of the step table and the rows of
// every block (nothing when the table is not active). Uses work.modelcov and
// work.pmmij. all_contributions calls it before the contributions. With a
// pool the matrices, then the blocks, are shared out among its parts in
// pieces (each entry computed once, as serially: the same bits for any
// thread count); with the table the contributions are mere lookups, so this
// is most of an evaluation.
void fill_step_table(Likelihood& lik, const double* p1, Workspace& work);

// Runs job(w, begin, end) over [0, n) in pieces of `piece` indices, shared
// out among the parts of lik's pool (each with its own Workspace, the
// caller's part with `work`), or on the calling thread alone when there is
// no pool. Each index is in one piece, computed once: a job that writes
// only what its indices own gives the same results for any thread count.
void likelihood_pieces(Likelihood& lik, Workspace& work, std::size_t n, std::size_t piece,
                       const std::function<void(Workspace&, std::size_t, std::size_t)>& job);

// Computes the contributions of every individual at p1 into the slots, over
// the chunks of the thread pool (serially when nthreads = 1), the last chunk
// with `work`.
void all_contributions(Likelihood& lik, Evaluator ev, const double* p1, Workspace& work);

// Makes weights[1..imx] the weights of every later evaluation of `lik`
// (kept by pointer: the array must outlive its use and may be rewritten,
// with a new call after each rewrite; null: the survey's again), and
// recomputes W, the group weights and the direct weights from them in the
// orders make_likelihood sums them: the value and the gradient are then the
// same bits as those of the survey whose weights they are.
void set_likelihood_weights(Likelihood& lik, const double* weights);

// The weight of individual i in the sums: weights[i] when set, else the
// survey's.
inline double individual_weight(const Likelihood& lik, int i) {
  return lik.weights != nullptr ? lik.weights[i] : lik.data->weight[i];
}

// Returns the log contribution lambda for the option `mle` and evaluator
// `ev`, given whether s2 is a death, P, Q and beta = bh/stepm.
double log_contribution(Evaluator ev, int mle, bool death, double P, double Q, double beta);

// Number of steps of interval mi of individual i for the evaluator.
inline int interval_steps(const Likelihood& lik, Evaluator ev, int mi, int i) {
  const int dh = lik.data->dh[mi][i];
  return (ev == Evaluator::kFunc && lik.mle == 2) ? dh + 1 : dh;
}

// Computes the contributions of individual i at parameters p1 (p1[0] is
// p[1]) into lik.lambda, lik.pout, lik.qout at slots first[i].. . Touches no
// other slot and nothing else of `lik`, so individuals may be computed in
// any order (or concurrently with one Workspace each). Tabulated intervals
// read the rows of the last fill_step_table, which must have been at p1;
// for the func evaluator they are skipped (func reads their groups).
// Uses work.pmmij, work.modelcov and the first rows of work.oldm, work.savm
// and work.newm.
void individual_contributions(Likelihood& lik, Evaluator ev, const double* p1, int i,
                              Workspace& work);

// Sums the slots in the fixed order into lik.ll and returns -N*L/W; N and
// W are returned through `n` and `w` when not null.
double ordered_sum(Likelihood& lik, long* n, double* w);

// The objective of the minimiser and of the Hessian: minus twice the
// rescaled log-likelihood at p1 by the func formulas.
double func(Likelihood& lik, const double* p1, Workspace& work);

// The same quantity by the funcone formulas. Sets ipmx and sw; with globpr
// = 0 also gipmx and gsw, the counters by which the contributions file
// rescales its running sums.
double funcone(Likelihood& lik, const double* p1, Workspace& work);

// The first contribution of the last evaluation whose log is not finite.
struct BadContribution {
  bool found = false;
  int i = 0, mi = 0;  // individual and interval
  int slot = 0;
};
BadContribution first_nonfinite(const Likelihood& lik);

}  // namespace movra

#endif  // MOVRA_MODEL_LIKELIHOOD_H_
