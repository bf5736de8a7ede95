/*
 * Holds the monitor's commands. Start clamps the interval and builds a proxy-aware client. It asks
 * all five exit services at once and forms a baseline of the distinct addresses. It then resets
 * the shared status under a new generation and hands that generation to `monitor_loop`. Stop
 * advances the generation with `running` off. The interval command only edits the status in place.
 * The four `_command` functions read their JSON arguments and answer the status as JSON.
 */
#include "monitor/monitor.h"

#include <algorithm>
#include <vector>

#include "base/runtime.h"
#include "base/text.h"
#include "monitor/exit_probe.h"
#include "monitor/monitor_loop.h"
#include "monitor/monitor_seam.h"

namespace kovra::monitor {

Result<MonitorStatus> monitor_start(std::uint64_t interval, bool kill_cli,
                                    std::shared_ptr<surface::WindowHost> host) {
  interval = clamp_interval(interval);
  const std::optional<std::string> proxy = monitor_proxy();
  // The baseline probes use a 5-second timeout; the loop gets its own client with 4 seconds.
  const std::optional<MonitorClient> client = monitor_client(proxy, std::chrono::seconds(5));
  if (!client) return fail("系统代理地址无效，无法开始监测");

  // Every service once, all at the same time; the baseline keeps the order of the services.
  std::vector<Pending<std::optional<std::string>>> probes;
  for (std::size_t index = 0; index < kExitServiceCount; ++index) {
    // Each task captures its own copy of the client.
    probes.push_back(spawn_task([index, client] { return probe_exit_ip(index, *client); }));
  }
  std::vector<std::string> baseline;
  for (auto& probe : probes) {
    std::optional<std::string> ip;
    // A probe that throws counts as one that got no address.
    try {
      ip = probe.get();
    } catch (...) {
    }
    // Answers A, none, A, B, A give the baseline [A, B], with A as the starting `last_ip`.
    if (ip && std::find(baseline.begin(), baseline.end(), *ip) == baseline.end()) {
      baseline.push_back(*ip);
    }
  }
  const std::string route = route_label(proxy);
  // This is empty only when no service gave an address.
  if (baseline.empty()) {
    return fail(fmt("通过{}查不到出口 IP，请先确认网络或代理正常", route));
  }

  const std::uint64_t now = monitor_now_ms();
  // The new generation and the status as it stood right after this reset.
  const auto [generation, started] = advance_generation([&](MonitorStatus& s) {
    s.route = route;
    s.baseline = baseline;
    s.last_ip = baseline.front();
    s.alert = std::nullopt;
    s.interval = interval;
    s.last_at = now;
    s.checks = 0;
    s.alert_at = 0;
    s.fails = 0;
    s.running = true;
    s.tripped = false;
    s.kill_cli = kill_cli;
  });
  wake_monitor_loops();
  append_monitor_log(
      fmt("开始监测 {} 基准 {} 每 {} 秒", route, join_ips(baseline), std::to_string(interval)));
  monitor_loop(std::move(host), generation, proxy, monitor_client(proxy, std::chrono::seconds(4)));
  // This is the status from the reset, not anything `monitor_loop` changed.
  return started;
}

MonitorStatus monitor_interval(std::uint64_t interval) {
  const std::uint64_t clamped = clamp_interval(interval);
  // Unlike start and stop, the generation is not advanced.
  return update_status([clamped](MonitorStatus& s) { s.interval = clamped; });
}

MonitorStatus monitor_status() { return current_status(); }

MonitorStatus monitor_stop() {
  // The baseline, counters and last address stay as they were; only the two flags change.
  const MonitorStatus stopped = advance_generation([](MonitorStatus& s) {
                                  s.running = false;
                                  s.tripped = false;
                                }).second;
  wake_monitor_loops();
  append_monitor_log("停止监测");
  return stopped;
}

Result<Json> monitor_start_command(const Json& args, const surface::CommandContext& context) {
  MonitorStatus status = TRY(monitor_start(args.at("interval").get<std::uint64_t>(),
                                           args.at("killCli").get<bool>(), context.host));
  return to_json(status);
}

Result<Json> monitor_interval_command(const Json& args, const surface::CommandContext&) {
  return to_json(monitor_interval(args.at("interval").get<std::uint64_t>()));
}

Result<Json> monitor_status_command(const Json&, const surface::CommandContext&) {
  return to_json(monitor_status());
}

Result<Json> monitor_stop_command(const Json&, const surface::CommandContext&) {
  return to_json(monitor_stop());
}

}  // namespace kovra::monitor
