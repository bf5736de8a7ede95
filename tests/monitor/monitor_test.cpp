#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "main/command_table.h"
#include "main/dispatcher.h"
#include "monitor/monitor_loop.h"
#include "monitor/monitor_seam.h"
#include "monitor/monitor_state.h"
#include "platform/file_system.h"
#include "platform/overrides.h"
#include "platform/process_list.h"
#include "support/monitor_fakes.h"
#include "support/test_support.h"
#include "support/test_system.h"

#ifdef _WIN32
#include "support/windows_helpers.h"
#endif

namespace kovra::monitor {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

constexpr std::uint64_t kNow = 1700000000123;
const std::string kHome = "203.0.113.5";
const std::string kForeign = "198.51.100.7";
const std::string kInitial =
    R"({"running":false,"tripped":false,"interval":0,"route":"","baseline":[],"last_ip":null,)"
    R"("last_at":0,"checks":0,"fails":0,"kill_cli":false,"alert":null,"alert_at":0})";

std::string log_line(const std::string& text) { return std::to_string(kNow) + " " + text + "\n"; }

// Index of the first event that passes `pick` at or after `from`, or the count when none does.
template <class Pick>
std::size_t find_event(const std::vector<Json>& events, Pick pick, std::size_t from = 0) {
  for (std::size_t i = from; i < events.size(); ++i) {
    if (pick(events[i])) return i;
  }
  return events.size();
}

bool is_tripped(const Json& e) { return e["tripped"].get<bool>(); }

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One interval second lasts 100 ms, so that a test sees many cycles.
    use_second(100ms);
    services_.install();
    // The record is one per process: an earlier test's trip, baseline or counters stay in it.
    update_status([](MonitorStatus& status) { status = MonitorStatus{}; });
  }

  static void use_second(std::chrono::milliseconds length) {
    MonitorSeam seam;
    seam.now_ms = [] { return kNow; };
    seam.second = length;
    set_seam_for_testing(seam);
  }

  void TearDown() override {
    monitor_stop();
    EXPECT_TRUE(
        eventually([] { return monitor_loops_running() == 0 && monitor_in_flight().load() == 0; }));
    set_seam_for_testing({});
  }

  std::string log() const {
    const auto path = home_ / ".kovra" / "ip-monitor.log";
    return std::filesystem::exists(path) ? testing::read_file(path) : std::string();
  }

  // Switches the system proxy on with `server`, in one step: the loop reads the settings at
  // every cycle and must never see them half written.
  void set_system_proxy(const std::string& server) {
#ifdef _WIN32
    if (testing::running_under_wine()) {
      // The prefix's registry is the test's own: the program reads the proxy where Windows keeps
      // it, and the values go back as they were at the end.
      if (!proxy_server_) {
        platform::Overrides registry = platform::overrides();
        registry.proxy_settings_file.reset();
        platform::set_overrides(registry);
        const std::string key = R"(Software\Microsoft\Windows\CurrentVersion\Internet Settings)";
        proxy_server_.emplace(key, "ProxyServer");
        proxy_enable_.emplace(key, "ProxyEnable");
      }
      proxy_server_->set_text(server);
      proxy_enable_->set_number(1);
      return;
    }
#endif
    const auto file = home_ / ".platform" / "proxy-settings";
    const auto next = home_ / ".platform" / "proxy-settings.next";
    testing::write_file(next, "ProxyEnable=1\nProxyServer=" + server + "\n");
    ASSERT_TRUE(platform::rename_replace(next, file));
  }

  testing::TestHome home_;
#ifdef _WIN32
  std::optional<testing::ScopedUserRegistryValue> proxy_server_, proxy_enable_;
#endif
  testing::FakeExitIpServices services_;
  std::shared_ptr<testing::RecordingHost> host_ = std::make_shared<testing::RecordingHost>();
};

