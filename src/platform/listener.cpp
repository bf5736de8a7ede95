/*
 * Closes a Socket's handle when its owner ends or takes another's; self-assignment changes
 * nothing.
 */
#include "platform/listener.h"

namespace kovra::platform {

Socket::~Socket() {
  if (valid()) close_socket(handle_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (valid()) close_socket(handle_);
    handle_ = other.release();
  }
  return *this;
}

}  // namespace kovra::platform
