// A fake HTTP service on 127.0.0.1 for tests: register routes, then start.
#pragma once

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

}  // namespace kovra::testing
