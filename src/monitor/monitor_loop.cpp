#include "monitor/monitor_loop.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/runtime.h"
#include "base/text.h"
#include "monitor/claude_processes.h"
#include "monitor/exit_probe.h"
#include "monitor/monitor_seam.h"

namespace kovra::monitor {

namespace {

std::atomic<std::size_t>& loops_alive() {
  static std::atomic<std::size_t> count{0};
  return count;
}

// One loop. It runs as a task of its own: one cycle, then a sleep for the rest of the interval,
// which a stop or a new start cuts short.
class Loop {
 public:
  Loop(std::shared_ptr<surface::WindowHost> host, std::uint64_t generation,
       std::optional<std::string> proxy, std::optional<MonitorClient> client)
      : host_(std::move(host)), generation_(generation), proxy_(std::move(proxy)) {
    if (client) client_ = std::make_shared<const MonitorClient>(std::move(*client));
    ++loops_alive();
  }
  ~Loop() { --loops_alive(); }

  void run() {
    for (;;) {
      const auto started = std::chrono::steady_clock::now();
      if (over()) return;  // the client goes with the loop
      const std::uint64_t interval = std::max<std::uint64_t>(current_status().interval, 1);
      // A cycle that fails (out of memory, say) is logged; the next one comes as usual.
      try {
        cycle();
      } catch (...) {
        log_current_exception("a cycle of the IP monitor");
      }
      sleep_until(started + seam().second * static_cast<std::int64_t>(interval));
    }
  }

  // Ends the sleep early when the loop's generation is over.
  void wake() {
    std::lock_guard guard(sleep_lock_);
    wake_.notify_all();
  }

 private:
  bool over() const { return monitor_generation().load() != generation_; }

  void cycle() {
    // Follow the system proxy when it changes under the monitor.
    std::optional<std::string> proxy = monitor_proxy();
    if (proxy != proxy_) {
      proxy_ = std::move(proxy);
      auto client = monitor_client(proxy_, std::chrono::seconds(4));
      client_ = client ? std::make_shared<const MonitorClient>(std::move(*client)) : nullptr;
      append_monitor_log(fmt("线路变为 {}", route_label(proxy_)));
    }

    CheckParams check{host_, generation_, client_, route_label(proxy_), counter_};
    if (!client_) {
      // Without a usable route every cycle still checks, and fails, so that the monitor trips.
      check.client = std::make_shared<const MonitorClient>(fallback_client());
      start_check(std::move(check));
    } else if (monitor_in_flight().load() < kMaxChecksInFlight) {
      start_check(std::move(check));
      ++counter_;
    }
  }

  static void start_check(CheckParams check) {
    ++monitor_in_flight();
    post_task([check = std::move(check)] { monitor_tick(check); });
  }

  // The generation is read under the sleep's lock, and wake() takes that lock after the
  // generation changed, so a wake is never lost between the test and the wait.
  void sleep_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(sleep_lock_);
    wake_.wait_until(guard, deadline, [this] { return over(); });
  }

  std::shared_ptr<surface::WindowHost> host_;
  const std::uint64_t generation_;
  std::optional<std::string> proxy_;
  std::shared_ptr<const MonitorClient> client_;
  std::size_t counter_ = 0;
  std::mutex sleep_lock_;
  std::condition_variable wake_;
};

struct LoopRegistry {
  std::mutex lock;
  std::vector<std::weak_ptr<Loop>> loops;
};

LoopRegistry& registry() {
  static auto* r = new LoopRegistry;
  return *r;
}

}  // namespace

void monitor_loop(std::shared_ptr<surface::WindowHost> host, std::uint64_t generation,
                  std::optional<std::string> proxy, std::optional<MonitorClient> client) {
  auto loop =
      std::make_shared<Loop>(std::move(host), generation, std::move(proxy), std::move(client));
  {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.loops, [](const std::weak_ptr<Loop>& l) { return l.expired(); });
    r.loops.push_back(loop);
  }
  post_task([loop = std::move(loop)] { loop->run(); });
}

