/*
 * Reads proxy settings from three sources: the system, the .env file that codex_env_path finds,
 * and config::claude_settings_env. It then checks which loopback ports actually accept
 * connections. scan_proxies first turns each configured address that points at this machine into a
 * port with local_proxy_port, then adds the common ports, and probes each distinct port on its own
 * thread. Open ports become the listening list. The suggestion prefers the system address when its
 * port answered, else the first open port. detect_proxy_command runs the scan through
 * spawn_blocking and turns the report into JSON with proxy_report_to_value.
 */
#include "doctor/proxy_detection.h"

#include <algorithm>
#include <exception>
#include <future>

#include "base/runtime.h"
#include "base/text.h"
#include "config/files.h"
#include "config/text_helpers.h"
#include "doctor/file_locations.h"
#include "net/system_proxy.h"
#include "platform/tcp_probe.h"

namespace kovra::doctor {

namespace {

// An absent value becomes JSON null, while a present empty string stays an empty JSON string.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json proxy_report_to_value(const ProxyReport& report) {
  Json value = Json::object();
  value["system"] = optional_text(report.system);
  value["system_on"] = report.system_on;
  value["listening"] = report.listening;
  value["codex"] = optional_text(report.codex);
  value["claude"] = optional_text(report.claude);
  value["suggested"] = optional_text(report.suggested);
  return value;
}

// Gives none when the file location is unknown, when reading yields nothing at either optional
// level, or when the key is missing or set to an empty value, so an empty assignment counts as
// unset.
std::optional<std::string> codex_env_value(const std::string& key) {
  auto path = codex_env_path();
  if (!path) return std::nullopt;
  auto text = config::read_text_file(*path);
  if (!text || !*text) return std::nullopt;
  auto value = env_file_value(**text, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::uint16_t> local_proxy_port(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
  }
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // The last colon is taken so that the bracketed host [::1] keeps its inner colons, e.g.
  // "[::1]:1087" splits into "[::1]" and "1087".
  const auto colon = url.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = url.substr(0, colon);
  std::string_view port = url.substr(colon + 1);
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return std::nullopt;
  if (starts_with(port, "+")) port.remove_prefix(1);
  // At most five digits keeps the accumulator far from overflow; the range check below then
  // refuses 65536 to 99999.
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool local_port_open(std::uint16_t port) {
  return platform::loopback_port_accepts(port, kPortProbeLimit);
}

ProxyReport scan_proxies() {
  ProxyReport report;
  const net::SystemProxy system = net::system_proxy();
  report.system = system.address;
  report.system_on = system.on;
  report.codex = codex_env_value("HTTPS_PROXY");
  if (!report.codex) report.codex = codex_env_value("HTTP_PROXY");
  report.claude = config::claude_settings_env("HTTPS_PROXY");
  if (!report.claude) report.claude = config::claude_settings_env("HTTP_PROXY");

  std::vector<std::uint16_t> ports;
  // Drops repeats but keeps first-seen order, so ports named by the settings are probed and listed
  // before those of kCommonProxyPorts.
  auto add = [&ports](std::optional<std::uint16_t> port) {
    if (port && std::find(ports.begin(), ports.end(), *port) == ports.end()) ports.push_back(*port);
  };
  for (const auto* named : {&report.system, &report.codex, &report.claude}) {
    if (*named) add(local_proxy_port(**named));
  }
  for (std::uint16_t port : kCommonProxyPorts) add(port);

  // One short-lived thread per port, so that the scan costs one probe's time.
  std::vector<std::future<bool>> probes;
  // Every probe is started before any result is awaited, and results are collected in candidate
  // order, so listening follows that order rather than the order in which probes finish.
  probes.reserve(ports.size());
  for (std::uint16_t port : ports) {
    probes.push_back(std::async(std::launch::async, [port] { return local_port_open(port); }));
  }
  std::vector<std::uint16_t> open;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    bool accepted = false;
    try {
      // get rethrows whatever the probe threw; without the catch, one failed probe would abort the
      // whole scan.
      accepted = probes[i].get();
    } catch (const std::exception&) {
      accepted = false;  // a probe that ended abnormally counts as closed
    }
    if (accepted) {
      open.push_back(ports[i]);
      report.listening.push_back(fmt("http://127.0.0.1:{}", std::to_string(ports[i])));
    }
  }

  // The system address is suggested as written, scheme included, and only when it names a loopback
  // port that answered; system_on is not consulted here.
  if (report.system) {
    auto port = local_proxy_port(*report.system);
    if (port && std::find(open.begin(), open.end(), *port) != open.end()) {
      report.suggested = report.system;
    }
  }
  if (!report.suggested && !report.listening.empty()) report.suggested = report.listening.front();
  return report;
}

Result<Json> detect_proxy_command(const Json&, const surface::CommandContext&) {
  // get waits for the scan on the blocking pool and rethrows its exception, which is turned into a
  // failure result carrying the exception's message.
  auto scan = spawn_blocking(scan_proxies);
  try {
    return proxy_report_to_value(scan.get());
  } catch (const std::exception& e) {
    return fail(fmt("检测代理的任务异常结束：{}", e.what()));
  }
}

}  // namespace kovra::doctor
