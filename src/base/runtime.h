// The program's thread pools: one serial worker for the commands that run one at a time,
// one pool for command tasks and one for blocking work inside them.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace asio {
class thread_pool;
}

namespace kovra {

// Commands that run one at a time, in arrival order.
void post_serial(std::function<void()> work);
// Command tasks: any number at once.
void post_task(std::function<void()> work);
// Blocking work of tasks (file scans, probes).
void post_blocking(std::function<void()> work);

asio::thread_pool& task_pool();
asio::thread_pool& blocking_pool();

// Runs `fn` on the blocking pool; the future gives its result (or rethrows its exception).
template <class Fn>
auto spawn_blocking(Fn fn) -> std::future<std::invoke_result_t<Fn>> {
  using R = std::invoke_result_t<Fn>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto future = task->get_future();
  post_blocking([task] { (*task)(); });
  return future;
}

// Runs `fn` as a task of its own; the future gives its result.
template <class Fn>
auto spawn_task(Fn fn) -> std::future<std::invoke_result_t<Fn>> {
  using R = std::invoke_result_t<Fn>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto future = task->get_future();
  post_task([task] { (*task)(); });
  return future;
}

}  // namespace kovra
