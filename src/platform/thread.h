// Threads with a chosen stack size.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace kovra::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it to end. Fails with
// the system's reason when the thread cannot be created.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace kovra::platform
