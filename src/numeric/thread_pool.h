// A small persistent pool of threads that runs one task over a fixed number
// of parts and waits for all of them: the fork-join step of a computation
// split once into contiguous chunks (the likelihood over individuals).
//
// A pool of n threads starts n-1 workers when it is made and keeps them
// until it is destroyed. `run(task)` calls task(k) once for each part k =
// 0..n-1: part k < n-1 on worker k, the last part on the calling thread, and
// returns when every part has finished. Which thread runs which part is
// fixed, so a part may keep its own scratch memory. Idle workers sleep on a
// condition variable (no spinning); a run allocates nothing. Everything a
// part writes is visible to the caller when run returns.
//
// One run at a time: run is not reentrant and must be called from one
// thread. A task should not throw: an exception of a worker's part ends the
// process; one of the caller's part is rethrown once the workers are done.
#ifndef MOVRA_NUMERIC_THREAD_POOL_H_
#define MOVRA_NUMERIC_THREAD_POOL_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace movra {

class ThreadPool {
 public:
  // Starts nthreads - 1 workers (none when nthreads <= 1). Throws
  // std::system_error when the system cannot start a thread; the workers
  // already started are then stopped.
  explicit ThreadPool(int nthreads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The number of parts of a run (the workers and the calling thread).
  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls task(k) for k = 0..size()-1 and returns when all have returned.
  template <typename Task>
  void run(Task& task) {
    dispatch(&call<Task>, &task);
  }

 private:
  using Fn = void (*)(void* task, int part);
  template <typename Task>
  static void call(void* task, int part) {
    (*static_cast<Task*>(task))(part);
  }
  void dispatch(Fn fn, void* task);
  void wait_workers();
  void work(int part);
  void stop();

  std::mutex mu_;
  std::condition_variable start_;  // a new run, or the pool stops
  std::condition_variable done_;   // the last worker of a run finished
  Fn fn_ = nullptr;                // the task of the current run
  void* task_ = nullptr;
  std::uint64_t generation_ = 0;  // number of runs started
  int pending_ = 0;               // workers still busy with the current run
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace movra

#endif  // MOVRA_NUMERIC_THREAD_POOL_H_
