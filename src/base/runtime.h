// Where the program's work runs: a serial worker for the commands that run one at a time, a pool
// for command tasks and a pool for blocking work inside them. All three are elastic (see
// ElasticPool): an idle program holds no thread, and a thread ends when it has been idle a while.
//
// A task may wait for work it spawned (`Pending::get`). That never waits on work queued behind
// it: work that no thread has taken yet is run by the waiting thread itself, so even a pool at
// its limit of threads makes progress.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "base/elastic_pool.h"

namespace kovra {

// Commands that run one at a time, in arrival order.
void post_serial(std::function<void()> work);
// Command tasks: any number at once.
void post_task(std::function<void()> work);
// Blocking work of tasks (file scans, probes, requests).
void post_blocking(std::function<void()> work);

ElasticPool& task_pool();
ElasticPool& blocking_pool();

// The result of spawned work.
template <class R>
class Pending {
 public:
  struct State {
    template <class Fn>
    explicit State(Fn fn) : task(std::move(fn)), result(task.get_future()) {}
    // Whoever takes the work first runs it: a pool thread, or the thread that asks for it.
    void run_once() {
      if (!taken.exchange(true)) task();
    }
    std::atomic<bool> taken{false};
    std::packaged_task<R()> task;
    std::future<R> result;
  };

  explicit Pending(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // The work's result, or its exception rethrown. Runs the work on this thread when no pool
  // thread has taken it yet; otherwise waits for the thread that runs it.
  R get() {
    state_->run_once();
    return state_->result.get();
  }

 private:
  std::shared_ptr<State> state_;
};

// Runs `fn` on `pool`; the caller may wait for it with `get`.
template <class Fn>
auto spawn_on(ElasticPool& pool, Fn fn) -> Pending<std::invoke_result_t<Fn>> {
  using R = std::invoke_result_t<Fn>;
  auto state = std::make_shared<typename Pending<R>::State>(std::move(fn));
  pool.post([state] { state->run_once(); });
  return Pending<R>(std::move(state));
}

// Runs `fn` on the pool for blocking work.
template <class Fn>
auto spawn_blocking(Fn fn) -> Pending<std::invoke_result_t<Fn>> {
  return spawn_on(blocking_pool(), std::move(fn));
}

// Runs `fn` as a task of its own.
template <class Fn>
auto spawn_task(Fn fn) -> Pending<std::invoke_result_t<Fn>> {
  return spawn_on(task_pool(), std::move(fn));
}

}  // namespace kovra
