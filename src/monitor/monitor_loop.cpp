#include "monitor/monitor_loop.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <mutex>
#include <vector>

#include "base/runtime.h"
#include "base/text.h"
#include "monitor/claude_processes.h"
#include "monitor/exit_probe.h"
#include "monitor/monitor_seam.h"

namespace kovra::monitor {

namespace {

using Strand = asio::strand<asio::thread_pool::executor_type>;

std::atomic<std::size_t>& loops_alive() {
  static std::atomic<std::size_t> count{0};
  return count;
}

// One loop. Its cycles run one after another on a strand; between them it waits on a timer,
// which holds no thread and which a stop or a new start cancels.
class Loop : public std::enable_shared_from_this<Loop> {
 public:
  Loop(std::shared_ptr<surface::WindowHost> host, std::uint64_t generation,
       std::optional<std::string> proxy, std::optional<MonitorClient> client)
      : host_(std::move(host)),
        generation_(generation),
        proxy_(std::move(proxy)),
        strand_(asio::make_strand(task_pool())),
        timer_(strand_) {
    if (client) client_ = std::make_shared<const MonitorClient>(std::move(*client));
    ++loops_alive();
  }
  ~Loop() { --loops_alive(); }

  void begin() {
    asio::post(strand_, [self = shared_from_this()] { self->cycle(); });
  }

  void wake() {
    asio::post(strand_, [self = shared_from_this()] { self->timer_.cancel(); });
  }

 private:
  void cycle() {
    const auto started = std::chrono::steady_clock::now();
    if (monitor_generation().load() != generation_) {
      // Nothing is scheduled any more: the last reference goes with this handler.
      client_.reset();
      return;
    }
    const std::uint64_t interval = std::max<std::uint64_t>(current_status().interval, 1);
    const auto length = seam().second * interval;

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

    const auto spent = std::chrono::steady_clock::now() - started;
    auto self = shared_from_this();
    if (spent < length) {
      timer_.expires_after(length - spent);
      timer_.async_wait([self](const std::error_code&) { self->cycle(); });
    } else {
      asio::post(strand_, [self] { self->cycle(); });
    }
  }

  static void start_check(CheckParams check) {
    ++monitor_in_flight();
    post_task([check = std::move(check)] { monitor_tick(check); });
  }

  std::shared_ptr<surface::WindowHost> host_;
  const std::uint64_t generation_;
  std::optional<std::string> proxy_;
  std::shared_ptr<const MonitorClient> client_;
  std::size_t counter_ = 0;
  Strand strand_;
  asio::steady_timer timer_;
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
  loop->begin();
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
  const std::optional<std::string> ip = probe_exit_ip(check.index, *check.client);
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
  if (monitor_generation().load() != generation) return;

  ClosingResult closing;
  try {
    closing = spawn_blocking([kill_cli = current_status().kill_cli] {
                return close_claude_processes(kill_cli);
              }).get();
  } catch (...) {
    closing = ClosingResult{};
  }

  // Whether this is the first trip is judged when it is recorded. A stop or a new start while
  // the processes were being closed has the last word: the alert then belongs to no running
  // monitor and is neither recorded nor shown.
  bool first = false;
  const std::uint64_t now = monitor_now_ms();
  const std::string count = std::to_string(closing.count);
  const auto after = commit_if_current(
      generation,
      [&](MonitorStatus& s) {
        first = !s.tripped;
        std::string alert;
        if (first) {
          alert = closing.ran ? fmt("{}，已强制退出 Claude（{} 个进程）", message, count)
                              : fmt("{}（测试模式，没有结束进程）", message);
        } else if (closing.ran && closing.count > 0) {
          alert = fmt("出口 IP 还没恢复，已再次关闭 Claude（{} 个进程）", count);
        } else {
          return Published{false, {}};
        }
        s.tripped = true;
        s.alert = alert;
        s.alert_at = now;
        return Published{true, alert};
      },
      host);
  if (after && first && host) {
    try {
      host->focus_main_window();
    } catch (...) {
      // The window may be gone; the trip stands.
    }
  }
}

}  // namespace kovra::monitor
