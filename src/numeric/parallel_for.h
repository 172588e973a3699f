// Independent tasks i = 0..n-1 on a few threads, for the loops of the
// derived tables (one task per age): each task is computed once, by
// whichever part takes it from a shared counter, and writes only what it
// owns, so the results are the same for any thread count.
#ifndef MOVRA_NUMERIC_PARALLEL_FOR_H_
#define MOVRA_NUMERIC_PARALLEL_FOR_H_

#include <functional>

namespace movra {

// The most threads a derived table uses by default.
inline constexpr int kMaxParallelThreads = 16;

// The thread count for `requested` threads: itself when positive, else the
// machine's processors (1 when unknown), at most kMaxParallelThreads.
int parallel_threads(int requested);

// Calls job(part, i) once for every i = 0..n-1, on min(nthreads, n) parts
// (a pool made for the call; the calling thread is the last part). `part`
// (0..parts-1) names the part's own scratch. With one part, or when the
// system cannot start the threads, the calls run on the calling thread in
// increasing i. Returns the number of parts used.
int parallel_for(int nthreads, int n, const std::function<void(int part, int i)>& job);

}  // namespace movra

#endif  // MOVRA_NUMERIC_PARALLEL_FOR_H_
