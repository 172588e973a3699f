/*
 * Spreads n indexed tasks over a pool whose parts draw indices from one atomic counter, or runs
 * them in a plain loop when one part is enough or threads cannot start.
 */
#include "numeric/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "numeric/thread_pool.h"

namespace movra {

int parallel_threads(int requested) {
  if (requested > 0) return requested;
  const unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 for an unknown count, which the outer max raises to 1.
  return std::max(1, std::min(static_cast<int>(hw), kMaxParallelThreads));
}

int parallel_for(int nthreads, int n, const std::function<void(int part, int i)>& job) {
  if (n <= 0) return 1;
  const int parts = std::max(1, std::min(nthreads, n));
  std::unique_ptr<ThreadPool> pool;
  if (parts > 1) {
    try {
      pool = std::make_unique<ThreadPool>(parts);
    } catch (const std::system_error&) {
      pool.reset();
    }
  }
  if (!pool) {
    for (int i = 0; i < n; ++i) job(0, i);
    return 1;
  }
  // Each fetch_add returns a distinct index, so no task runs twice; relaxed order suffices because
  // the counter publishes no other data.
  std::atomic<int> next{0};
  auto part = [&next, &job, n](int k) {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < n;
         i = next.fetch_add(1, std::memory_order_relaxed))
      job(k, i);
  };
  pool->run(part);
  return parts;
}

}  // namespace movra
