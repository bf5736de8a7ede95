#include "base/elastic_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace kovra {

void log_current_exception(const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovra: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "kovra: %s failed\n", where);
  }
}

namespace {

// A job that throws is logged and dropped: the thread, the pool and the program go on. Most
// jobs have nobody waiting to hear of the exception (a command that answers through a callback,
// a background loop's tick), and one that escaped a thread would end the whole process.
void run_guarded(std::function<void()>& job) noexcept {
  try {
    job();
  } catch (...) {
    log_current_exception("a background job");
  }
}

}  // namespace

ElasticPool::ElasticPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(std::max<std::size_t>(max_threads, 1)), keep_alive_(keep_alive) {}

ElasticPool::~ElasticPool() {
  std::unique_lock guard(lock_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(guard, [this] { return threads_ == 0; });
}

void ElasticPool::post(std::function<void()> job) {
  std::lock_guard guard(lock_);
  jobs_.push_back(std::move(job));
  // Every idle thread already has a job of its own to take: this one needs a new thread.
  if (jobs_.size() <= idle_ || threads_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    // The system has no thread to give: a busy thread takes the job when it is free.
    --threads_;
    if (threads_ == 0) {
      jobs_.pop_back();
      throw;
    }
    return;
  }
  most_ = std::max(most_, threads_);
}

void ElasticPool::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      guard.unlock();
      run_guarded(job);
      job = nullptr;  // whatever the job held goes before the lock is taken again
      guard.lock();
      continue;
    }
    ++idle_;
    const bool woken =
        wake_.wait_for(guard, keep_alive_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woken || jobs_.empty()) break;
  }
  --threads_;
  // Notified under the lock: the pool may be gone as soon as it is released.
  ended_.notify_all();
}

std::size_t ElasticPool::threads() const {
  std::lock_guard guard(lock_);
  return threads_;
}

std::size_t ElasticPool::most_threads() const {
  std::lock_guard guard(lock_);
  return most_;
}

}  // namespace kovra