TEST_F(MonitorTest, ChecksTheServicesInTurnTripsOnAForeignExitAndRecovers) {
  // Cycles long enough that no check overtakes the one before it on a busy machine.
  use_second(600ms);
  auto started = monitor_start(1, false, host_);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(json_compact(to_json(*started)),
            R"({"running":true,"tripped":false,"interval":1,"route":"直连","baseline":[")" + kHome +
                R"("],"last_ip":")" + kHome +
                R"(","last_at":1700000000123,"checks":0,"fails":0,"kill_cli":false,)"
                R"("alert":null,"alert_at":0})");

  // The five baseline probes come first, then one check per cycle in service order.
  ASSERT_TRUE(host_->wait_for_count(7));
  const auto asked = services_.asked();
  ASSERT_GE(asked.size(), 12u);
  EXPECT_EQ(std::vector<std::size_t>(asked.begin() + 5, asked.begin() + 12),
            (std::vector<std::size_t>{0, 1, 2, 3, 4, 0, 1}));
  auto events = host_->monitor_events();
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(events[i].dump());
    EXPECT_EQ(events[i]["checks"], i + 1);
    EXPECT_EQ(events[i]["fails"], 0);
    EXPECT_EQ(events[i]["last_ip"], kHome);
    EXPECT_EQ(events[i]["route"], "直连");
    EXPECT_FALSE(is_tripped(events[i]));
  }

  services_.answer_all(kForeign);
  ASSERT_TRUE(host_->wait_for(
      [](const std::vector<Json>& e) { return find_event(e, is_tripped) + 3 < e.size(); }));
  events = host_->monitor_events();
  const std::size_t trip = find_event(events, is_tripped);
  const std::string alert =
      "出口 IP 从 " + kHome + " 变成 " + kForeign + "（测试模式，没有结束进程）";
  // A check shows the foreign exit before the trip records its alert (on a loaded machine a
  // slower check that began earlier may still land in between).
  bool foreign_seen = false;
  for (std::size_t i = 0; i < trip; ++i) {
    EXPECT_TRUE(events[i]["alert"].is_null());
    foreign_seen = foreign_seen || events[i]["last_ip"] == kForeign;
  }
  EXPECT_TRUE(foreign_seen);
  EXPECT_EQ(events[trip]["alert"], alert);
  EXPECT_EQ(events[trip]["alert_at"], kNow);
  // Later checks that still see it leave the alert alone: in test mode nothing was closed.
  for (std::size_t i = trip; i < events.size(); ++i) {
    EXPECT_TRUE(is_tripped(events[i]));
    EXPECT_EQ(events[i]["alert"], alert);
  }
  EXPECT_EQ(host_->focus_requests(), 1);

  services_.answer_all(kHome);
  const auto recovered = [trip](const Json& e) { return !is_tripped(e); };
  ASSERT_TRUE(host_->wait_for(
      [&](const std::vector<Json>& e) { return find_event(e, recovered, trip) + 2 < e.size(); }));
  events = host_->monitor_events();
  const std::size_t back = find_event(events, recovered, trip);
  EXPECT_EQ(events[back]["alert"], "出口 IP 已恢复为 " + kHome + "，可以重新启动 Claude");
  EXPECT_EQ(events[back]["last_ip"], kHome);
  EXPECT_FALSE(is_tripped(events[back + 2]));

  const MonitorStatus stopped = monitor_stop();
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.alert, "出口 IP 已恢复为 " + kHome + "，可以重新启动 Claude");
  EXPECT_EQ(host_->focus_requests(), 1);
  EXPECT_EQ(log(), log_line("开始监测 直连 基准 " + kHome + " 每 1 秒") + log_line(alert) +
                       log_line("恢复 " + kHome) + log_line("停止监测"));
}

TEST_F(MonitorTest, ThreeMissingExitsInARowTrip) {
  ASSERT_TRUE(monitor_start(1, false, host_));
  // An address with a failing status counts as no answer.
  services_.answer_all(kHome, 503);
  const auto failed = [](int n) { return [n](const Json& e) { return e["fails"] == n; }; };
  ASSERT_TRUE(host_->wait_for(
      [](const std::vector<Json>& e) { return find_event(e, is_tripped) + 2 < e.size(); }));
  const auto events = host_->monitor_events();
  const std::string alert = "连续 3 次查不到出口 IP（代理或网络断了）（测试模式，没有结束进程）";
  // fails 1, 2 and 3 before the trip; the trip records the third failure's alert, and later
  // failures leave it alone.
  const std::size_t first = find_event(events, failed(1));
  const std::size_t trip = find_event(events, is_tripped);
  ASSERT_LT(trip + 1, events.size());
  ASSERT_GT(trip, first + 2);
  for (std::size_t i = first; i < trip; ++i) {
    SCOPED_TRACE(events[i].dump());
    EXPECT_EQ(events[i]["fails"], i - first + 1);
    EXPECT_FALSE(is_tripped(events[i]));
  }
  for (std::size_t i = trip; i < events.size(); ++i) {
    SCOPED_TRACE(events[i].dump());
    EXPECT_TRUE(is_tripped(events[i]));
    EXPECT_EQ(events[i]["alert"], alert);
    EXPECT_EQ(events[i]["alert_at"], kNow);
    EXPECT_EQ(events[i]["last_ip"], kHome);
  }
  EXPECT_GE(events[trip]["fails"], 3);
  EXPECT_EQ(events.back()["fails"], events[trip]["fails"].get<int>() + (events.size() - 1 - trip));

  // A stop right after a trip keeps the alert.
  const MonitorStatus stopped = monitor_stop();
  EXPECT_FALSE(stopped.running);
  EXPECT_FALSE(stopped.tripped);
  EXPECT_EQ(stopped.alert, alert);
  EXPECT_EQ(log(), log_line("开始监测 直连 基准 " + kHome + " 每 1 秒") + log_line(alert) +
                       log_line("停止监测"));
}

