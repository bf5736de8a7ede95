// A pool of threads sized to the work: it starts with none, adds a thread whenever a job arrives
// and every thread is busy, and a thread that has had nothing to do for a while ends. So an idle
// program holds no worker, and a job never waits behind jobs that are only waiting themselves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kovra {

// Writes the exception being handled to the standard error, with `where` it was caught. Only
// inside a catch block.
void log_current_exception(const char* where) noexcept;

class ElasticPool {
 public:
  // At most `max_threads` threads at once (at least 1); a thread idle for `keep_alive` ends.
  // With one thread the jobs run one at a time, in the order they were posted.
  ElasticPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
  // Only for pools without work: a thread still running would use a destroyed pool.
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Runs `job` on an idle thread, else on a new one, else (at the limit) as soon as a thread
  // is free. Jobs waiting for a thread start in the order they were posted. An exception out of
  // a job is logged to the standard error and goes no further.
  void post(std::function<void()> job);

  // Threads alive now, and the most there have been at once.
  std::size_t threads() const;
  std::size_t most_threads() const;

 private:
  void work();

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t most_ = 0;
  bool stopping_ = false;
};

}  // namespace kovra
