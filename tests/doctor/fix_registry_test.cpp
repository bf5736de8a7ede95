#include "doctor/fix_registry.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "config/files.h"
#include "doctor/fix_records.h"
#include "support/command_call.h"
#include "support/test_support.h"
#include "support/test_system.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_file;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;

using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Everything in the home but the program's own records.
std::vector<std::pair<std::string, std::string>> user_files(const fs::path& home) {
  auto all = snapshot_tree(home);
  std::erase_if(all, [](const auto& entry) { return entry.first.starts_with(".kovra"); });
  return all;
}

const char* const kReplyBody =
    "## 回复语言\n\n始终使用简体中文回复，包括说明、计划、总结和提问。代码、命令、文件路径、"
    "报错原文和专有名词保持原样。";

std::string zh_block(const std::string& before) {
  return before + "<!-- kovra:zh -->\n" + kReplyBody + "\n<!-- /kovra:zh -->\n";
}

struct FixCase {
  const char* id;
  FixParams params;
  Files before;    // relative path → content (none: absent)
  Files expected;  // after the fix; none: must not exist
  const char* reply;
};

std::vector<FixCase> file_fix_cases(const fs::path& home) {
  const std::string ca = path_utf8(home / "certs" / "corp.pem");
  const std::string bash_file = "Git/bin/" + testing::executable_name("bash");
  const std::string bash =
      path_utf8(home / "Git" / "bin" / utf8_path(testing::executable_name("bash")));
  const std::string settings = ".claude/settings.json";
  const std::string toml = ".codex/config.toml";
  const std::string env = ".codex/.env";
  const std::string odd_json =
      "\xEF\xBB\xBF{\"z\": 1,\r\n \"env\": {\"KEEP\": \"1\"}, \"a\": true}";
  auto odd_json_with = [](const std::string& env_members, const std::string& tail = "") {
    return "{\n  \"z\": 1,\n  \"env\": {\n    \"KEEP\": \"1\"" + env_members +
           "\n  },\n  \"a\": true" + tail + "\n}\n";
  };
  const std::string desktop = "AppData/Roaming/Claude/config.json";
  const std::string store =
      "AppData/Local/Packages/Claude_pzs8sxrjxfjjc/LocalCache/Roaming/Claude/";
  return {
      {"codex_ui_zh",
       {},
       {{toml,
         "\xEF\xBB\xBF# mine\r\nmodel = 'gpt-5' # pinned\r\n\r\n[desktop]\r\n"
         "localeOverride = 'en-US'\r\n"}},
       {{toml,
         "# mine\r\nmodel = 'gpt-5' # pinned\r\n\r\n[desktop]\r\n"
         "localeOverride = \"zh-CN\"\r\n"}},
       "Codex 桌面版界面改为中文：已完成"},
      {"codex_chinese",
       {},
       {{".codex/AGENTS.md", "# Rules\r\nBe brief."}, {".codex/AGENTS.override.md", " \n"}},
       {{".codex/AGENTS.md", zh_block("# Rules\r\nBe brief.\n\n")}},
       "Codex 改为中文回复：已完成"},
      {"claude_chinese",
       {},
       {{settings, odd_json}},
       {{settings, odd_json_with("", ",\n  \"language\": \"Simplified Chinese\"")}},
       "Claude Code 改为中文回复：已完成"},
      {"claude_ui_zh",
       {},
       {{desktop, "{\"theme\": \"dark\", \"locale\": \"en-US\"}"},
        {store + "claude_desktop_config.json", "{}"}},
       {{desktop, "{\n  \"theme\": \"dark\",\n  \"locale\": \"zh-Hans\"\n}\n"},
        {store + "config.json", "{\n  \"locale\": \"zh-Hans\"\n}\n"}},
       "Claude 桌面版开启中文（重启后在「设置 → 语言」选择中文）：已完成"},
      {"zh_all",
       {},
       {{settings, "{\"language\": \"Simplified Chinese\"}"}},
       {{toml, "[desktop]\nlocaleOverride = \"zh-CN\"\n"},
        {".codex/AGENTS.md", zh_block("")},
        {settings, "{\"language\": \"Simplified Chinese\"}"}},
       "一键中文（Codex 界面和回复、Claude Code 回复；Claude 桌面版跳过：没有检测到 Claude "
       "桌面版）：已完成"},
      {"claude_ca",
       {std::nullopt, "  " + ca + "\t"},
       {{"certs/corp.pem", "PEM"}, {settings, odd_json}},
       {{settings, odd_json_with(",\n    \"NODE_EXTRA_CA_CERTS\": " + Json(ca).dump())}},
       "Claude Code 信任自定义证书：已完成"},
      {"claude_git_bash",
       {std::nullopt, bash},
       {{bash_file, "#!"}},
       {{settings, "{\n  \"env\": {\n    \"CLAUDE_CODE_GIT_BASH_PATH\": " + Json(bash).dump() +
                       "\n  }\n}\n"}},
       "Claude Code 指定 Git Bash 路径：已完成"},
      {"claude_max_output",
       {},
       {{settings, odd_json}},
       {{settings, odd_json_with(",\n    \"CLAUDE_CODE_MAX_OUTPUT_TOKENS\": \"32000\"")}},
       "Claude Code 输出上限设为 32000：已完成"},
      {"claude_mcp_timeout",
       {},
       {{settings, "{\"env\": {\"MCP_TIMEOUT\": \"10000\"}}"}},
       {{settings, "{\n  \"env\": {\n    \"MCP_TIMEOUT\": \"60000\"\n  }\n}\n"}},
       "Claude Code MCP 超时设为 60 秒：已完成"},
      {"claude_stable",
       {},
       {{settings, odd_json}},
       {{settings, odd_json_with("", ",\n  \"autoUpdatesChannel\": \"stable\"")}},
       "Claude Code 切换到 stable 渠道：已完成"},
      {"claude_autoupdate_off",
       {},
       {{settings, odd_json}},
       {{settings, odd_json_with(",\n    \"DISABLE_AUTOUPDATER\": \"1\"")}},
       "Claude Code 关闭自动更新：已完成"},
      {"codex_sandbox",
       {},
       {{toml, "[windows] # box\r\nsandbox = 'elevated' # was\r\n"}},
       {{toml, "[windows] # box\r\nsandbox = \"unelevated\" # was\r\n"}},
       "Codex 沙盒改为 unelevated：已完成"},
      {"codex_mcp_timeout",
       {},
       {{toml,
         "[mcp_servers.a]\ncommand = 'a'\n\n[mcp_servers.b]\nstartup_timeout_sec = 30\n\n"
         "[mcp_servers.c]\nstartup_timeout_sec = 120\n"}},
       {{toml,
         "[mcp_servers.a]\ncommand = 'a'\nstartup_timeout_sec = 60\n\n[mcp_servers.b]\n"
         "startup_timeout_sec = 60\n\n[mcp_servers.c]\nstartup_timeout_sec = 120\n"}},
       "Codex MCP 启动超时设为 60 秒：已完成"},
      {"codex_retries",
       {},
       {{toml,
         "model_provider = \"kovra\"\n\n[model_providers.kovra]\nname = 'Kovra'\n"
         "stream_max_retries = 25\n"}},
       {{toml,
         "model_provider = \"kovra\"\n\n[model_providers.kovra]\nname = 'Kovra'\n"
         "stream_max_retries = 25\nrequest_max_retries = 10\n"}},
       "Codex 断线后多重试几次（5 → 20）：已完成。不会增加断线次数，只是断线后多尝试重连再放弃；"
       "经常断线请让 Codex 走本机代理"},
      {"codex_proxy",
       {" http://127.0.0.1:7890/ ", std::nullopt},
       {{env, "export HTTP_PROXY=\"http://old:1\"\r\n# HTTPS_PROXY=x\r\nOTHER=1\r\n"}},
       {{env,
         "HTTP_PROXY=http://127.0.0.1:7890\n# HTTPS_PROXY=x\nOTHER=1\n"
         "HTTPS_PROXY=http://127.0.0.1:7890\n"}},
       "Codex 代理设为 http://127.0.0.1:7890：已完成"},
      {"claude_proxy",
       {"socks5h://[::1]:1080", std::nullopt},
       {{settings, odd_json}},
       {{settings, odd_json_with(",\n    \"HTTP_PROXY\": \"socks5h://[::1]:1080\",\n"
                                 "    \"HTTPS_PROXY\": \"socks5h://[::1]:1080\"")}},
       "Claude Code 代理设为 socks5h://[::1]:1080：已完成"},
      {"proxy_clear",
       {},
       {{env, "ALL_PROXY=a\nX=1\n"},
        {settings, "{\"env\": {\"HTTPS_PROXY\": \"b\", \"HTTP_PROXY\": \"c\"}, \"z\": 0}"}},
       {{env, "X=1\n"}, {settings, "{\n  \"z\": 0\n}\n"}},
       "清除 Codex / Claude Code 代理：已完成"},
  };
}

