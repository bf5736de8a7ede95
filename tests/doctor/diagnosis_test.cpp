#include "doctor/diagnosis.h"

#include <gtest/gtest.h>

#include "support/command_call.h"
#include "support/doctor_machine.h"
#include "support/fake_http.h"
#include "support/fake_outside.h"
#include "support/scoped_endpoints.h"

namespace kovra::doctor {
namespace {

using testing::DoctorMachine;

// One finding as the page receives it.
std::string row(const std::string& title, const std::string& cause, const Json& fix = nullptr,
                const Json& open = nullptr) {
  Json value = Json::object();
  value["title"] = title;
  value["cause"] = cause;
  value["fix"] = fix;
  value["open"] = open;
  return json_compact(value);
}

Json fix(const char* id, const char* label, const Json& params = nullptr) {
  return Json{{"id", id}, {"label", label}, {"params", params}};
}

std::vector<std::string> rows_of(std::string_view text) {
  std::vector<std::string> rows;
  for (const Diagnosis& d : local_diagnosis(text))
    rows.push_back(json_compact(diagnosis_to_value(d)));
  return rows;
}

std::vector<std::string> titles_of(std::string_view text) {
  std::vector<std::string> titles;
  for (const Diagnosis& d : local_diagnosis(text)) titles.push_back(d.title);
  return titles;
}

const std::string kDroppedWithProxy =
    "到服务器的长连接被中断。最常见的原因是开了代理软件，但 Codex 的长连接没走代理。让 Codex "
    "走本机代理能从根上减少断线（只改 Codex，不动系统代理和浏览器）。";
const std::string kDroppedWithoutProxy =
    "到服务器的长连接被中断。本机没发现正在运行的代理端口；如果人在海外也一样断线，请运行一键检测查"
    "看"
    "中转站连通性和出口 IP。";
const std::string kMoreRetries =
    "这一项不会减少断线，只是断线后多尝试重连（5 → 20 "
    "次）再放弃，网络短暂抖动时任务不会中断。建议先做"
    "上面的「走本机代理」。";
const std::string kRetriesUsedUp =
    "Codex 现在用的是官方 OpenAI 登录，Codex 不允许修改内置 provider "
    "的重连次数。断线多的话，请在「代"
    "理设置」里让 Codex 走本机代理，或用「API 导入」接入 Kovra 后再调重连次数";

class DiagnosisTest : public ::testing::Test {
 protected:
  // A system proxy on a port that accepts connections: the proxy detection suggests it.
  std::string listening_system_proxy() {
    listener_.start();
    machine_.system_proxy(1, "127.0.0.1:" + std::to_string(listener_.port()));
    return listener_.origin();
  }
  void codex_with_custom_provider() {
    machine_.codex_config(
        "model_provider = \"kovra\"\n[model_providers.kovra]\nbase_url = \"https://x/v1\"\n");
  }

