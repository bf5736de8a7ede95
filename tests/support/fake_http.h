// A fake HTTP service on 127.0.0.1 for tests: register routes, then start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace kovra::testing {

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Routes are registered here before start().
  httplib::Server& server() { return *server_; }
  // Starts serving on a free port of 127.0.0.1.
  void start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A gzip stream that inflates to `inflated` zero bytes (a whole number of MiB, at least 2): about
// 1 KiB per MiB. Made once per size with zlib's own blocks, so a huge size costs no time.
const std::string& gzip_of_zeros(std::uint64_t inflated);

// Answers 200 with that stream as a gzip-encoded body of the given size inflated.
void answer_gzip_bomb(httplib::Response& res, std::uint64_t inflated);

}  // namespace kovra::testing
