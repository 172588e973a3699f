/*
 * Checks how ThreadPool spreads a task over its parts: run(task) calls the task once per part
 * index, keeps each index on one thread, and uses the calling thread for the last. A throwing part
 * on the caller must not end run before the workers finish.
 */
#include "numeric/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace movra {
namespace {

TEST(ThreadPool, RunsEachPartOnceOnItsOwnThreadTheLastOnTheCaller) {
  for (const int n : {1, 2, 5}) {
    SCOPED_TRACE(n);
    ThreadPool pool(n);
    ASSERT_EQ(pool.size(), n);
    // Plain ints need no lock here, since each part writes just its own element and the vectors
    // are read after run has returned.
    std::vector<int> calls(static_cast<std::size_t>(n), 0);
    std::vector<std::thread::id> first(static_cast<std::size_t>(n)), ids(first);
    // Many runs in a row: every part once per run, each part always on the
    // same thread.
    for (int run = 0; run < 500; ++run) {
      auto task = [&](int k) {
        ++calls[static_cast<std::size_t>(k)];
        ids[static_cast<std::size_t>(k)] = std::this_thread::get_id();
      };
      pool.run(task);
      if (run == 0) first = ids;
      ASSERT_EQ(ids, first) << run;
    }
    for (int k = 0; k < n; ++k) EXPECT_EQ(calls[static_cast<std::size_t>(k)], 500) << k;
    EXPECT_EQ(first.back(), std::this_thread::get_id());
    for (int k = 0; k + 1 < n; ++k)
      for (int j = k + 1; j < n; ++j) EXPECT_NE(first[k], first[j]) << k << " " << j;
  }
}

TEST(ThreadPool, AnExceptionOfTheCallersPartComesBackOnceTheWorkersAreDone) {
  ThreadPool pool(3);
  std::vector<int> done(3, 0);
  auto task = [&](int k) {
    if (k == 2) throw std::runtime_error("part 2");
    // Keeps the workers busy past the throw, so a run that returned early would leave done at 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done[static_cast<std::size_t>(k)] = 1;
  };
  EXPECT_THROW(pool.run(task), std::runtime_error);
  EXPECT_EQ(done[0], 1);
  EXPECT_EQ(done[1], 1);
  // The pool goes on working.
  auto count = [&](int k) { done[static_cast<std::size_t>(k)] += 1; };
  pool.run(count);
  EXPECT_EQ(done, (std::vector<int>{2, 2, 1}));
}

}  // namespace
}  // namespace movra