class FixRegistryTest : public ::testing::Test {
 protected:
  void put(const Files& files) {
    // The tools' folders exist, as on a machine where they are installed.
    fs::create_directories(home_ / ".codex");
    fs::create_directories(home_ / ".claude");
    for (const auto& [relative, text] : files) {
      if (text) write_file(home_ / relative, *text);
    }
  }
  TestHome home_;
};

TEST_F(FixRegistryTest, EveryFileFixAppliesAndUndoesByteForByte) {
  for (const FixCase& c : file_fix_cases(home_.path())) {
    SCOPED_TRACE(c.id);
    put(c.before);
    const auto original = user_files(home_.path());
    auto reply = run_fix(c.id, c.params);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, c.reply);
    for (const auto& [relative, text] : c.expected) {
      ASSERT_TRUE(fs::exists(home_ / relative)) << relative;
      EXPECT_EQ(read_file(home_ / relative), *text) << relative;
    }

    auto records = load_fix_records();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    const FixRecord record = records->front();
    EXPECT_EQ(record.fix, c.id);
    EXPECT_EQ(record.id, std::to_string(record.time) + "-" + c.id);
    const std::string title = std::string(c.reply).substr(0, std::string(c.reply).find("：已完成"));
    EXPECT_EQ(record.title, title);

    auto undone = undo_fix(record.id);
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(*undone, "已撤回「" + title + "」");
    EXPECT_EQ(user_files(home_.path()), original);
    EXPECT_EQ(list_fixes().value(), Json::array());
    EXPECT_FALSE(fs::exists(*fixes_dir() / utf8_path(record.id)));
    fs::remove_all(home_.path());
    fs::create_directories(home_.path());
  }
}