TEST_F(MonitorTest, SlowServicesNeverHaveMoreThanFourChecksOpen) {
  ASSERT_TRUE(monitor_start(1, false, host_));
  // Each answer now takes 15 cycles.
  services_.delay(1500ms);
  services_.reset_most_open();
  const std::size_t before = services_.asked().size();
  ASSERT_TRUE(eventually([&] { return services_.asked().size() >= before + 10; }));
  EXPECT_EQ(services_.most_open(), kMaxChecksInFlight);
}

TEST_F(MonitorTest, ATripThatHasBegunRecordsItsAlertThoughAStopOrAStartLandsMeanwhile) {
  // Out of test mode (the home stays in the temporary profile), with one Claude desktop app in
  // the process list whose closing waits until the test lets it go.
  testing::ScopedEnv real_mode("KOVRA_HOME", std::nullopt);
  std::mutex lock;
  std::condition_variable changed;
  int closing = 0;
  bool let_go = false;
  MonitorSeam seam;
  seam.now_ms = [] { return kNow; };
  seam.second = 100ms;
  seam.list_processes = [] {
    platform::ProcessInfo app;
    app.pid = platform::current_process_id() + 1;
    app.name = std::string(platform::claude_executable_name());
    app.image_path = "/opt/AnthropicClaude/app/claude";
    app.owner = platform::current_user_id();
    return std::optional(std::vector{app});
  };
  seam.terminate_process = [&](const platform::ProcessInfo&) {
    std::unique_lock guard(lock);
    ++closing;
    changed.notify_all();
    changed.wait(guard, [&] { return let_go; });
    return true;
  };
  set_seam_for_testing(seam);

  const std::string alert =
      "出口 IP 从 " + kHome + " 变成 " + kForeign + "，已强制退出 Claude（1 个进程）";
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a new start" : "a stop");
    host_ = std::make_shared<testing::RecordingHost>();
    services_.answer_all(kHome);
    {
      std::lock_guard guard(lock);
      closing = 0;
      let_go = false;
    }
    ASSERT_TRUE(monitor_start(1, false, host_));
    const std::string log_before = log();
    services_.answer_all(kForeign);
    {
      std::unique_lock guard(lock);
      ASSERT_TRUE(changed.wait_for(guard, 30s, [&] { return closing > 0; }));
    }
    // While Claude is being closed the monitor is stopped, or started anew (on the new exit).
    if (restart) {
      ASSERT_TRUE(monitor_start(1, false, host_));
    } else {
      EXPECT_FALSE(monitor_stop().tripped);
    }
    {
      std::lock_guard guard(lock);
      let_go = true;
      changed.notify_all();
    }
    ASSERT_TRUE(host_->wait_for([&](const std::vector<Json>& e) {
      return find_event(e, [&](const Json& j) { return j["alert"] == alert; }) < e.size();
    }));
    const auto events = host_->monitor_events();
    const Json& recorded =
        events[find_event(events, [&](const Json& j) { return j["alert"] == alert; })];
    EXPECT_TRUE(is_tripped(recorded));
    EXPECT_EQ(recorded["alert_at"], kNow);
    // The window comes to the front right after the alert is shown.
    EXPECT_TRUE(eventually([&] { return host_->focus_requests() == 1; }));
    const std::string landed =
        log_line(restart ? "开始监测 直连 基准 " + kForeign + " 每 1 秒" : std::string("停止监测"));
    // (A check of the new start may already have logged the exit's return after it.)
    const std::string expected = landed + log_line(alert);
    EXPECT_EQ(log().substr(log_before.size(), expected.size()), expected);
    if (!restart) {
      const MonitorStatus after = monitor_status();
      EXPECT_FALSE(after.running);
      EXPECT_TRUE(after.tripped);
      EXPECT_EQ(after.alert, alert);
    }
    monitor_stop();
    ASSERT_TRUE(
        eventually([] { return monitor_loops_running() == 0 && monitor_in_flight().load() == 0; }));
  }
}

