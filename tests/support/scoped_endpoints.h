// Outside addresses changed for one test: the old ones come back at the end.
#pragma once

#include <functional>
#include <string>

#include "net/endpoints.h"

namespace kovra::testing {

class ScopedEndpoints {
 public:
  explicit ScopedEndpoints(const std::function<void(net::Endpoints&)>& change) { set(change); }
  ~ScopedEndpoints() { net::replace_endpoints_for_testing(previous_); }
  ScopedEndpoints(const ScopedEndpoints&) = delete;
  ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;

  // Changes the addresses again, starting from those in force before this object.
  void set(const std::function<void(net::Endpoints&)>& change) {
    net::Endpoints endpoints = previous_;
    change(endpoints);
    net::replace_endpoints_for_testing(endpoints);
  }

 private:
  net::Endpoints previous_ = net::endpoints();
};

// Every outside address changed to `origin` (the monitor's services to `origin` + "/ip"), for tests
// in which nothing may reach out: a port of 127.0.0.1 that nothing listens on, as a rule.
inline void point_everything_at(net::Endpoints& endpoints, const std::string& origin) {
  endpoints.service = origin;
  endpoints.status_openai = origin;
  endpoints.status_claude = origin;
  endpoints.ip_geo = origin;
  endpoints.ip_json = origin;
  for (std::string& url : endpoints.monitor_ip) url = origin + "/ip";
  endpoints.npm = origin;
  endpoints.claude_site = origin;
}

}  // namespace kovra::testing
