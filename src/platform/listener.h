// A listening TCP socket on 127.0.0.1 and its connections, all non-blocking, with one wait over
// many of them that another thread can cut short. One thread serves every connection through
// it: no client, however slow, holds a thread of the program.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/result.h"

namespace kovra::platform {

// The system's socket number or handle.
using SocketHandle = std::intptr_t;

// The outcome of a read or a write that never waits.
struct SocketIo {
  enum class Kind {
    moved,   // `bytes` were read or written (a read of 0 bytes never has this kind)
    later,   // nothing can move now
    closed,  // the other end has closed (a read) or the connection has failed
  };
  Kind kind = Kind::later;
  std::size_t bytes = 0;
};

// Closes a socket of the system.
void close_socket(SocketHandle handle);

// One socket, closed with its owner.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle handle) : handle_(handle) {}
  ~Socket();
  Socket(Socket&& other) noexcept : handle_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return handle_ != kNone; }
  SocketHandle handle() const { return handle_; }

  SocketIo receive(char* data, std::size_t size) const;
  SocketIo send(const char* data, std::size_t size) const;
  // Sends the end of the stream after what was written; reading goes on.
  void shutdown_send() const;

 private:
  static constexpr SocketHandle kNone = -1;
  SocketHandle release() {
    const SocketHandle handle = handle_;
    handle_ = kNone;
    return handle;
  }
  SocketHandle handle_ = kNone;
};

// Listens on 127.0.0.1 at `port` (0: a free port the system picks); no other program can take
// the same port beside it.
Result<Socket> listen_on_loopback(std::uint16_t port);
// A connection to 127.0.0.1 at `port`, non-blocking once made (tests play clients with it).
Result<Socket> connect_to_loopback(std::uint16_t port);
// The port a listening socket has.
std::uint16_t local_port(const Socket& listener);
// A waiting connection, non-blocking; none when nobody waits. `failed` is set when the system
// refused for want of resources (too many open sockets), not merely because nobody waits.
std::optional<Socket> accept_connection(const Socket& listener, bool& failed);

// What the wait watches on one socket, and what it found.
struct SocketWatch {
  SocketHandle socket = -1;
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // also set when the other end closed or the socket failed
  bool writable = false;
};

// Ends a `wait_for_sockets` early from any thread.
class SocketWaker {
 public:
  static Result<std::unique_ptr<SocketWaker>> create();
  virtual ~SocketWaker() = default;
  virtual void wake() = 0;

 protected:
  friend void wait_for_sockets(std::span<SocketWatch>, SocketWaker&, std::chrono::milliseconds);
  virtual SocketHandle handle() const = 0;
  virtual void drain() = 0;
};

// Waits until one of the sockets is ready as asked, the waker is woken or `limit` has passed.
void wait_for_sockets(std::span<SocketWatch> watches, SocketWaker& waker,
                      std::chrono::milliseconds limit);

}  // namespace kovra::platform
