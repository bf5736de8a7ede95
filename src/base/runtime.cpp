#include "base/runtime.h"

namespace kovra {

namespace {
// Tasks mostly wait on the network with blocking calls, so a busy moment can hold many threads
// at once (a one-click check takes about six); the limits only stop a runaway. Past them work
// waits for a free thread, and a task waiting for its own pieces runs them itself.
constexpr std::size_t kTaskThreads = 512;
constexpr std::size_t kBlockingThreads = 512;
// A thread that had nothing to do for this long ends.
constexpr std::chrono::seconds kKeepAlive{10};

ElasticPool& serial_pool() {
  static auto* pool = new ElasticPool(1, kKeepAlive);
  return *pool;
}
}  // namespace

// The pools live until the process ends; nothing of the program's own runs at exit.
ElasticPool& task_pool() {
  static auto* pool = new ElasticPool(kTaskThreads, kKeepAlive);
  return *pool;
}

ElasticPool& blocking_pool() {
  static auto* pool = new ElasticPool(kBlockingThreads, kKeepAlive);
  return *pool;
}

void post_serial(std::function<void()> work) { serial_pool().post(std::move(work)); }
void post_task(std::function<void()> work) { task_pool().post(std::move(work)); }
void post_blocking(std::function<void()> work) { blocking_pool().post(std::move(work)); }

}  // namespace kovra
