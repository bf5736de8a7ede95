/*
 * Gives the loopback socket calls their Winsock form. A SOCKET is stored in the signed
 * SocketHandle and converted back by raw(), so callers see the same handle type as on other
 * systems. Every socket starts in listen_on_loopback, which first needs winsock_ready() to report
 * true; the other calls then act on the handles it and accept return.
 */
#include <winsock2.h>

#include <ws2tcpip.h>

#include "platform/winsock.h"
#include "support/loopback_socket.h"

namespace kovra::testing {

namespace {

using platform::winsock_ready;

// Converts back the SOCKET that listen_on_loopback or accept_connection stored in a SocketHandle.
SOCKET raw(SocketHandle socket) { return static_cast<SOCKET>(socket); }

}  // namespace

SocketHandle listen_on_loopback(int port, int& bound_port) {
  if (!winsock_ready()) return kNoSocket;
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes the tests start.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Windows lets a second socket take a port that SO_REUSEADDR marks; the exclusive use keeps a
  // listening test service the only one on its port.
  const BOOL yes = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s, 64) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  // Winsock takes the address length as an int, not a socklen_t; with port 0 this read gives the
  // port the system picked.
  int length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  bound_port = ntohs(address.sin_port);
  return static_cast<SocketHandle>(s);
}

bool readable_within(SocketHandle socket, int ms) {
  WSAPOLLFD waiting{raw(socket), POLLRDNORM, 0};
  return ::WSAPoll(&waiting, 1, ms) > 0;
}

SocketHandle accept_connection(SocketHandle listening) {
  const SOCKET s = ::accept(raw(listening), nullptr, nullptr);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

long receive_some(SocketHandle socket, char* buffer, std::size_t size) {
  // Winsock takes the size as an int and returns an int, so a size above INT_MAX does not fit the
  // cast.
  return ::recv(raw(socket), buffer, static_cast<int>(size), 0);
}

bool send_all(SocketHandle socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // A partial send returns fewer bytes than asked; the loop drops that prefix and sends the
    // rest, and 0 or SOCKET_ERROR ends it with false.
    const int n = ::send(raw(socket), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void stop_sending(SocketHandle socket) { ::shutdown(raw(socket), SD_SEND); }

void close_socket(SocketHandle socket) { ::closesocket(raw(socket)); }

}  // namespace kovra::testing
