// Connection tests to local ports.
#pragma once

#include <chrono>
#include <cstdint>

namespace kovra::platform {

// Whether a TCP connection to 127.0.0.1 at `port` is established within `limit`; the
// connection is closed again at once. Refusal, time-out and every other error answer false.
bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace kovra::platform