TEST_F(MonitorTest, StopEndsTheLoopAtOnceAndSilencesChecksInFlight) {
  // With an hour between cycles the loop waits right after its first check.
  ASSERT_TRUE(monitor_start(3600, false, host_));
  ASSERT_TRUE(host_->wait_for_count(1));
  EXPECT_EQ(monitor_loops_running(), 1u);
  monitor_stop();
  // Ended long before the hour is over (one hour here is six minutes).
  EXPECT_TRUE(eventually([] { return monitor_loops_running() == 0; }, 10s));
  EXPECT_EQ(host_->monitor_events().size(), 1u);

  ASSERT_TRUE(monitor_start(1, false, host_));
  services_.delay(800ms);
  ASSERT_TRUE(eventually([] { return monitor_in_flight().load() >= 2; }));
  const MonitorStatus stopped = monitor_stop();
  const std::size_t seen = host_->monitor_events().size();
  ASSERT_TRUE(
      eventually([] { return monitor_in_flight().load() == 0 && monitor_loops_running() == 0; }));
  std::this_thread::sleep_for(300ms);  // room for a stray event to show
  EXPECT_EQ(host_->monitor_events().size(), seen);
  EXPECT_EQ(to_json(monitor_status()), to_json(stopped));
}

TEST_F(MonitorTest, StartIsRefusedWithoutAnExitOrAUsableProxy) {
  EXPECT_EQ(json_compact(to_json(monitor_status())), kInitial);
  // Earlier tests in this process may have started and stopped monitors.
  const std::uint64_t generation = monitor_generation().load();

  services_.answer_all(kHome, 503);
  auto no_exit = monitor_start(60, true, host_);
  ASSERT_FALSE(no_exit);
  EXPECT_EQ(no_exit.error(), "通过直连查不到出口 IP，请先确认网络或代理正常");

  set_system_proxy("ftp://127.0.0.1:1");
  auto bad_proxy = monitor_start(60, true, host_);
  ASSERT_FALSE(bad_proxy);
  EXPECT_EQ(bad_proxy.error(), "系统代理地址无效，无法开始监测");

  // A proxy that does not answer; its password never shows in the refusal.
  int closed_port = 0;
  {
    testing::FakeHttpServer gone;
    gone.start();
    closed_port = gone.port();
  }
  set_system_proxy("http://kovra:s3cret@127.0.0.1:" + std::to_string(closed_port));
  auto dead_proxy = monitor_start(60, true, host_);
  ASSERT_FALSE(dead_proxy);
  EXPECT_EQ(dead_proxy.error(), "通过系统代理 http://127.0.0.1:" + std::to_string(closed_port) +
                                    "查不到出口 IP，请先确认网络或代理正常");

  EXPECT_EQ(json_compact(to_json(monitor_status())), kInitial);
  EXPECT_EQ(monitor_generation().load(), generation);
  EXPECT_EQ(monitor_loops_running(), 0u);
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(host_->monitor_events().empty());
}

TEST_F(MonitorTest, StartTakesTheBaselineInServiceOrderAndResetsTheRecord) {
  // Service 0 answers last but comes first in the baseline.
  services_.answer(0, kForeign);
  services_.delay(0, 300ms);
  services_.answer(3, kForeign);
  auto first = monitor_start(0, false, host_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->baseline, (std::vector<std::string>{kForeign, kHome}));
  EXPECT_EQ(first->last_ip, kForeign);
  EXPECT_EQ(first->interval, 1u);
  services_.delay(0, 0ms);

  services_.answer_all(kHome, 503);
  ASSERT_TRUE(host_->wait_for(
      [](const std::vector<Json>& e) { return find_event(e, is_tripped) < e.size(); }));

  services_.answer_all(kHome);
  auto second = monitor_start(5000, true, host_);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(json_compact(to_json(*second)),
            R"({"running":true,"tripped":false,"interval":3600,"route":"直连","baseline":[")" +
                kHome + R"("],"last_ip":")" + kHome +
                R"(","last_at":1700000000123,"checks":0,"fails":0,"kill_cli":true,)"
                R"("alert":null,"alert_at":0})");

  EXPECT_EQ(monitor_interval(0).interval, 1u);
  EXPECT_EQ(monitor_interval(5000).interval, 3600u);
  monitor_stop();
  const MonitorStatus idle = monitor_interval(7);
  EXPECT_EQ(idle.interval, 7u);
  EXPECT_FALSE(idle.running);
}

