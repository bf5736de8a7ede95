/*
 * Holds the monitor's one status record behind a mutex, plus the generation counter that keeps
 * background work from acting after a start or stop. Starts and stops go through
 * advance_generation, which raises the generation and changes the record under both locks.
 * Background checks publish through commit_if_current or commit: under the publish lock they apply
 * their change under the state lock, then write the log line and emit a copy outside the state
 * lock, so events leave in the order the changes were made. The file also builds the HTTP client
 * that probes use, labels routes and appends to the monitor's log file.
 */
#include "monitor/monitor_state.h"

#include <fstream>
#include <mutex>

#include "base/clock.h"
#include "base/text.h"
#include "config/paths.h"
#include "monitor/monitor_seam.h"
#include "net/system_proxy.h"

namespace kovra::monitor {

namespace {

// The lock order is publish, then lock. current_status and update_status take only lock, so they
// never wait while an event is being handed to the window.
struct GlobalState {
  // Taken before `lock` by everything that changes the generation or publishes a change; it
  // is held while an event is handed to the window, never while waiting on anything else.
  std::mutex publish;
  std::mutex lock;
  MonitorStatus status;
};

GlobalState& global_state() {
  // The state is never deleted, so its mutexes are never destroyed while tasks may still be
  // running during static destruction at exit.
  static auto* state = new GlobalState;  // lives until the program ends
  return *state;
}

MonitorSeam& seam_storage() {
  // A default seam has no clock, a 1000 ms second and no process functions, so the platform's own
  // are used.
  static MonitorSeam s;
  return s;
}

// Keeps lines of concurrent writers whole.
std::mutex& log_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

// The whole seam is replaced without a lock, and seam() and monitor_now_ms read it without one
// too; that is why it may be set only before the monitor starts.
void set_seam_for_testing(MonitorSeam seam) { seam_storage() = std::move(seam); }

const MonitorSeam& seam() { return seam_storage(); }

std::uint64_t monitor_now_ms() {
  const auto& clock = seam_storage().now_ms;
  return clock ? clock() : now_ms();
}

// Empty optionals become JSON null rather than being left out, so the page always receives every
// key.
Json to_json(const MonitorStatus& s) {
  Json j = Json::object();
  j["running"] = s.running;
  j["tripped"] = s.tripped;
  j["interval"] = s.interval;
  j["route"] = s.route;
  j["baseline"] = s.baseline;
  j["last_ip"] = s.last_ip ? Json(*s.last_ip) : Json(nullptr);
  j["last_at"] = s.last_at;
  j["checks"] = s.checks;
  j["fails"] = s.fails;
  j["kill_cli"] = s.kill_cli;
  j["alert"] = s.alert ? Json(*s.alert) : Json(nullptr);
  j["alert_at"] = s.alert_at;
  return j;
}

// The copy is taken under the lock, so callers get a consistent snapshot while checks keep
// changing the record.
MonitorStatus current_status() {
  auto& g = global_state();
  std::lock_guard guard(g.lock);
  return g.status;
}

// The change runs while lock is held; calling current_status or update_status inside it would
// deadlock, because std::mutex is not recursive.
MonitorStatus update_status(const std::function<void(MonitorStatus&)>& change) {
  auto& g = global_state();
  std::lock_guard guard(g.lock);
  change(g.status);
  return g.status;
}

std::atomic<std::uint64_t>& monitor_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

std::pair<std::uint64_t, MonitorStatus> advance_generation(
    const std::function<void(MonitorStatus&)>& change) {
  auto& g = global_state();
  // Holding publish here means no publish_change can sit between its generation test and its emit
  // while the generation moves. Any publish_change of an older generation that runs later sees the
  // mismatch and drops its work.
  std::lock_guard publishing(g.publish);
  std::lock_guard guard(g.lock);
  // Pre-increment answers the new value, so the first start moves the generation from 0 to 1.
  const std::uint64_t generation = ++monitor_generation();
  change(g.status);
  return {generation, g.status};
}

namespace {
// Changes, logs and emits as one step; with a generation, only while it is still in force.
std::optional<MonitorStatus> publish_change(std::optional<std::uint64_t> generation,
                                            const std::function<Published(MonitorStatus&)>& change,
                                            const std::shared_ptr<surface::WindowHost>& host) {
  auto& g = global_state();
  std::lock_guard publishing(g.publish);
  MonitorStatus copy;
  Published published;
  {
    std::lock_guard guard(g.lock);
    // The generation can only change under publish, which is held here, so this test still holds
    // when the event is emitted.
    if (generation && monitor_generation().load() != *generation) return std::nullopt;
    published = change(g.status);
    // A change that reports nothing changed publishes nothing and answers none, just like a stale
    // generation.
    if (!published.changed) return std::nullopt;
    copy = g.status;
  }
  // The file write happens after lock is released, so readers of current_status never wait on disk
  // I/O.
  if (!published.log.empty()) append_monitor_log(published.log);
  emit_monitor_status(host, copy);
  return copy;
}
}  // namespace

std::optional<MonitorStatus> commit_if_current(
    std::uint64_t generation, const std::function<Published(MonitorStatus&)>& change,
    const std::shared_ptr<surface::WindowHost>& host) {
  return publish_change(generation, change, host);
}

std::optional<MonitorStatus> commit(const std::function<Published(MonitorStatus&)>& change,
                                    const std::shared_ptr<surface::WindowHost>& host) {
  return publish_change(std::nullopt, change, host);
}

std::atomic<std::uint64_t>& monitor_in_flight() {
  static std::atomic<std::uint64_t> in_flight{0};
  return in_flight;
}

std::uint64_t clamp_interval(std::uint64_t seconds) {
  if (seconds == 0) return 1;
  return seconds > 3600 ? 3600 : seconds;
}

std::string route_label(const std::optional<std::string>& proxy) {
  if (!proxy) return "直连";
  // The label goes to the page, the log and anything built from them: never a password.
  return fmt("系统代理 {}", net::proxy_for_display(*proxy));
}

std::optional<std::string> monitor_proxy() {
  net::SystemProxy proxy = net::system_proxy();
  // A system proxy that is on but has no address counts as a direct connection.
  if (proxy.on && proxy.address) return proxy.address;
  return std::nullopt;
}

net::HttpResult MonitorClient::get(const std::string& url) const {
  // A refusing client fails at once with a timeout failure, so the check counts as a failed probe
  // without any network traffic.
  if (refuses) {
    return tl::unexpected(net::HttpError{net::HttpFailure::timeout, "no usable route"});
  }
  net::HttpRequest request;
  request.url = url;
  request.timeout = timeout;
  request.user_agent = "curl/8.0";
  request.max_body = net::kSmallReplyMaxBody;
  request.local_address = "0.0.0.0";
  // Without a proxy the request keeps its default mode; perform() treats any mode other than
  // explicit_ as a direct connection that ignores proxies set in the environment.
  if (proxy) {
    request.proxy_mode = net::ProxyMode::explicit_;
    request.proxy = *proxy;
  }
  return net::send(request);
}

std::optional<MonitorClient> monitor_client(const std::optional<std::string>& proxy,
                                            std::chrono::seconds timeout) {
  // Only invalid proxy text yields none; a direct route always yields a client.
  if (proxy && !net::valid_proxy_text(*proxy)) return std::nullopt;
  MonitorClient client;
  client.proxy = proxy;
  client.timeout = timeout;
  return client;
}

MonitorClient fallback_client() {
  MonitorClient client;
  client.timeout = std::chrono::milliseconds(1);
  client.refuses = true;
  return client;
}

void append_monitor_log(std::string_view text) {
  auto dir = config::data_dir();
  // With no data folder nothing is logged. A failed create_directories is ignored, and then the
  // stream fails to open and the line is dropped.
  if (!dir) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  // The timestamp is taken before the lock, so lines from concurrent writers can land slightly out
  // of time order.
  const std::string line = fmt("{} {}", std::to_string(monitor_now_ms()), text) + "\n";
  std::lock_guard guard(log_lock());
  // The file is reopened in append mode on each call; binary mode keeps "\n" from being
  // translated.
  std::ofstream out(*dir / "ip-monitor.log", std::ios::binary | std::ios::app);
  if (out) out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void emit_monitor_status(const std::shared_ptr<surface::WindowHost>& host,
                         const MonitorStatus& status) {
  // A null host means no window, so no event is sent.
  if (!host) return;
  try {
    host->emit("ip-monitor", to_json(status));
  } catch (...) {
    // The page may be gone; the monitor goes on.
  }
}

// For example, {"a", "b"} gives "a / b"; an empty list gives an empty string.
std::string join_ips(const std::vector<std::string>& ips) {
  std::string joined;
  for (const auto& ip : ips) {
    if (!joined.empty()) joined += " / ";
    joined += ip;
  }
  return joined;
}

}  // namespace kovra::monitor
