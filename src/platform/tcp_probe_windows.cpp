// Winsock: a non-blocking connect and select() for the time limit.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <mutex>

#include "platform/tcp_probe.h"
#include "platform/winsock.h"

namespace kovra::platform {

// The static local runs WSAStartup, asking for Winsock 2.2, at most once, even with concurrent
// first callers. A failure is remembered, so every later call also answers false.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit) {
  if (!winsock_ready()) return false;
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes started meanwhile.
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return false;
  // Non-blocking mode makes connect answer WSAEWOULDBLOCK at once instead of waiting.
  u_long non_blocking = 1;
  ::ioctlsocket(socket, FIONBIO, &non_blocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = false;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    open = true;
  } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    // A negative limit is clamped to 0, making select a poll that returns at once. The
    // milliseconds split into seconds and microseconds, for example 1500 ms gives 1 s and 500000
    // µs.
    const auto ms = std::max<long long>(0, limit.count());
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    // Windows reports a refused connection in the exception set, not as writable.
    if (::select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(socket, &writable)) {
      int error = 0;
      int size = sizeof error;
      open =
          ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
          error == 0;
    }
  }
  ::closesocket(socket);
  return open;
}

}  // namespace kovra::platform
