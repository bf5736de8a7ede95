/*
 * Probes a loopback port with a non-blocking connect, then waits for writability with poll() until
 * the deadline.
 */
#include "platform/tcp_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kovra::platform {

bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit) {
  // Non-blocking makes connect return at once with EINPROGRESS instead of waiting; CLOEXEC keeps
  // the descriptor out of programs started meanwhile.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A poll interrupted by a signal comes back here and waits only for the time still left. A
    // timeout (ready 0) or any other poll failure leaves the answer false.
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A limit of 0 or less skips waiting, so only an immediate connect counts.
      if (left.count() <= 0) break;
      pollfd waiting{fd, POLLOUT, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        int error = 0;
        socklen_t size = sizeof error;
        // Writable only means the attempt ended; SO_ERROR tells whether it ended connected or
        // refused.
        open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
      }
      break;
    }
  }
  ::close(fd);
  return open;
}

}  // namespace kovra::platform
