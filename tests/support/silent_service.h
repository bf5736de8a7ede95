// A service on 127.0.0.1 that accepts every connection and never answers: each request to it
// ends only by its own time limit.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace kovra::testing {

class SilentService {
 public:
  SilentService();
  ~SilentService();
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;

  // "http://127.0.0.1:PORT"
  std::string origin() const;
  // Connections accepted so far.
  std::size_t accepted() const { return accepted_; }

 private:
  void serve();

  SocketHandle listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::vector<SocketHandle> open_;  // held open, never read or written
  std::thread thread_;
};

}  // namespace kovra::testing
