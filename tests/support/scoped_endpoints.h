// Outside addresses changed for one test: the old ones come back at the end.
#pragma once

#include <functional>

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

}  // namespace kovra::testing
