/*
 * Tests the network half of the checks. choose_check_key picks the key. service_row and
 * status_page_row each turn one HTTP answer into a row. exit_ip_row summarises the IP routes.
 * run_all_checks and the run_checks command append those four rows after the local ones.
 * DoctorMachine fakes the tool files and PATH, while FakeOutsideServices answers the service,
 * status pages and IP lookups and records each Authorization header, which lets tests prove
 * whether a key was sent.
 */
#include "doctor/check_run.h"

#include <gtest/gtest.h>

#include "config/text_helpers.h"
#include "doctor/local_checks.h"
#include "main/command_table.h"
#include "net/endpoints.h"
#include "support/check_rows.h"
#include "support/command_call.h"
#include "support/doctor_machine.h"
#include "support/fake_outside.h"

namespace kovra::doctor {
namespace {

using namespace std::chrono_literals;
using testing::DoctorMachine;
using testing::FakeAnswer;
using testing::FakeForwardProxy;
using testing::FakeOutsideServices;

using testing::row_text;

// Builds the expected compact text of a row that has no fix; open stays null unless a name is
// passed.
std::string row(const char* group, const std::string& title, const char* level,
                const std::string& detail, const char* open = nullptr) {
  return testing::row_json(group, title, level, detail, nullptr, open ? Json(open) : Json(nullptr));
}

// A request carrying only a timeout, 8000 ms unless a test shortens it to force a timeout.
net::HttpRequest shared_request(std::chrono::milliseconds limit = 8000ms) {
  net::HttpRequest request;
  request.timeout = limit;
  return request;
}

// gtest builds a fresh fixture for each test, so fake files and fake answers never carry over from
// one test to the next.
class CheckRunTest : public ::testing::Test {
 protected:
  DoctorMachine machine_;
  FakeOutsideServices outside_;
};

TEST_F(CheckRunTest, TheKeyComesFromTheCallerElseFromTheToolsSetUpForTheService) {
  const std::string service = net::endpoints().service;
  struct Case {
    const char* name;
    std::optional<std::string> given;
    std::optional<std::string> config_toml;
    std::optional<std::string> auth_json;
    std::optional<std::string> claude_settings;
    std::optional<std::string> key;
  };
  // Claude settings that point at the service with two extra trailing slashes, which still counts
  // as the service, and that carry a token.
  const std::string claude_for_service =
      R"({"env":{"ANTHROPIC_BASE_URL":")" + service + R"(//","ANTHROPIC_AUTH_TOKEN":"sk-claude"}})";
  // The cases trace this preference. First comes a non-blank given key, trimmed of ASCII and
  // ideographic spaces. Next is the codex key, used only while model_provider is kovra and
  // auth.json holds a string key, even an empty one. Last is the claude token when its base URL
  // matches the service. A damaged auth.json ends the search with no key. A non-string key,
  // another provider or an unparsable config.toml falls through to claude.
  const std::vector<Case> cases = {
      {"given, trimmed", "  sk-given\u3000", std::nullopt, std::nullopt, claude_for_service,
       "sk-given"},
      {"blank given: Codex", " \t", "model_provider = \"kovra\"\n",
       R"({"OPENAI_API_KEY":"sk-codex"})", claude_for_service, "sk-codex"},
      {"an empty Codex key still counts", std::nullopt, "model_provider = \"kovra\"\n",
       R"({"OPENAI_API_KEY":""})", claude_for_service, ""},
      {"damaged auth.json: no key at all", std::nullopt, "model_provider = \"kovra\"\n", "{ nope",
       claude_for_service, std::nullopt},
      {"auth.json without the key: Claude Code", std::nullopt, "model_provider = \"kovra\"\n",
       R"({"OPENAI_API_KEY":5})", claude_for_service, "sk-claude"},
      {"another provider: auth.json unread", std::nullopt, "model_provider = \"kovra-custom\"\n",
       "{ nope", claude_for_service, "sk-claude"},
      {"damaged config.toml counts as empty", std::nullopt, "model_provider = \"kovra\"\n[x\n",
       R"({"OPENAI_API_KEY":"sk-codex"})", claude_for_service, "sk-claude"},
      {"Claude Code on another service", std::nullopt, std::nullopt, std::nullopt,
       R"({"env":{"ANTHROPIC_BASE_URL":")" + service + R"(/v1","ANTHROPIC_AUTH_TOKEN":"sk-x"}})",
       std::nullopt},
      {"no token", std::nullopt, std::nullopt, std::nullopt,
       R"({"env":{"ANTHROPIC_BASE_URL":")" + service + R"("}})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Both folders are cleared before each case so the previous case's files cannot supply a key;
    // the error code is ignored because a folder may not exist yet.
    std::filesystem::remove_all(machine_.codex_home(), ec);
    std::filesystem::remove_all(machine_.claude_dir(), ec);
    if (c.config_toml) machine_.codex_config(*c.config_toml);
    if (c.auth_json) machine_.codex_auth(*c.auth_json);
    if (c.claude_settings) machine_.claude_settings(*c.claude_settings);
    EXPECT_EQ(choose_check_key(c.given), c.key);
  }
}

TEST_F(CheckRunTest, ServiceRow) {
  struct Case {
    std::optional<std::string> key;
    FakeAnswer answer;
    std::string expected;
  };
  // Without a key the row only reports reachability with the code, even 401. With a key, any 2xx
  // means valid and the model count is the length of data when it is an array, otherwise 0. 401
  // and 403 blame the key and open import; other codes give a warning.
  const std::vector<Case> cases = {
      {std::nullopt,
       {401, "{}"},
       row("服务", "Kovra 中转站", "ok", "127.0.0.1 可以连通（HTTP 401）。还没接入，没有测试密钥")},
      {"sk-a",
       {200, R"({"data":[1,2,3]})"},
       row("服务", "Kovra 中转站", "ok", "密钥有效，可用模型 3 个")},
      {"sk-a", {204, "not json"}, row("服务", "Kovra 中转站", "ok", "密钥有效，可用模型 0 个")},
      {"sk-a",
       {200, R"({"data":{"n":1}})"},
       row("服务", "Kovra 中转站", "ok", "密钥有效，可用模型 0 个")},
      {"sk-a",
       {401, ""},
       row("服务", "Kovra 中转站", "err", "API Key 无效或已过期，请到「API 导入」重新填写",
           "import")},
      {"sk-a",
       {403, ""},
       row("服务", "Kovra 中转站", "err", "API Key 无效或已过期，请到「API 导入」重新填写",
           "import")},
      {"sk-a", {502, ""}, row("服务", "Kovra 中转站", "warn", "中转站返回 HTTP 502，稍后再试")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    outside_.set_models(c.answer);
    EXPECT_EQ(row_text(service_row(shared_request(), c.key)), c.expected);
  }
  // One entry per request: an empty header when there is no key and a Bearer header otherwise,
  // which shows each case really reached the service.
  EXPECT_EQ(outside_.authorizations(),
            (std::vector<std::string>{"", "Bearer sk-a", "Bearer sk-a", "Bearer sk-a",
                                      "Bearer sk-a", "Bearer sk-a", "Bearer sk-a"}));
}

TEST_F(CheckRunTest, ServiceRowWithoutAnAnswer) {
  // The fake answers after 1500 ms but the request waits only 200 ms, so the row reports a
  // timeout.
  outside_.set_delay(1500ms);
  EXPECT_EQ(row_text(service_row(shared_request(200ms), "sk-a")),
            row("服务", "Kovra 中转站", "err",
                "连接超时 127.0.0.1。检查网络，或在「代理设置」里配置代理", "proxy"));
  net::Endpoints endpoints = net::endpoints();
  // A loopback port with nothing listening yields a refused connection, which gets different
  // wording from the timeout above; both rows point at proxy settings.
  endpoints.service = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  net::replace_endpoints_for_testing(endpoints);
  EXPECT_EQ(row_text(service_row(shared_request(), std::nullopt)),
            row("服务", "Kovra 中转站", "err",
                "无法连接 127.0.0.1。检查网络，或在「代理设置」里配置代理", "proxy"));
}

TEST_F(CheckRunTest, AKeyThatWouldAddHeadersIsNeverSent) {
  // The key is named as the cause, not the network.
  const std::string key_refused =
      row("服务", "Kovra 中转站", "err", "API Key 中包含空格或换行，请重新复制", "import");
  // CR, LF and NUL each trigger the same refusal before any request is made; the NUL key is built
  // with an explicit length of 9 so the string does not stop at the NUL.
  for (const std::string& key : {std::string("sk-1\r\nX-Injected: yes"), std::string("sk-1\nX: y"),
                                 std::string("sk-1\rX: y"), std::string("sk-1\0X: y", 9)}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(row_text(service_row(shared_request(), key)), key_refused);
  }
  // The same key as Codex's auth.json holds it, through the whole run.
  machine_.codex_config("model_provider = \"kovra\"\n");
  machine_.codex_auth(R"({"OPENAI_API_KEY":"sk-1\r\nX-Injected: yes"})");
  auto rows = run_all_checks(std::nullopt);
  ASSERT_TRUE(rows) << rows.error();
  // The service row sits fourth from the end, and the empty authorization list shows the key read
  // from auth.json was never sent.
  EXPECT_EQ(row_text((*rows)[rows->size() - 4]), key_refused);
  EXPECT_TRUE(outside_.authorizations().empty());
}

TEST_F(CheckRunTest, StatusPageRows) {
  struct Case {
    FakeAnswer answer;
    const char* level;
    std::string detail;
  };
  // The level follows indicator alone: none gives ok, minor and maintenance give warn, critical
  // gives err, and anything else, including a capitalised None, a missing status or a JSON array,
  // gives err. The detail is the all-clear text when the description says all systems are
  // operational; otherwise it is the description after a prefix, left empty when absent. A non-2xx
  // code or a non-JSON body gives info.
  const std::vector<Case> cases = {
      {{200, R"({"status":{"indicator":"none","description":"All Systems Operational"}})"},
       "ok",
       "官方服务正常"},
      {{200, R"({"status":{"indicator":"minor","description":"Partial Outage"}})"},
       "warn",
       "官方状态：Partial Outage"},
      {{200, R"({"status":{"indicator":"maintenance","description":"All Systems Operational"}})"},
       "warn",
       "官方服务正常"},
      {{200, R"({"status":{"indicator":"critical","description":"Major Outage"}})"},
       "err",
       "官方状态：Major Outage"},
      {{200, R"({"status":{"indicator":"None"}})"}, "err", "官方状态："},
      {{200, R"({"page":{}})"}, "err", "官方状态："},
      {{200, "[1]"}, "err", "官方状态："},
      {{503, R"({"status":{"indicator":"none"}})"}, "info", "状态页打不开，跳过"},
      {{200, "<html>"}, "info", "状态页打不开，跳过"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.body);
    outside_.set_status_claude(c.answer);
    EXPECT_EQ(
        row_text(status_page_row(shared_request(), "Claude 状态", net::endpoints().status_claude)),
        row("服务", "Claude 状态", c.level, c.detail));
  }
}

TEST(ExitIpRowTest, ShowsTheSystemRouteElseTheFirst) {
  IpReport report;
  // An empty report means the detection never finished: info, with no open action.
  EXPECT_EQ(row_text(exit_ip_row(report)), row("网络", "出口 IP", "info", "没有完成检测"));

  // Once any route exists, the title carries the host of the IP lookup endpoint.
  const std::string title = "出口 IP（" + config::url_host_name(net::endpoints().ip_geo) + "）";
  // A failed route contributes only its label and message, and its level becomes the row's level.
  IpRoute direct{"直连",       std::nullopt, std::nullopt,    std::nullopt,
                 std::nullopt, std::nullopt, CheckLevel::err, "连不上外网检测站"};
  report.routes = {direct};
  EXPECT_EQ(row_text(exit_ip_row(report)),
            row("网络", title, "err", "直连 · 连不上外网检测站", "launch"));

  IpRoute system{"系统代理 http://127.0.0.1:7890",
                 "1.2.3.4",
                 "日本 东京",
                 "AS1",
                 "Example Net",
                 "JP",
                 CheckLevel::ok,
                 "出口地区可以正常使用"};
  IpRoute no_org = system;
  no_org.org.reset();
  report.routes = {direct, system};
  // With a failed direct route first, the row describes the second route. Parts are joined by
  // middle dots, with org following the location after a single space.
  EXPECT_EQ(
      row_text(exit_ip_row(report)),
      row("网络", title, "ok",
          "系统代理 http://127.0.0.1:7890 · 1.2.3.4 · 日本 东京 Example Net · 出口地区可以正常使用",
          "launch"));
  // Without org, the location ends its part with no trailing space.
  report.routes = {direct, no_org};
  EXPECT_EQ(exit_ip_row(report).detail,
            "系统代理 http://127.0.0.1:7890 · 1.2.3.4 · 日本 东京 · 出口地区可以正常使用");
  // Whatever is missing leaves no gap between two separators.
  IpRoute only_org = system;
  only_org.location.reset();
  only_org.ip.reset();
  report.routes = {only_org};
  EXPECT_EQ(exit_ip_row(report).detail,
            "系统代理 http://127.0.0.1:7890 · Example Net · 出口地区可以正常使用");
}

TEST_F(CheckRunTest, RunChecksAnswersLocalRowsThenTheFourNetworkRows) {
  machine_.add_usual_tools();
  machine_.codex_config("model_provider = \"kovra\"\nmodel = \"gpt-5\"\n");
  machine_.codex_auth(R"({"OPENAI_API_KEY":"sk-codex"})");
  outside_.set_status_claude({200, R"({"status":{"indicator":"minor","description":"Degraded"}})"});

  // A null key makes the command take the codex key from the files, so the single authorization
  // seen is that key.
  auto answer = run_checks_command(Json{{"key", nullptr}}, {});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_array());
  const auto local = collect_checks();
  // Exactly four network rows follow the local rows, and the local rows keep collect_checks'
  // order.
  ASSERT_EQ(answer->size(), local.size() + 4);
  for (std::size_t i = 0; i < local.size(); ++i) {
    EXPECT_EQ((*answer)[i]["title"], local[i].title);
  }
  const std::size_t n = answer->size();
  // The network rows come in a fixed order: service, the two status pages, then the exit IP.
  EXPECT_EQ(json_compact((*answer)[n - 4]),
            row("服务", "Kovra 中转站", "ok", "密钥有效，可用模型 2 个"));
  EXPECT_EQ(json_compact((*answer)[n - 3]), row("服务", "OpenAI 状态", "ok", "官方服务正常"));
  EXPECT_EQ(json_compact((*answer)[n - 2]),
            row("服务", "Claude 状态", "warn", "官方状态：Degraded"));
  EXPECT_EQ(
      json_compact((*answer)[n - 1]),
      row("网络", "出口 IP（127.0.0.1）", "ok",
          "直连 · 198.51.100.20 · 美国 加利福尼亚 Cloudflare · 出口地区可以正常使用", "launch"));
  EXPECT_EQ(outside_.authorizations(), (std::vector<std::string>{"Bearer sk-codex"}));
}

TEST_F(CheckRunTest, TheNetworkRowsTakeTheSystemProxy) {
  // The proxy answers everything itself: 404 for the service and the status pages, its own
  // exit for the IP services.
  FakeForwardProxy system("203.0.113.5", "新加坡", "SG");
  machine_.system_proxy(1, system.url());
  auto rows = run_all_checks("sk-a");
  ASSERT_TRUE(rows) << rows.error();
  const std::size_t n = rows->size();
  ASSERT_GE(n, 4u);
  EXPECT_EQ(row_text((*rows)[n - 4]),
            row("服务", "Kovra 中转站", "warn", "中转站返回 HTTP 404，稍后再试"));
  EXPECT_EQ(row_text((*rows)[n - 3]), row("服务", "OpenAI 状态", "info", "状态页打不开，跳过"));
  EXPECT_EQ(row_text((*rows)[n - 2]), row("服务", "Claude 状态", "info", "状态页打不开，跳过"));
  // The exit row shows the system route although the direct route comes first.
  EXPECT_EQ(row_text((*rows)[n - 1]),
            row("网络", "出口 IP（127.0.0.1）", "ok",
                "系统代理 " + system.url() +
                    " · 203.0.113.5 · 新加坡 Fake Proxy Net · 出口地区可以正常使用",
                "launch"));
  // The fake services see no request at all; every network check went through the proxy.
  EXPECT_TRUE(outside_.authorizations().empty());
  const auto targets = system.targets();
  // The models request reached the service through the proxy exactly once.
  EXPECT_EQ(std::count(targets.begin(), targets.end(), net::endpoints().service + "/v1/models"), 1);
}

TEST_F(CheckRunTest, TheCommandIsInTheTableAsATaskWithAnOptionalKey) {
  machine_.codex_config("model = \"m\"\n");
  // A key of only spaces counts as no key, so the service row reports reachability only, here with
  // HTTP 200.
  const shell::Reply reply = testing::call_command("run_checks", R"({"key": "  "})");
  ASSERT_TRUE(reply) << reply.error();
  auto rows = parse_json(*reply);
  ASSERT_TRUE(rows && rows->is_array());
  EXPECT_EQ(rows->back()["group"], "网络");
  EXPECT_EQ((*rows)[rows->size() - 4]["detail"],
            "127.0.0.1 可以连通（HTTP 200）。还没接入，没有测试密钥");
  // All three commands are registered as tasks; only run_checks takes an argument, the key.
  for (const char* name : {"run_checks", "detect_proxy", "check_ip"}) {
    bool found = false;
    for (const surface::CommandSpec& spec : shell::command_table()) {
      if (spec.name != name) continue;
      found = true;
      EXPECT_EQ(spec.mode, surface::RunMode::task) << name;
      EXPECT_EQ(spec.args.size(), std::string_view(name) == "run_checks" ? 1u : 0u) << name;
    }
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
}  // namespace kovra::doctor