void wake_monitor_loops() {
  std::vector<std::shared_ptr<Loop>> alive;
  {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    for (const auto& weak : r.loops) {
      if (auto loop = weak.lock()) alive.push_back(std::move(loop));
    }
  }
  for (const auto& loop : alive) loop->wake();
}

std::size_t monitor_loops_running() { return loops_alive().load(); }

void monitor_tick(const CheckParams& check) {
  std::optional<std::string> ip;
  // A probe that throws is a check without an answer; the count of checks under way must
  // come down whatever happened, or the monitor would stop starting checks.
  try {
    ip = probe_exit_ip(check.index, *check.client);
  } catch (...) {
    log_current_exception("an exit-IP check");
  }
  --monitor_in_flight();
  if (monitor_generation().load() != check.generation) return;

  const std::uint64_t now = monitor_now_ms();
  if (!ip) {
    const auto after = commit_if_current(
        check.generation,
        [&](MonitorStatus& s) {
          ++s.fails;
          ++s.checks;
          s.last_at = now;
          s.route = check.route;
          return Published{};
        },
        check.host);
    if (after && after->fails >= 3) {
      monitor_trip(check.host, check.generation,
                   fmt("连续 {} 次查不到出口 IP（代理或网络断了）", std::to_string(after->fails)));
    }
    return;
  }

  bool known = false;
  std::vector<std::string> baseline;
  const auto after = commit_if_current(
      check.generation,
      [&](MonitorStatus& s) {
        Published published;
        baseline = s.baseline;
        known = std::find(baseline.begin(), baseline.end(), *ip) != baseline.end();
        s.fails = 0;
        ++s.checks;
        s.last_ip = *ip;
        s.last_at = now;
        s.route = check.route;
        if (known && s.tripped) {
          s.tripped = false;
          s.alert = fmt("出口 IP 已恢复为 {}，可以重新启动 Claude", *ip);
          s.alert_at = now;
          published.log = fmt("恢复 {}", *ip);
        }
        return published;
      },
      check.host);
  if (after && !known) {
    monitor_trip(check.host, check.generation,
                 fmt("出口 IP 从 {} 变成 {}", join_ips(baseline), *ip));
  }
}

void monitor_trip(const std::shared_ptr<surface::WindowHost>& host, std::uint64_t generation,
                  const std::string& message) {
  // One trip at a time: overlapping checks that trip together close processes and record
  // their alerts one after the other, in the order they began.
  static std::mutex one_at_a_time;
  std::lock_guard tripping(one_at_a_time);
  // Only a trip of the monitor in force begins. Once it has begun it runs to its end, even
  // when a stop or a new start lands while Claude is being closed: whoever saw Claude go must
  // be able to see why.
  if (monitor_generation().load() != generation) return;
  const MonitorStatus before = current_status();
  const bool first = !before.tripped;

  ClosingResult closing;
  try {
    closing = close_claude_processes(before.kill_cli);
  } catch (...) {
    closing = ClosingResult{};
  }

  const std::string count = std::to_string(closing.count);
  std::string alert;
  if (first) {
    alert = closing.ran ? fmt("{}，已强制退出 Claude（{} 个进程）", message, count)
                        : fmt("{}（测试模式，没有结束进程）", message);
  } else if (closing.ran && closing.count > 0) {
    alert = fmt("出口 IP 还没恢复，已再次关闭 Claude（{} 个进程）", count);
  } else {
    return;
  }
  const std::uint64_t now = monitor_now_ms();
  commit(
      [&](MonitorStatus& s) {
        s.tripped = true;
        s.alert = alert;
        s.alert_at = now;
        return Published{true, alert};
      },
      host);
  if (first && host) {
    try {
      host->focus_main_window();
    } catch (...) {
      // The window may be gone; the trip stands.
    }
  }
}

}  // namespace kovra::monitor
