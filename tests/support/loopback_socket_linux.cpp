/*
 * Gives the loopback socket calls their POSIX form, with the descriptor widened into a
 * SocketHandle and narrowed back to int on each call. listen_on_loopback binds, listens and reads
 * back the real port; accept_connection, receive_some, send_all, stop_sending and close_socket
 * then act on the handles it and accept4 return.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback_socket.h"

namespace kovra::testing {

SocketHandle listen_on_loopback(int port, int& bound_port) {
  // SOCK_CLOEXEC keeps the socket out of any child process a test starts.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  // With port 0 the system picks the port, so the chosen one is only known from getsockname.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  bound_port = ntohs(address.sin_port);
  return fd;
}

bool readable_within(SocketHandle socket, int ms) {
  pollfd waiting{static_cast<int>(socket), POLLIN, 0};
  return ::poll(&waiting, 1, ms) > 0;
}

SocketHandle accept_connection(SocketHandle listening) {
  const int fd = ::accept4(static_cast<int>(listening), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

long receive_some(SocketHandle socket, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(static_cast<int>(socket), buffer, size, 0));
}

bool send_all(SocketHandle socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE ending
    // the test process.
    const ssize_t n = ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void stop_sending(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_WR); }

void close_socket(SocketHandle socket) { ::close(static_cast<int>(socket)); }

}  // namespace kovra::testing
