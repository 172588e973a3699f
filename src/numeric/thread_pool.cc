/*
 * Runs a task's parts on persistent workers and the calling thread. dispatch publishes the task
 * under the mutex and raises generation_, the workers wake and run their part, and the last to
 * finish releases the caller. The caller may not return earlier, since the task lives in its frame
 * or beyond its control.
 */
#include "numeric/thread_pool.h"

namespace movra {

ThreadPool::ThreadPool(int nthreads) {
  const int nworkers = nthreads > 1 ? nthreads - 1 : 0;
  workers_.reserve(static_cast<std::size_t>(nworkers));
  try {
    for (int k = 0; k < nworkers; ++k) workers_.emplace_back(&ThreadPool::work, this, k);
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread ends
    // the process.
    stop();
    throw;
  }
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
}

void ThreadPool::dispatch(Fn fn, void* task) {
  if (workers_.empty()) {
    fn(task, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    fn_ = fn;
    task_ = task;
    pending_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  start_.notify_all();
  // The workers read the task until they finish: wait for them whatever
  // happens to the caller's part.
  try {
    fn(task, size() - 1);
  } catch (...) {
    wait_workers();
    throw;
  }
  wait_workers();
}

void ThreadPool::wait_workers() {
  std::unique_lock<std::mutex> lock(mu_);
  done_.wait(lock, [this] { return pending_ == 0; });
}

void ThreadPool::work(int part) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // Comparing generations ignores spurious wakeups, and a worker that was not yet waiting at the
    // notify still sees the run.
    start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const Fn fn = fn_;
    void* const task = task_;
    lock.unlock();
    fn(task, part);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

}  // namespace movra
