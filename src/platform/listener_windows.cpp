// Winsock with WSAPoll; the waker is a UDP socket on 127.0.0.1 that sends itself a datagram.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <vector>

#include "platform/listener.h"
#include "platform/winsock.h"

namespace kovra::platform {

namespace {

// The SocketHandle value is the Winsock SOCKET, cast back for each call.
SOCKET socket_of(SocketHandle handle) { return static_cast<SOCKET>(handle); }

// The text carries the numeric WSAGetLastError code, as Winsock has no strerror.
std::string socket_error(const char* what) {
  return std::string(what) + ": Winsock error " + std::to_string(::WSAGetLastError());
}

// Only SOCKET_ERROR with WSAEWOULDBLOCK means try later; 0, which is an orderly close by the peer,
// and every other error become closed.
SocketIo io_result(int moved) {
  if (moved > 0) return {SocketIo::Kind::moved, static_cast<std::size_t>(moved)};
  if (moved == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) return {};
  return {SocketIo::Kind::closed, 0};
}

bool make_non_blocking(SOCKET socket) {
  u_long on = 1;
  return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// recv and send take an int length, so each call moves at most 1 << 20 = 1048576 bytes. A request
// of 5000000 bytes moves at most 1048576, and the caller sends or receives the rest on later
// calls.
int chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 1 << 20)); }

// Wakes a WSAPoll by sending a one-byte datagram to its own bound address, which makes the UDP
// socket readable.
class DatagramWaker final : public SocketWaker {
 public:
  DatagramWaker(Socket socket, sockaddr_in self) : socket_(std::move(socket)), self_(self) {}
  void wake() override {
    const char one = 1;
    ::sendto(socket_of(socket_.handle()), &one, 1, 0, reinterpret_cast<const sockaddr*>(&self_),
             sizeof self_);
  }

 protected:
  SocketHandle handle() const override { return socket_.handle(); }
  // Each wake queues its own datagram, so recv runs until it would block, up to 1024 tries.
  // Datagrams left after that keep the socket readable, and the next wait returns at once and
  // drains again.
  void drain() override {
    char bytes[64];
    for (int i = 0; i < 1024; ++i) {
      if (::recv(socket_of(socket_.handle()), bytes, sizeof bytes, 0) == SOCKET_ERROR &&
          ::WSAGetLastError() == WSAEWOULDBLOCK) {
        break;
      }
    }
  }

 private:
  Socket socket_;
  // The socket's own address, with the port that getsockname reported after binding to port 0.
  sockaddr_in self_;
};

}  // namespace

void close_socket(SocketHandle handle) { ::closesocket(socket_of(handle)); }

SocketIo Socket::receive(char* data, std::size_t size) const {
  return io_result(::recv(socket_of(handle_), data, chunk(size), 0));
}

SocketIo Socket::send(const char* data, std::size_t size) const {
  return io_result(::send(socket_of(handle_), data, chunk(size), 0));
}

void Socket::shutdown_send() const { ::shutdown(socket_of(handle_), SD_SEND); }

