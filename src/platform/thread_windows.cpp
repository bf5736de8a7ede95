/*
 * Runs the work on a _beginthreadex thread given the requested stack reservation, then waits for
 * it to end.
 */
#include <windows.h>

#include <process.h>

#include "platform/thread.h"
#include "platform/wide_text.h"

namespace kovra::platform {

namespace {
// Matches the signature that _beginthreadex requires.
unsigned __stdcall run_work(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return 0;
}
}  // namespace

// Passing `work` by address is valid because the infinite wait below keeps this frame alive until
// the thread ends.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  // The size is the stack's reservation, not its first commit.
  const auto handle = reinterpret_cast<HANDLE>(
      ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_work, &work,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (handle == nullptr) return fail(windows_error_text(::GetLastError()));
  ::WaitForSingleObject(handle, INFINITE);
  ::CloseHandle(handle);
  return {};
}

}  // namespace kovra::platform
