/*
 * Keeps one mutable, default-built Endpoints record: endpoints() reads it, and tests overwrite it
 * whole.
 */
#include "net/endpoints.h"

namespace kovra::net {

namespace {
Endpoints& current() {
  static Endpoints e;
  return e;
}
}  // namespace

const Endpoints& endpoints() { return current(); }

void replace_endpoints_for_testing(const Endpoints& replacement) { current() = replacement; }

}  // namespace kovra::net
