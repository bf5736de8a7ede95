// What the machine says about proxies: the system proxy, the proxies set for Codex and for
// Claude Code, which of the usual local proxy ports accept connections, and the one proxy the
// program proposes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "doctor/env_file.h"
#include "surface/command.h"

namespace kovra::doctor {

struct ProxyReport {
  std::optional<std::string> system;  // the system proxy's address, on or off
  bool system_on = false;
  std::vector<std::string> listening;  // "http://127.0.0.1:PORT" for each open port, probe order
  std::optional<std::string> codex;    // HTTPS_PROXY of Codex's .env, else HTTP_PROXY
  std::optional<std::string> claude;   // HTTPS_PROXY of Claude Code's settings env, else HTTP_PROXY
  std::optional<std::string> suggested;
};

// {system, system_on, listening, codex, claude, suggested}
Json proxy_report_to_value(const ProxyReport& report);

// The ports local proxy programs usually listen on, probed after those the settings name.
inline constexpr std::array<std::uint16_t, 9> kCommonProxyPorts = {7897, 7890, 10809, 1087, 6152,
                                                                   1081, 8889, 20171, 8080};
inline constexpr std::chrono::milliseconds kPortProbeLimit{300};

// A non-empty value of Codex's .env, or none.
std::optional<std::string> codex_env_value(const std::string& key);

// The port of a proxy URL whose host is 127.0.0.1, localhost or [::1], or none.
std::optional<std::uint16_t> local_proxy_port(std::string_view url);

// Whether 127.0.0.1 accepts a connection at the port within 300 milliseconds.
bool local_port_open(std::uint16_t port);

// Reads the settings and probes the candidate ports side by side. Blocking; never fails.
ProxyReport scan_proxies();

// The command `detect_proxy`: the scan on the pool for blocking work.
Result<Json> detect_proxy_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::doctor