TEST_F(FixRegistryTest, AFixAlreadyInPlaceWritesNothing) {
  ASSERT_EQ(run_fix("codex_ui_zh", {}).value(), "Codex 桌面版界面改为中文：已完成");
  const auto once = snapshot_tree(home_.path());
  EXPECT_EQ(run_fix("codex_ui_zh", {}).value(),
            "Codex 桌面版界面改为中文：已经是这个设置，无需修改");
  EXPECT_EQ(snapshot_tree(home_.path()), once);
  EXPECT_EQ(list_fixes()->size(), 1u);
}

TEST_F(FixRegistryTest, RefusalsChangeNothing) {
  write_file(home_ / ".codex/config.toml", "model_provider = \"openai\"\n");
  write_file(home_ / "folder.pem/x", "");
  write_file(home_ / "tools/sh", "#!");
  // Paths with a line break that reach a real file: refused for the break alone.
#ifdef _WIN32
  // Windows allows no line break in a name, but resolves ".." before it looks, so a path
  // through a folder named with one still reaches a file.
  write_file(home_ / "real.pem", "PEM");
  write_file(home_ / "tools" / "bash", "#!");
  const fs::path pem_with_break = home_ / "a\nb" / ".." / "real.pem";
  const fs::path bash_with_break = home_ / "a\nb" / ".." / "tools" / "bash";
#else
  const fs::path pem_with_break = home_ / "a\nb.pem";
  const fs::path bash_with_break = home_ / "a\nb" / "bash";
  write_file(pem_with_break, "PEM");
  write_file(bash_with_break, "#!");
#endif
  ASSERT_TRUE(config::is_plain_file(pem_with_break));
  ASSERT_TRUE(config::is_plain_file(bash_with_break));
  const std::string missing_bash = path_utf8(home_ / "nowhere" / "bash");
  struct Case {
    const char* id;
    FixParams params;
    std::string error;
  };
  const Case cases[] = {
      {"no_such_fix", {}, "未知的修复项"},
      {"codex_proxy", {"http://user:pw@127.0.0.1:7890", {}}, "Kovra 只写入不带账号密码的代理地址"},
      {"codex_proxy", {"http://127.0.0.1", {}}, "代理地址缺少端口，例如 http://127.0.0.1:7897"},
      {"claude_proxy", {"http://127.0.0.1:0", {}}, "代理地址格式不对，例如 http://127.0.0.1:7897"},
      {"claude_proxy",
       {"http://127.0.0.1:65536", {}},
       "代理地址格式不对，例如 http://127.0.0.1:7897"},
      {"claude_proxy",
       {"http://127.0.0.1:7890/x", {}},
       "代理地址格式不对，例如 http://127.0.0.1:7897"},
      {"claude_proxy",
       {"ftp://127.0.0.1:21", {}},
       "代理地址要以 http://、https:// 或 socks5:// 开头，例如 http://127.0.0.1:7897"},
      {"codex_proxy",
       {},
       "代理地址要以 http://、https:// 或 socks5:// 开头，例如 http://127.0.0.1:7897"},
      {"claude_ca",
       {{}, path_utf8(home_ / "folder.pem")},
       "找不到这个证书文件，请填写 .pem / .crt 文件的完整路径"},
      {"claude_ca",
       {{}, path_utf8(pem_with_break)},
       "找不到这个证书文件，请填写 .pem / .crt 文件的完整路径"},
      {"claude_ca", {}, "找不到这个证书文件，请填写 .pem / .crt 文件的完整路径"},
      {"claude_git_bash", {{}, missing_bash}, "找不到 " + missing_bash},
      {"claude_git_bash",
       {{}, path_utf8(home_ / "tools" / "sh")},
       "请填写 Git Bash（bash.exe）的完整路径"},
      {"claude_git_bash",
       {{}, path_utf8(bash_with_break)},
       "请填写 Git Bash（bash.exe）的完整路径"},
      {"codex_retries",
       {},
       "Codex 现在用的是官方 OpenAI 登录，Codex 不允许修改内置 provider 的重连次数。断线多的话，"
       "请在「代理设置」里让 Codex 走本机代理，或用「API 导入」接入 Kovra 后再调重连次数"},
      {"codex_mcp_timeout", {}, "Codex 里没有配置 MCP 服务器"},
      {"proxy_clear", {}, "Codex 和 Claude Code 里都没有代理设置，无需清除"},
      {"claude_ui_zh", {}, "没有检测到 Claude 桌面版"},
  };
  const auto before = snapshot_tree(home_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.error);
    auto result = run_fix(c.id, c.params);
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(snapshot_tree(home_.path()), before);
}

