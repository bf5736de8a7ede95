#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/listener.h"

namespace kovra::platform {

namespace {

int fd_of(SocketHandle handle) { return static_cast<int>(handle); }

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A positive count becomes moved with that count; would-block or interrupted becomes the default
// SocketIo (nothing now, try later). Anything else becomes closed, including 0, which recv returns
// once the peer has shut down its sending side.
SocketIo io_result(ssize_t moved) {
  if (moved > 0) return {SocketIo::Kind::moved, static_cast<std::size_t>(moved)};
  if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
  return {SocketIo::Kind::closed, 0};
}

class EventWaker final : public SocketWaker {
 public:
  explicit EventWaker(int fd) : fd_(fd) {}
  ~EventWaker() override { ::close(fd_); }
  // Adds 1 to the eventfd counter, which makes it readable and ends a poll in wait_for_sockets;
  // wakes that come before a drain only raise the count.
  void wake() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
  }

 protected:
  SocketHandle handle() const override { return fd_; }
  // Without EFD_SEMAPHORE one 8-byte read returns the whole counter and sets it to 0, so three
  // wakes are cleared by one drain.
  void drain() override {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

}  // namespace

void close_socket(SocketHandle handle) { ::close(fd_of(handle)); }

SocketIo Socket::receive(char* data, std::size_t size) const {
  return io_result(::recv(fd_of(handle_), data, size, 0));
}

SocketIo Socket::send(const char* data, std::size_t size) const {
  // A page gone mid-answer must not end the program with SIGPIPE.
  return io_result(::send(fd_of(handle_), data, size, MSG_NOSIGNAL));
}

// Half-close: the peer reads end of stream after the data already sent, while this side can still
// receive.
void Socket::shutdown_send() const { ::shutdown(fd_of(handle_), SHUT_WR); }

Result<Socket> listen_on_loopback(std::uint16_t port) {
  // Non-blocking so that accept4 returns at once when no connection waits; CLOEXEC keeps the
  // socket out of child processes.
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return fail(std::string("socket: ") + std::strerror(errno));
  // The port of an earlier run is taken again even while its closed connections linger; a
  // socket still listening on it keeps it all the same.
  const int on = 1;
  ::setsockopt(fd_of(socket.handle()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(port);
  if (::bind(fd_of(socket.handle()), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0 ||
      ::listen(fd_of(socket.handle()), SOMAXCONN) != 0) {
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
  }
  return socket;
}

// Left blocking, so that connect has finished or failed before it returns; the socket is made
// non-blocking only afterwards, for use with wait_for_sockets.
Result<Socket> connect_to_loopback(std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return fail(std::string("socket: ") + std::strerror(errno));
  const sockaddr_in address = loopback(port);
  if (::connect(fd_of(socket.handle()), reinterpret_cast<const sockaddr*>(&address),
                sizeof address) != 0) {
    return fail("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " +
                std::strerror(errno));
  }
  ::fcntl(fd_of(socket.handle()), F_SETFL, ::fcntl(fd_of(socket.handle()), F_GETFL) | O_NONBLOCK);
  return socket;
}

// 0 means the address could not be read, since a bound port is never 0.
std::uint16_t local_port(const Socket& listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd_of(listener.handle()), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// failed is set only for running out of descriptors or memory. EAGAIN, when no connection waits,
// leaves it false, so the caller can tell nothing-now apart from a lack of resources.
std::optional<Socket> accept_connection(const Socket& listener, bool& failed) {
  failed = false;
  const int fd =
      ::accept4(fd_of(listener.handle()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) return Socket(fd);
  failed = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
  return std::nullopt;
}

Result<std::unique_ptr<SocketWaker>> SocketWaker::create() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
  return std::unique_ptr<SocketWaker>(std::make_unique<EventWaker>(fd));
}

// The waker sits at poll index 0 and watch i at index i+1; every flag is cleared first, so a
// time-out reports nothing ready.
void wait_for_sockets(std::span<SocketWatch> watches, SocketWaker& waker,
                      std::chrono::milliseconds limit) {
  for (SocketWatch& watch : watches) watch.readable = watch.writable = false;
  std::vector<pollfd> polled;
  polled.reserve(watches.size() + 1);
  polled.push_back({fd_of(waker.handle()), POLLIN, 0});
  for (const SocketWatch& watch : watches) {
    const short events =
        static_cast<short>((watch.want_read ? POLLIN : 0) | (watch.want_write ? POLLOUT : 0));
    polled.push_back({fd_of(watch.socket), events, 0});
  }
  const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(limit.count()));
  // 0 is a time-out and -1 an error such as EINTR; both return with every flag still false.
  if (ready <= 0) return;
  if (polled[0].revents != 0) waker.drain();
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short got = polled[i + 1].revents;
    // Hangup and error count as readable so that the next receive sees closed; error also counts
    // as writable, so a pending send learns of it.
    watches[i].readable = (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    watches[i].writable = (got & (POLLOUT | POLLERR)) != 0;
  }
}

}  // namespace kovra::platform
