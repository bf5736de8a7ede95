#include "base/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace kovra {

namespace {
// Tasks mostly wait on the network with blocking calls, so the pools are wider than the
// number of cores; a wait never holds a core.
constexpr std::size_t kTaskThreads = 32;
constexpr std::size_t kBlockingThreads = 32;

asio::thread_pool& serial_pool() {
  static auto* pool = new asio::thread_pool(1);
  return *pool;
}
}  // namespace

// The pools live until the process ends; nothing of the program's own runs at exit.
asio::thread_pool& task_pool() {
  static auto* pool = new asio::thread_pool(kTaskThreads);
  return *pool;
}

asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(kBlockingThreads);
  return *pool;
}

void post_serial(std::function<void()> work) { asio::post(serial_pool(), std::move(work)); }
void post_task(std::function<void()> work) { asio::post(task_pool(), std::move(work)); }
void post_blocking(std::function<void()> work) { asio::post(blocking_pool(), std::move(work)); }

}  // namespace kovra
