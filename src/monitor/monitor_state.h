// What the rest of the program sees of the exit-IP monitor: its status record, the one global
// state behind a lock, the two counters that coordinate its background work, its log, its event,
// and the route and client every probe uses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "net/http_client.h"
#include "surface/command.h"

namespace kovra::monitor {

struct MonitorStatus {
  bool running = false;
  bool tripped = false;
  std::uint64_t interval = 0;  // seconds, 1 to 3600 once set
  std::string route;
  std::vector<std::string> baseline;
  std::optional<std::string> last_ip;
  std::uint64_t last_at = 0;
  std::uint64_t checks = 0;
  std::uint32_t fails = 0;
  bool kill_cli = false;
  std::optional<std::string> alert;
  std::uint64_t alert_at = 0;
};

// The record's JSON object, keys in the field order.
Json to_json(const MonitorStatus& status);

// A copy of the global state.
MonitorStatus current_status();
// Changes the global state under its lock and answers a copy of the result. The change must be
// short: nothing waits on the network, a timer or another task while the lock is held.
MonitorStatus update_status(const std::function<void(MonitorStatus&)>& change);

// Advanced by every start and stop; background work stops once it differs from its own value.
std::atomic<std::uint64_t>& monitor_generation();

// For a start or a stop: advances the generation and changes the state in one step, so that
// no background work of an earlier generation changes the state or emits after it. Answers
// the new generation and the changed state.
std::pair<std::uint64_t, MonitorStatus> advance_generation(
    const std::function<void(MonitorStatus&)>& change);

// What a change of background work publishes: whether it changed anything at all, and a log
// line (empty: none) written before its event.
struct Published {
  bool changed = true;
  std::string log;
};

// For background work of `generation`: changes the state, logs and emits the result as one
// step, unless a start or stop came in between; then nothing happens and none is answered.
// None also when the change answers that it changed nothing.
std::optional<MonitorStatus> commit_if_current(
    std::uint64_t generation, const std::function<Published(MonitorStatus&)>& change,
    const std::shared_ptr<surface::WindowHost>& host);
// The same for work that lands whatever the generation (a trip that has begun).
std::optional<MonitorStatus> commit(const std::function<Published(MonitorStatus&)>& change,
                                    const std::shared_ptr<surface::WindowHost>& host);

// Checks started and not yet past their probe.
std::atomic<std::uint64_t>& monitor_in_flight();

// 0 becomes 1, more than 3600 becomes 3600.
std::uint64_t clamp_interval(std::uint64_t seconds);

// "直连", or "系统代理 " and the proxy address without any user name or password.
std::string route_label(const std::optional<std::string>& proxy);

// The system proxy's address while the system proxy is on, else none.
std::optional<std::string> monitor_proxy();

// How the monitor reaches the exit-IP services: only the proxy it was given (never one from the
// system settings or the environment), IPv4 only, User-Agent "curl/8.0".
struct MonitorClient {
  std::optional<std::string> proxy;
  std::chrono::milliseconds timeout{0};
  // Fails every request at once without sending it: stands in while the proxy is unusable.
  bool refuses = false;

  net::HttpResult get(const std::string& url) const;
};

// None when the proxy text is not one the HTTP client accepts.
std::optional<MonitorClient> monitor_client(const std::optional<std::string>& proxy,
                                            std::chrono::seconds timeout);
// The client a cycle uses when the proxy is unusable: its probe fails at once.
MonitorClient fallback_client();

// Appends "{ms} {text}" and a line feed to ip-monitor.log in the data folder; failures ignored.
void append_monitor_log(std::string_view text);

// Sends the status to the page as the event "ip-monitor"; failures ignored.
void emit_monitor_status(const std::shared_ptr<surface::WindowHost>& host,
                         const MonitorStatus& status);

// The texts joined with " / ".
std::string join_ips(const std::vector<std::string>& ips);

}  // namespace kovra::monitor