TEST_F(FixRegistryTest, DamagedFilesAreNeverOverwritten) {
  const std::string settings = path_utf8(home_ / ".claude" / "settings.json");
  const std::string toml = path_utf8(home_ / ".codex" / "config.toml");
  write_file(utf8_path(settings), "{\"env\": ");
  write_file(utf8_path(toml), "[desktop\n");
  // The program joins "AppData/Roaming" as one text, as Windows accepts it.
  const fs::path desktop = home_ / "AppData/Roaming" / "Claude" / "config.json";
  write_file(desktop, "[]");
  const auto before = snapshot_tree(home_.path());
  EXPECT_EQ(run_fix("claude_stable", {}).error(),
            settings + " 不是有效的 JSON，为避免覆盖你的配置已停止。");
  EXPECT_EQ(run_fix("codex_sandbox", {}).error(), toml + " 格式有误，为避免覆盖你的配置已停止。");
  EXPECT_EQ(run_fix("zh_all", {}).error(), toml + " 格式有误，为避免覆盖你的配置已停止。");
  EXPECT_EQ(run_fix("claude_ui_zh", {}).error(),
            path_utf8(desktop) + " 不是有效的 JSON，为避免覆盖你的配置已停止。");
  EXPECT_EQ(snapshot_tree(home_.path()), before);
}

TEST_F(FixRegistryTest, ProxyUrlsAreNormalized) {
  const std::pair<const char*, const char*> accepted[] = {
      {" http://127.0.0.1:7890// ", "http://127.0.0.1:7890"},
      {"socks5h://proxy.example-1.com:+1080", "socks5h://proxy.example-1.com:+1080"},
      {"https://[::1]:00443", "https://[::1]:00443"},
      {"socks5://localhost:65535", "socks5://localhost:65535"},
  };
  for (const auto& [input, output] : accepted)
    EXPECT_EQ(normalize_proxy_url(input).value(), output);
  for (const char* refused : {"HTTP://127.0.0.1:1", "http://:80", "http://a_b:80", "http://a:"}) {
    EXPECT_FALSE(normalize_proxy_url(refused)) << refused;
  }
}

TEST_F(FixRegistryTest, TheCommandsReachTheRegistryAndTheRecords) {
  EXPECT_EQ(call_command("list_fixes", "{}").value(), "[]");
  EXPECT_EQ(call_command("apply_fix", R"({"id": "codex_proxy"})").error(),
            "代理地址要以 http://、https:// 或 socks5:// 开头，例如 http://127.0.0.1:7897");
  EXPECT_EQ(call_command("apply_fix",
                         R"({"id": "codex_proxy", "params": {"url": "http://127.0.0.1:7890"}})")
                .value(),
            "\"Codex 代理设为 http://127.0.0.1:7890：已完成\"");
  const Json listed = Json::parse(call_command("list_fixes", "{}").value());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["files"], Json::array({path_utf8(home_ / ".codex" / ".env")}));
  EXPECT_EQ(call_command("undo_fix", Json{{"id", listed[0]["id"]}}.dump()).value(),
            "\"已撤回「Codex 代理设为 http://127.0.0.1:7890」\"");
  EXPECT_EQ(call_command("undo_fix", Json{{"id", listed[0]["id"]}}.dump()).error(),
            "找不到这条修复记录，可能已经撤回过了");
  EXPECT_FALSE(fs::exists(home_ / ".codex/.env"));
}

}  // namespace
}  // namespace kovra::doctor
