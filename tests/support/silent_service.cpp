/*
 * Accepts connections on a loopback port and never answers them. A thread polls the listener and
 * keeps each accepted socket open until the destructor stops the thread, then closes them all.
 */
#include "support/silent_service.h"

#include <stdexcept>

namespace kovra::testing {

SilentService::SilentService() {
  listener_ = listen_on_loopback(0, port_);
  if (listener_ == kNoSocket) throw std::runtime_error("silent service cannot listen");
  // Started last, once listener_ and port_ hold their values.
  thread_ = std::thread([this] { serve(); });
}

SilentService::~SilentService() {
  stopping_ = true;
  // The wait is short, because serve() checks stopping_ at least every 20 ms; only after the join
  // may this thread touch open_.
  thread_.join();
  for (SocketHandle socket : open_) close_socket(socket);
  close_socket(listener_);
}

std::string SilentService::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void SilentService::serve() {
  while (!stopping_) {
    if (!readable_within(listener_, 20)) continue;
    const SocketHandle socket = accept_connection(listener_);
    if (socket == kNoSocket) continue;
    open_.push_back(socket);
    ++accepted_;
  }
}

}  // namespace kovra::testing