Result<Socket> listen_on_loopback(std::uint16_t port) {
  // Winsock calls fail until the library has been started, so every entry point checks first.
  if (!winsock_ready()) return fail("Winsock could not be started");
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes.
  Socket socket(
      static_cast<SocketHandle>(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!socket.valid()) return fail(socket_error("socket"));
  // No other program may bind the same port beside this one and take its connections.
  BOOL exclusive = TRUE;
  ::setsockopt(socket_of(socket.handle()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  const sockaddr_in address = loopback(port);
  // Any failed step reports the last Winsock error, together with the address.
  if (!make_non_blocking(socket_of(socket.handle())) ||
      ::bind(socket_of(socket.handle()), reinterpret_cast<const sockaddr*>(&address),
             sizeof address) != 0 ||
      ::listen(socket_of(socket.handle()), SOMAXCONN) != 0) {
    return fail(socket_error(("cannot listen on 127.0.0.1:" + std::to_string(port)).c_str()));
  }
  return socket;
}

Result<Socket> connect_to_loopback(std::uint16_t port) {
  if (!winsock_ready()) return fail("Winsock could not be started");
  Socket socket(
      static_cast<SocketHandle>(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!socket.valid()) return fail(socket_error("socket"));
  const sockaddr_in address = loopback(port);
  // connect runs while the socket still blocks, so it completes before returning; the socket is
  // switched to non-blocking only after a successful connect.
  if (::connect(socket_of(socket.handle()), reinterpret_cast<const sockaddr*>(&address),
                sizeof address) != 0 ||
      !make_non_blocking(socket_of(socket.handle()))) {
    return fail(socket_error(("cannot connect to 127.0.0.1:" + std::to_string(port)).c_str()));
  }
  return socket;
}

std::uint16_t local_port(const Socket& listener) {
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(socket_of(listener.handle()), reinterpret_cast<sockaddr*>(&address), &size) !=
      0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// Plain accept takes no flags, so inheritance is switched off and non-blocking mode set on the new
// socket afterwards.
std::optional<Socket> accept_connection(const Socket& listener, bool& failed) {
  failed = false;
  const SOCKET accepted = ::accept(socket_of(listener.handle()), nullptr, nullptr);
  if (accepted != INVALID_SOCKET) {
    Socket socket(static_cast<SocketHandle>(accepted));
    ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
    if (!make_non_blocking(accepted)) return std::nullopt;
    return socket;
  }
  const int error = ::WSAGetLastError();
  // Only a lack of descriptors or buffers sets failed; WSAEWOULDBLOCK, when nobody waits, leaves
  // it false.
  failed = error == WSAEMFILE || error == WSAENOBUFS;
  return std::nullopt;
}

Result<std::unique_ptr<SocketWaker>> SocketWaker::create() {
  if (!winsock_ready()) return fail("Winsock could not be started");
  Socket socket(static_cast<SocketHandle>(
      ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!socket.valid()) return fail(socket_error("socket"));
  // sin_port stays 0, so bind picks a free port, and getsockname writes that port back into self
  // for wake to send to.
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof self;
  if (!make_non_blocking(socket_of(socket.handle())) ||
      ::bind(socket_of(socket.handle()), reinterpret_cast<const sockaddr*>(&self), sizeof self) !=
          0 ||
      ::getsockname(socket_of(socket.handle()), reinterpret_cast<sockaddr*>(&self), &size) != 0) {
    return fail(socket_error("waker"));
  }
  return std::unique_ptr<SocketWaker>(std::make_unique<DatagramWaker>(std::move(socket), self));
}

void wait_for_sockets(std::span<SocketWatch> watches, SocketWaker& waker,
                      std::chrono::milliseconds limit) {
  for (SocketWatch& watch : watches) watch.readable = watch.writable = false;
  std::vector<WSAPOLLFD> polled;
  polled.reserve(watches.size() + 1);
  // POLLRDNORM and POLLWRNORM are WSAPoll's flags for ordinary data; the layout matches the Linux
  // wait, with the waker at index 0.
  polled.push_back({socket_of(waker.handle()), POLLRDNORM, 0});
  for (const SocketWatch& watch : watches) {
    const short events = static_cast<short>((watch.want_read ? POLLRDNORM : 0) |
                                            (watch.want_write ? POLLWRNORM : 0));
    polled.push_back({socket_of(watch.socket), events, 0});
  }
  const int ready =
      ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(limit.count()));
  // 0 is a time-out and SOCKET_ERROR a failure; every flag stays cleared.
  if (ready <= 0) return;
  if (polled[0].revents != 0) waker.drain();
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short got = polled[i + 1].revents;
    watches[i].readable = (got & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
    watches[i].writable = (got & (POLLWRNORM | POLLERR)) != 0;
  }
}

}  // namespace kovra::platform