TEST_F(MonitorTest, FollowsTheSystemProxyAndNeverShowsItsPassword) {
  testing::FakeHttpServer proxy;
  std::mutex lock;
  std::vector<std::string> credentials;
  proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard guard(lock);
      credentials.push_back(req.get_header_value("Proxy-Authorization"));
    }
    // Readable in both formats.
    res.set_content("198.51.100.9\nip=198.51.100.9\n", "text/plain");
  });
  proxy.start();
  const std::string shown = "系统代理 http://127.0.0.1:" + std::to_string(proxy.port());

  ASSERT_TRUE(monitor_start(1, false, host_));
  set_system_proxy("http://kovra:s3cret@127.0.0.1:" + std::to_string(proxy.port()));
  ASSERT_TRUE(host_->wait_for(
      [](const std::vector<Json>& e) { return find_event(e, is_tripped) < e.size(); }));
  auto events = host_->monitor_events();
  const std::size_t trip = find_event(events, is_tripped);
  const std::string alert = "出口 IP 从 " + kHome + " 变成 198.51.100.9（测试模式，没有结束进程）";
  EXPECT_EQ(events[trip]["route"], shown);
  EXPECT_EQ(events[trip]["alert"], alert);
  {
    // The request itself still carries the user name and password.
    std::lock_guard guard(lock);
    ASSERT_FALSE(credentials.empty());
    EXPECT_EQ(credentials.front(), "Basic a292cmE6czNjcmV0");
  }

  monitor_stop();

  // Started through the proxy, the baseline is the proxy's exit. A proxy address the client
  // refuses then leaves the loop without a route: each cycle fails and the third one trips.
  auto through = monitor_start(1, false, host_);
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(through->route, shown);
  EXPECT_EQ(through->baseline, std::vector<std::string>{"198.51.100.9"});
  const std::size_t from = host_->monitor_events().size();
  set_system_proxy("ftp://kovra:s3cret@127.0.0.1:1");
  ASSERT_TRUE(host_->wait_for(
      [from](const std::vector<Json>& e) { return find_event(e, is_tripped, from) < e.size(); }));
  events = host_->monitor_events();
  const Json& missing = events[find_event(events, is_tripped, from)];
  const std::string missing_alert =
      "连续 3 次查不到出口 IP（代理或网络断了）（测试模式，没有结束进程）";
  EXPECT_GE(missing["fails"], 3);
  EXPECT_EQ(missing["route"], "系统代理 ftp://127.0.0.1:1");
  EXPECT_EQ(missing["alert"], missing_alert);
  monitor_stop();

  EXPECT_EQ(log(), log_line("开始监测 直连 基准 " + kHome + " 每 1 秒") +
                       log_line("线路变为 " + shown) + log_line(alert) + log_line("停止监测") +
                       log_line("开始监测 " + shown + " 基准 198.51.100.9 每 1 秒") +
                       log_line("线路变为 系统代理 ftp://127.0.0.1:1") + log_line(missing_alert) +
                       log_line("停止监测"));
  EXPECT_EQ(log().find("s3cret"), std::string::npos);
  for (const Json& e : host_->monitor_events()) {
    EXPECT_EQ(json_compact(e).find("s3cret"), std::string::npos) << e.dump();
  }
}

TEST_F(MonitorTest, CommandsAnswerTheRecordThroughTheTable) {
  shell::Dispatcher dispatcher(shell::command_table());
  const auto call = [&](const std::string& name, std::optional<std::string> args) {
    std::promise<shell::Reply> answer;
    auto future = answer.get_future();
    shell::CommandCall c{name, std::move(args), false, {host_}, [&answer](const shell::Reply& r) {
                           answer.set_value(r);
                         }};
    EXPECT_TRUE(dispatcher.dispatch(std::move(c))) << name;
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  };

  EXPECT_EQ(call("monitor_status", std::nullopt), kInitial);
  auto interval = call("monitor_interval", R"({"interval": 5000})");
  ASSERT_TRUE(interval);
  EXPECT_EQ(parse_json(*interval)->at("interval"), 3600);

  auto started = call("monitor_start", R"({"interval": 1, "killCli": true})");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(parse_json(*started)->at("kill_cli"), true);
  EXPECT_EQ(parse_json(*started)->at("interval"), 1);
  // The loop reaches the page through the window of the call.
  ASSERT_TRUE(host_->wait_for_count(1));
  EXPECT_EQ(host_->event_names().front(), "ip-monitor");

  auto stopped = call("monitor_stop", "{}");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(parse_json(*stopped)->at("running"), false);

  auto missing = call("monitor_start", R"({"interval": 1})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `killCli` for command `monitor_start`: command monitor_start missing "
            "required key killCli");
}

}  // namespace
}  // namespace kovra::monitor
