#include "support/fake_http.h"

#include <chrono>
#include <stdexcept>

namespace kovra::testing {

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<httplib::Server>()) {}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake service cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeHttpServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FakeHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace kovra::testing