  testing::ScopedEndpoints endpoints_{
      [](net::Endpoints& e) { e.service = "https://relay.kovra.test:8443"; }};
  DoctorMachine machine_;
  testing::FakeHttpServer listener_;
};

TEST_F(DiagnosisTest, EachRuleAnswersItsFindingWordForWord) {
  struct Case {
    const char* text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Windows sandbox: setup refresh had errors",
       row("Codex 沙盒初始化失败",
           "Windows 上 elevated 沙盒初始化出错。改成 unelevated 后重启 Codex。",
           fix("codex_sandbox", "改为 unelevated"))},
      {"MCP client for `files` timed out",
       row("Codex MCP 启动超时", "MCP 服务器默认只有 10 秒启动时间，首次下载依赖时常常不够。",
           fix("codex_mcp_timeout", "改为 60 秒"))},
      {"mcp server failed to start",
       row("Claude Code MCP 超时", "MCP 服务器启动或响应太慢。把 MCP_TIMEOUT 调到 60 秒。",
           fix("claude_mcp_timeout", "改为 60 秒"))},
      {"Error: self signed certificate in certificate chain",
       row("证书校验失败",
           "公司网络或代理软件替换了 HTTPS 证书。在「代理设置」里填写根证书文件，让 Claude Code "
           "信任它。",
           nullptr, "proxy")},
      {"Claude's response exceeded the 32000 output token maximum",
       row("输出超过上限",
           "单次回复超过了默认输出上限。把 CLAUDE_CODE_MAX_OUTPUT_TOKENS 设为 32000。",
           fix("claude_max_output", "设为 32000"))},
      {"proxyconnect tcp: dial tcp 127.0.0.1:7897: connect: connection refused",
       row("代理连不上",
           "客户端设置了代理，但代理软件没开或端口不对。打开代理软件，或清除客户端里的代理设置。",
           fix("proxy_clear", "清除代理"), "proxy")},
      {"Selected model is at capacity",
       row("模型满载",
           "上游这个模型暂时满载（Selected model is at capacity）。稍等一两分钟重试，或在「API "
           "导入」"
           "里换一个模型。不建议安装来路不明的本地重试中转，它能看到你所有的请求和登录凭证。",
           nullptr, "import")},
      {"拒绝访问。 (os error 5)",
       row("Codex 文件夹权限异常",
           "Codex 读写 .codex 文件夹被拒绝（常见提示「ChatGPT 需要一次性权限」「Windows "
           "安装未完成」）"
           "。重置 .codex 的权限并授予当前用户完全控制即可。修复前会备份原权限，可以撤回。",
           fix("codex_acl_reset", "重置 .codex 权限"))},
      {"paste your accessToken here",
       row("当心盗号",
           "Kovra 不会索要你的密码或 session。任何要求你复制 ChatGPT / Claude 的 session、token "
           "粘贴到第三方网站的做法，都等于把账号交给别人。")},
      {"getaddrinfo ENOTFOUND relay.kovra.test",
       row("域名解析失败",
           "解析不到 relay.kovra.test。检查网络或 DNS，或在「代理设置」里配置代理。", nullptr,
           "proxy")},
      {"Invalid API key",
       row("密钥无效",
           "API Key 填错、过期或被禁用，也可能是系统环境变量里的旧密钥盖过了配置。到「API "
           "导入」重新"
           "导入，并运行一键检测查看环境变量。",
           nullptr, "import")},
      {"model_not_found",
       row("模型不可用",
           "当前模型名在中转站上不存在或没有权限。到「API 导入」重新获取模型列表并选择。", nullptr,
           "import")},
      {"claude-sonnet-4 via /v1/responses",
       row("Claude 模型走错接口",
           "Claude 模型要走 /v1/messages。用「API 导入」配置 Codex，Kovra 会把模型写进 Codex "
           "模型目录。",
           nullptr, "import")},
      {"insufficient_quota",
       row("额度不足或被限流", "请求太频繁或账户余额不足。到 Kovra 后台查看余额，稍等后重试。")},
      {"Overloaded",
       row("服务端繁忙", "上游服务暂时不可用，一般几分钟后恢复。可以运行一键检测查看官方状态。")},
      {"Auto-update failed",
       row("更新导致的问题",
           "关闭 Claude Code 自动更新，必要时在「版本管理」里回退到 stable 版本。",
           fix("claude_autoupdate_off", "关闭自动更新"), "version")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rows_of(c.text), std::vector<std::string>{c.expected});
  }
}

TEST_F(DiagnosisTest, FindingsFollowTheRulesOrderAfterFullLowerCasing) {
  using Titles = std::vector<std::string>;
  struct Case {
    const char* text;
    Titles titles;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"  \r\n\t \u3000", {}},
      {"Error: connect ECONNREFUSED 127.0.0.1:7890", {"代理连不上"}},
      {"Rate limit reached; earlier: 401", {"密钥无效", "额度不足或被限流"}},
      {"windows sandbox; ENOTFOUND; then 503 and the auto-update failed",
       {"Codex 沙盒初始化失败", "域名解析失败", "服务端繁忙", "更新导致的问题"}},
      {"MCP server timed out (codex)", {"Codex MCP 启动超时"}},
      {"MCP server timed out", {"Claude Code MCP 超时"}},
      {"MCP 启动超时", {"Claude Code MCP 超时"}},
      {"MCP server for codex crashed", {}},
      {"POST /v1/responses 404", {}},
      {"Claude model on POST /v1/responses", {"Claude 模型走错接口"}},
      {"cookie sessionid=abc", {"当心盗号"}},
      {"request 14015", {"密钥无效"}},
      {"request 1429x", {"额度不足或被限流"}},
      {"id 95020", {"服务端繁忙"}},
      {"id 15030", {"服务端繁忙"}},
      {"id 25040", {"服务端繁忙"}},
      {"id 85290", {"服务端繁忙"}},
      {"请求失败：余额不足", {"额度不足或被限流"}},
      {"代理拒绝连接；模型已满；更新后就这样了", {"代理连不上", "模型满载", "更新导致的问题"}},
      // U+212A KELVIN SIGN lower-cases to an ASCII k.
      {"OUTPUT TO\u212AEN MAXIMUM", {"输出超过上限"}},
      {"İNVALİD API KEY", {}},  // a dotted capital I lower-cases to i and a combining dot
      {"socket hang up", {"连接中断"}},
      {"Stream disconnected before completion", {"连接中断", "Codex 重连次数用完"}},
      {"Reconnecting... 3/5 (ECONNRESET)", {"连接中断", "Codex 重连次数用完"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(titles_of(c.text), c.titles);
  }
}

TEST_F(DiagnosisTest, GitBashIsOfferedWhenThisMachineHasIt) {
  const std::string missing =
      row("找不到 Git Bash", "Claude Code 在 Windows 上需要 Git Bash，本机没有找到 Git。", nullptr,
          "install");
  EXPECT_EQ(rows_of("Claude Code on Windows requires git-bash"), std::vector<std::string>{missing});

  machine_.add_usual_tools();
  const std::string bash =
      path_utf8(machine_.home() / "Git" / "bin" / utf8_path(testing::executable_name("bash")));
  EXPECT_EQ(rows_of("Bash.exe not found"),
            std::vector<std::string>{row(
                "找不到 Git Bash", "Claude Code 找不到 Git Bash，但本机装了 Git，写入路径即可。",
                fix("claude_git_bash", "写入 Git Bash 路径", Json{{"path", bash}}))});
}

TEST_F(DiagnosisTest, ADroppedStreamOffersTheListeningProxyAndMoreRetries) {
  const std::string proxy = listening_system_proxy();
  codex_with_custom_provider();
  EXPECT_EQ(rows_of("stream disconnected before completion"),
            (std::vector<std::string>{
                row("连接中断", kDroppedWithProxy,
                    fix("codex_proxy", "让 Codex 走本机代理", Json{{"url", proxy}}), "proxy"),
                row("断线后多重试几次", kMoreRetries,
                    fix("codex_retries", "断线时多重试几次（5 → 20）"))}));
  // A failed request (no disconnect word) never adds the advice about retries.
  EXPECT_EQ(rows_of("TypeError: fetch failed"),
            std::vector<std::string>{
                row("连接中断", kDroppedWithProxy,
                    fix("codex_proxy", "让 Codex 走本机代理", Json{{"url", proxy}}), "proxy")});
}

TEST_F(DiagnosisTest, ADroppedStreamWithoutProxyOrProviderHasNoFix) {
  if (!testing::ambient_proxy_ports().empty()) {
    GTEST_SKIP() << "a program of this machine listens on a common proxy port";
  }
  const std::vector<std::string> expected = {
      row("连接中断", kDroppedWithoutProxy, nullptr, "proxy"),
      row("Codex 重连次数用完", kRetriesUsedUp, nullptr, "proxy")};
  EXPECT_EQ(rows_of("exceeded retry limit"), expected);
  // A system proxy whose port answers nothing is not suggested; the official provider has no
  // retries to raise.
  machine_.system_proxy(1, "127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  machine_.codex_config("model_provider = \"openai\"\n");
  EXPECT_EQ(rows_of("exceeded retry limit"), expected);
}

TEST_F(DiagnosisTest, AnUnreadableCodexConfigurationCountsAsNoCustomProvider) {
  listening_system_proxy();
  machine_.codex_config("model_provider = \"kovra\"\n[model_providers.kovra\n");
  EXPECT_EQ(titles_of("reconnecting"),
            (std::vector<std::string>{"连接中断", "Codex 重连次数用完"}));
  // A folder where the file should be cannot be read either.
  std::filesystem::remove(machine_.codex_home() / "config.toml");
  std::filesystem::create_directories(machine_.codex_home() / "config.toml");
  EXPECT_EQ(titles_of("reconnecting"),
            (std::vector<std::string>{"连接中断", "Codex 重连次数用完"}));
}

TEST_F(DiagnosisTest, TheCommandAnswersTheFindingsAndNeedsItsText) {
  auto reply = testing::call_command("diagnose", R"({"text": "HTTP 401 Unauthorized"})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply,
            "[" +
                row("密钥无效",
                    "API Key 填错、过期或被禁用，也可能是系统环境变量里的旧密钥盖过了配置。到「API "
                    "导入」重新导入，并运行一键检测查看环境变量。",
                    nullptr, "import") +
                "]");
  EXPECT_EQ(testing::call_command("diagnose", R"({"text": "   "})"), "[]");
  auto missing = testing::call_command("diagnose", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error(),
      "invalid args `text` for command `diagnose`: command diagnose missing required key text");
}

}  // namespace
}  // namespace kovra::doctor
