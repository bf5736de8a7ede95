// Many background checks at once against outside services that never answer: each still
// answers by its own time limits, and a quick command sent meanwhile is not held up by them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "main/command_table.h"
#include "main/dispatcher.h"
#include "support/doctor_machine.h"
#include "support/monitor_fakes.h"
#include "support/scoped_endpoints.h"
#include "support/silent_service.h"

namespace kovra::doctor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Sent {
  std::string name;
  Clock::time_point at;
  std::future<shell::Reply> answer;
};

Sent send(const shell::Dispatcher& dispatcher, const std::string& name) {
  auto promise = std::make_shared<std::promise<shell::Reply>>();
  Sent sent{name, Clock::now(), promise->get_future()};
  // The promise lives with the reply: an answer that comes after the test is simply dropped.
  EXPECT_TRUE(dispatcher.dispatch(
      {name, "{}", false, {}, [promise](const shell::Reply& r) { promise->set_value(r); }}));
  return sent;
}

const Json* row_titled(const Json& rows, const std::string& prefix) {
  for (const Json& row : rows) {
    if (row["title"].get<std::string>().starts_with(prefix)) return &row;
  }
  return nullptr;
}

TEST(OverlappingChecksTest, ManyChecksAgainstServicesThatNeverAnswerAllAnswerInTime) {
  testing::DoctorMachine machine;
  testing::SilentService silent;
  testing::ScopedEndpoints endpoints(
      [&](net::Endpoints& e) { testing::point_everything_at(e, silent.origin()); });
  const shell::Dispatcher dispatcher(shell::command_table());

  constexpr int kExitChecks = 40;
  constexpr int kRuns = 24;
  std::vector<Sent> sent;
  for (int i = 0; i < kExitChecks + kRuns; ++i) {
    // Three runs in every eight, so that the two kinds are sent mixed.
    sent.push_back(send(dispatcher, i % 8 < 3 ? "run_checks" : "check_ip"));
  }
  ASSERT_EQ(
      std::count_if(sent.begin(), sent.end(), [](const Sent& s) { return s.name == "run_checks"; }),
      kRuns);

  // Every request is out and waiting: two per exit check (the direct route's two services),
  // five per run (the relay service, two status pages and the exit check's two).
  EXPECT_TRUE(
      testing::eventually([&] { return silent.accepted() >= kExitChecks * 2 + kRuns * 5; }, 20s))
      << silent.accepted() << " connections";

  // A proxy scan probes local ports for about 300 ms. It does not queue behind the checks:
  // they hold their threads until their 8-second limits.
  Sent quick = send(dispatcher, "detect_proxy");
  if (quick.answer.wait_for(4s) == std::future_status::ready) {
    const shell::Reply scanned = quick.answer.get();
    EXPECT_TRUE(scanned && parse_json(*scanned)->contains("listening"));
  } else {
    ADD_FAILURE() << "detect_proxy waited behind the checks";
  }

  // Each request gives up after 8 seconds and the pieces of one check run side by side, so
  // every check answers well within a few of those limits, however many overlap.
  for (Sent& s : sent) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(s.answer.wait_until(s.at + 30s), std::future_status::ready);
    const shell::Reply reply = s.answer.get();
    ASSERT_TRUE(reply) << reply.error();
    const Json answer = *parse_json(*reply);
    if (s.name == "check_ip") {
      const Json& direct = answer["routes"][0];
      EXPECT_EQ(direct["route"], "直连");
      EXPECT_EQ(direct["level"], "err");
      EXPECT_EQ(direct["note"], "连不上外网检测站");
    } else {
      const Json* service = row_titled(answer, "Kovra 中转站");
      ASSERT_NE(service, nullptr);
      EXPECT_EQ(service->at("detail"), "连接超时 127.0.0.1。检查网络，或在「代理设置」里配置代理");
      for (const char* page : {"OpenAI 状态", "Claude 状态"}) {
        const Json* status = row_titled(answer, page);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->at("detail"), "状态页打不开，跳过");
      }
      const Json* exit = row_titled(answer, "出口 IP");
      ASSERT_NE(exit, nullptr);
      EXPECT_EQ(exit->at("detail"), "直连 · 连不上外网检测站");
    }
  }
}

}  // namespace
}  // namespace kovra::doctor
