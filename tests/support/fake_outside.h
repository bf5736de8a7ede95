// Fakes on 127.0.0.1 for every outside service the doctor talks to (the relay service, the two
// status pages, the two IP services) and a forward proxy that answers every request itself, so
// that a test can tell which route a request took.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "net/endpoints.h"
#include "support/fake_http.h"

namespace kovra::testing {

// What a fake answers: a status and a body.
struct FakeAnswer {
  int status = 200;
  std::string body;
};

class FakeOutsideServices {
 public:
  // Starts every fake and points the program's endpoints at them; the old endpoints come back
  // at the end.
  FakeOutsideServices();
  ~FakeOutsideServices();
  FakeOutsideServices(const FakeOutsideServices&) = delete;
  FakeOutsideServices& operator=(const FakeOutsideServices&) = delete;

  // Changes an answer (thread-safe; takes effect for the next request).
  void set_models(FakeAnswer answer);
  void set_status_openai(FakeAnswer answer);
  void set_status_claude(FakeAnswer answer);
  void set_geo(FakeAnswer answer);
  void set_json(FakeAnswer answer);
  // Every fake waits this long before it answers.
  void set_delay(std::chrono::milliseconds delay) { delay_ms_ = delay.count(); }

  // The Authorization headers the relay service saw ("" for a request without one).
  std::vector<std::string> authorizations() const;
  // Requests each fake answered.
  int geo_hits() const { return geo_hits_; }
  int json_hits() const { return json_hits_; }

  std::string service_origin() const { return service_.origin(); }
  std::string geo_origin() const { return geo_.origin(); }

 private:
  FakeAnswer answer(const FakeAnswer& which) const;
  void replace(FakeAnswer& slot, FakeAnswer answer);
  void wait() const;

  mutable std::mutex mutex_;
  FakeAnswer models_, status_openai_, status_claude_, geo_answer_, json_answer_;
  std::vector<std::string> authorizations_;
  std::atomic<long long> delay_ms_{0};
  std::atomic<int> geo_hits_{0}, json_hits_{0};
  FakeHttpServer service_, openai_, claude_, geo_, json_;
  net::Endpoints previous_;
};

// A forward proxy that never forwards: it answers "/geo" and "/json" requests for any host
// with an exit address of its own, and counts what it was asked.
class FakeForwardProxy {
 public:
  // `ip` and `country` are the exit it reports; `place` the location line of "/geo".
  FakeForwardProxy(std::string ip, std::string place, std::string country);
  ~FakeForwardProxy();

  // "http://127.0.0.1:PORT"
  std::string url() const { return server_.origin(); }
  int port() const { return server_.port(); }
  // The request targets it received, as sent (absolute URLs for proxied requests).
  std::vector<std::string> targets() const;

 private:
  std::string ip_, place_, country_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  FakeHttpServer server_;
};

// A port on 127.0.0.1 that nothing listens on.
int closed_loopback_port();

}  // namespace kovra::testing
