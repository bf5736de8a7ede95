/*
 * Runs five loopback HTTP fakes, each serving one canned status and body: the relay service's
 * model list, two status pages and two IP lookups. While a FakeOutsideServices lives, the
 * program's endpoint table points at those fakes, and the destructor restores the saved table.
 * Handlers run on server threads, so the canned answers are read and replaced under one mutex,
 * while the delay and the hit counters are atomics. FakeForwardProxy is a separate loopback server
 * that records every request target and answers the geo and JSON lookups itself, whatever host is
 * named. closed_loopback_port takes the port of a fake that it then stops.
 */
#include "support/fake_outside.h"

#include <thread>

namespace kovra::testing {

namespace {

// The canned status and body are sent unchanged for any status, error codes included; only the
// content type differs per endpoint.
void reply(httplib::Response& res, const FakeAnswer& answer, const char* type) {
  res.status = answer.status;
  res.set_content(answer.body, type);
}

bool ends_with_path(const std::string& target, const std::string& path) {
  const std::string bare = target.substr(0, target.find('?'));
  return bare.size() >= path.size() &&
         bare.compare(bare.size() - path.size(), path.size(), path) == 0;
}

}  // namespace

// Every route is registered here before any server is started further down.
FakeOutsideServices::FakeOutsideServices() {
  models_ = {200, R"({"object":"list","data":[{"id":"m1"},{"id":"m2"}]})"};
  status_openai_ = {200,
                    R"({"status":{"indicator":"none","description":"All Systems Operational"}})"};
  status_claude_ = status_openai_;
  geo_answer_ = {200, "198.51.100.20\n美国 加利福尼亚\nAS13335\nCloudflare\n"};
  json_answer_ = {200, R"({"ip":"198.51.100.20","city":"San Jose","region":"California",)"
                       R"("country":"US","org":"AS13335 Cloudflare"})"};

  // Records the Authorization header of every model-list request; the header comment documents an
  // absent header as "".
  service_.server().Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
    // The sleep happens before the lock is taken, so a delayed reply does not hold up setters or
    // other handlers.
    wait();
    {
      std::lock_guard lock(mutex_);
      authorizations_.push_back(req.get_header_value("Authorization"));
    }
    // The reply is built from a copy taken under the mutex, so a concurrent set_models cannot
    // change it halfway through.
    reply(res, answer(models_), "application/json");
  });
  openai_.server().Get("/api/v2/status.json",
                       [this](const httplib::Request&, httplib::Response& res) {
                         wait();
                         reply(res, answer(status_openai_), "application/json");
                       });
  claude_.server().Get("/api/v2/status.json",
                       [this](const httplib::Request&, httplib::Response& res) {
                         wait();
                         reply(res, answer(status_claude_), "application/json");
                       });
  geo_.server().Get("/geo", [this](const httplib::Request&, httplib::Response& res) {
    wait();
    // The counter is incremented before the reply is sent, so a test reading geo_hits right after
    // a request sees that request counted.
    ++geo_hits_;
    reply(res, answer(geo_answer_), "text/plain; charset=utf-8");
  });
  json_.server().Get("/json", [this](const httplib::Request&, httplib::Response& res) {
    wait();
    ++json_hits_;
    reply(res, answer(json_answer_), "application/json");
  });
  for (FakeHttpServer* fake : {&service_, &openai_, &claude_, &geo_, &json_}) fake->start();

  // Keeps the current endpoints for the destructor. Only the five fields below are redirected;
  // every other field keeps its value.
  previous_ = net::endpoints();
  net::Endpoints endpoints = previous_;
  endpoints.service = service_.origin();
  endpoints.status_openai = openai_.origin();
  endpoints.status_claude = claude_.origin();
  endpoints.ip_geo = geo_.origin();
  endpoints.ip_json = json_.origin();
  net::replace_endpoints_for_testing(endpoints);
}

// The endpoints are restored before the servers stop, so the program is pointed back at its old
// addresses before these ports close.
FakeOutsideServices::~FakeOutsideServices() {
  net::replace_endpoints_for_testing(previous_);
  for (FakeHttpServer* fake : {&service_, &openai_, &claude_, &geo_, &json_}) fake->stop();
}

// Returns a copy of the slot made under the mutex; this is the only way the handlers read an
// answer.
FakeAnswer FakeOutsideServices::answer(const FakeAnswer& which) const {
  std::lock_guard lock(mutex_);
  return which;
}

// The delay is read anew on every request, so set_delay affects requests that arrive after it. A
// delay of zero sleeps for no time.
void FakeOutsideServices::wait() const {
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
}

// Each setter goes through here, so writes to any slot are serialised with the reads in answer().
void FakeOutsideServices::replace(FakeAnswer& slot, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  slot = std::move(answer);
}

void FakeOutsideServices::set_models(FakeAnswer a) { replace(models_, std::move(a)); }
void FakeOutsideServices::set_status_openai(FakeAnswer a) { replace(status_openai_, std::move(a)); }
void FakeOutsideServices::set_status_claude(FakeAnswer a) { replace(status_claude_, std::move(a)); }
void FakeOutsideServices::set_geo(FakeAnswer a) { replace(geo_answer_, std::move(a)); }
void FakeOutsideServices::set_json(FakeAnswer a) { replace(json_answer_, std::move(a)); }

// Returns a copy, so the caller can iterate it while more requests keep arriving.
std::vector<std::string> FakeOutsideServices::authorizations() const {
  std::lock_guard lock(mutex_);
  return authorizations_;
}

FakeForwardProxy::FakeForwardProxy(std::string ip, std::string place, std::string country)
    : ip_(std::move(ip)), place_(std::move(place)), country_(std::move(country)) {
  // A proxied request names its whole target URL; every one is answered here.
  server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string target = req.target.empty() ? req.path : req.target;
    {
      std::lock_guard lock(mutex_);
      targets_.push_back(target);
    }
    // The body has the same line layout as the default geo fake: address, place, AS number,
    // organisation.
    if (ends_with_path(target, "/geo")) {
      res.set_content(ip_ + "\n" + place_ + "\nAS64500\nFake Proxy Net\n", "text/plain");
    } else if (ends_with_path(target, "/json")) {
      res.set_content(R"({"ip":")" + ip_ + R"(","country":")" + country_ + R"("})",
                      "application/json");
    } else {
      // Any other target gets 404 with an empty body.
      res.status = 404;
    }
  });
  server_.start();
}

FakeForwardProxy::~FakeForwardProxy() { server_.stop(); }

std::vector<std::string> FakeForwardProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

// A throwaway server is started to learn a free port and then stopped, so nothing listens on that
// port afterwards.
int closed_loopback_port() {
  FakeHttpServer probe;
  probe.start();
  const int port = probe.port();
  probe.stop();
  return port;
}

}  // namespace kovra::testing
