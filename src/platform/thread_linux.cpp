/*
 * Runs the work on a pthread given the requested stack size, then joins it.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cstring>

namespace kovra::platform {

namespace {
void* run_work(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

// `work` is passed by address; this is valid because the join below waits before `work` leaves
// scope.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  // rc keeps the first failure, and the attributes are destroyed either way; pthread calls return
  // their error number rather than setting errno.
  if (rc == 0) rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, run_work, &work);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return fail(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace kovra::platform
