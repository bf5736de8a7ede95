#include "doctor/local_checks.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "base/text.h"
#include "net/endpoints.h"
#include "platform/file_system.h"
#include "support/check_rows.h"
#include "support/doctor_machine.h"
#include "support/fake_http.h"
#include "support/fake_outside.h"
#include "support/planted_entries.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::DoctorMachine;
using testing::ScopedEnv;

using testing::rows_text;

// Expected text of a row; `fix` is an action with an id and a label, while `open` names a page
// such as "install" or "import".
std::string row(const char* group, const std::string& title, const char* level,
                const std::string& detail, const Json& fix = nullptr, const Json& open = nullptr) {
  return testing::row_json(group, title, level, detail, fix, open);
}

Json fix(const char* id, const char* label, const Json& params = nullptr) {
  return testing::fix_json(id, label, params);
}

// Returns a pointer into `rows`, which is valid only while that vector lives; it returns null when
// no row has the title.
const CheckItem* find_row(const std::vector<CheckItem>& rows, const std::string& title) {
  for (const CheckItem& row : rows) {
    if (row.title == title) return &row;
  }
  return nullptr;
}

// The marker carries the title, so a failed comparison shows which row was missing.
std::string text_of(const std::vector<CheckItem>& rows, const std::string& title) {
  const CheckItem* found = find_row(rows, title);
  return found ? testing::row_text(*found) : "<no row " + title + ">";
}

// The environment row for a machine with none of the interfering stored variables.
const std::string kEnvOk =
    row("环境变量", "环境变量", "ok", "没有会干扰配置的 ANTHROPIC_*、OPENAI_* 或代理变量");

class LocalChecksTest : public ::testing::Test {
 protected:
  // `previous_` is already set by its member initializer when this body runs, so the copy changes
  // only the service URL.
  LocalChecksTest() {
    net::Endpoints endpoints = previous_;
    endpoints.service = "https://relay.kovra.test";
    net::replace_endpoints_for_testing(endpoints);
  }
  ~LocalChecksTest() override { net::replace_endpoints_for_testing(previous_); }

  // A Codex provider whose base URL lies under the relay, with 20 retries, and a Claude Code base
  // URL with a trailing slash: both count as pointing at Kovra.
  void clean_configuration() {
    machine_.codex_config(
        "model_provider = \"kovra\"\nmodel = \"gpt-5\"\n\n"
        "[model_providers.kovra]\nbase_url = \"https://relay.kovra.test/v1\"\n"
        "stream_max_retries = 20\n");
    machine_.claude_settings(
        R"({"env":{"ANTHROPIC_BASE_URL":"https://relay.kovra.test/","ANTHROPIC_MODEL":"claude-sonnet"}})");
  }

  // Declared before `machine_`, so the endpoints are captured before the fake machine is built.
  net::Endpoints previous_ = net::endpoints();
  DoctorMachine machine_;
};

TEST_F(LocalChecksTest, ACleanMachineGivesEveryRowInOrder) {
  // A proxy port already in use on the machine would change the local proxy row, so the test
  // cannot expect fixed text.
  if (!testing::ambient_proxy_ports().empty()) {
    GTEST_SKIP() << "a program of this machine listens on a common proxy port";
  }
  machine_.add_usual_tools();
  clean_configuration();
  // Expected tool paths use `fake_tool_file_name`, so they match the file names the fake tools get
  // on each system.
  const auto tool = [](const fs::path& folder, std::string_view name) {
    return path_utf8(folder / utf8_path(testing::fake_tool_file_name(name)));
  };
  const fs::path bin = machine_.bin();
  // Git lives in `Git/cmd` and its bash in `Git/bin`. With no desktop app folder, the desktop
  // interface row is absent from the list.
  const fs::path git = machine_.home() / "Git";
  EXPECT_EQ(rows_text(collect_checks()),
            (std::vector<std::string>{
                row("客户端", "Codex", "ok", "0.46.0 · " + tool(bin, "codex")),
                row("客户端", "Claude Code", "ok", "2.1.3 · " + tool(bin, "claude")),
                row("客户端", "Git", "ok", "2.43.0 · " + tool(git / "cmd", "git")),
                row("客户端", "Node.js", "ok", "20.11.1 · " + tool(bin, "node")),
                row("配置", "Codex 配置", "ok", "已指向 Kovra · 模型 gpt-5"),
                row("配置", "Codex 断线重连", "ok", "断线后最多自动重试 20 次"),
                row("配置", "Codex 沙盒", "ok", "沙盒模式为默认"),
                row("配置", "Claude Code 配置", "ok", "已指向 Kovra · 模型 claude-sonnet"),
                row("配置", "Git Bash", "ok",
                    path_utf8(git / "bin" / utf8_path(testing::executable_name("bash")))),
                row("语言", "Codex 界面语言", "info", "跟随系统语言，系统是英文时界面就是英文",
                    fix("codex_ui_zh", "改为中文")),
                row("语言", "Codex 回复语言", "info", "没有设置，Codex 经常用英文回复",
                    fix("codex_chinese", "改为中文回复")),
                row("语言", "Claude Code 回复语言", "info", "没有设置，回复语言跟随提问",
                    fix("claude_chinese", "改为中文回复")),
                kEnvOk,
                row("网络", "本机代理", "ok", "没有系统代理；本机没有发现正在运行的代理端口"),
                row("网络", "Codex 代理", "ok", "直连，没有设置代理"),
                row("网络", "Claude Code 代理", "ok", "直连，没有设置代理"),
            }));
}

TEST_F(LocalChecksTest, AnEmptyMachineOffersInstallAndImport) {
  const auto rows = collect_checks();
  ASSERT_GE(rows.size(), 4u);
  // Missing clients are warnings that open the install page. Node.js is only info without an
  // action, since only some installs need it.
  EXPECT_EQ(
      rows_text({rows.begin(), rows.begin() + 4}),
      (std::vector<std::string>{
          row("客户端", "Codex", "warn", "没有检测到 Codex", nullptr, "install"),
          row("客户端", "Claude Code", "warn", "没有检测到 Claude Code 命令行", nullptr, "install"),
          row("客户端", "Git", "warn", "没有检测到 Git。Windows 上的 Claude Code 需要 Git Bash",
              nullptr, "install"),
          row("客户端", "Node.js", "info",
              "没有检测到 Node.js。只有 npm 安装方式和部分 MCP 服务器需要它"),
      }));
  EXPECT_EQ(text_of(rows, "Codex 配置"),
            row("配置", "Codex 配置", "info", "还没有 config.toml，可以用「API 导入」生成", nullptr,
                "import"));
  EXPECT_EQ(text_of(rows, "Claude Code 配置"),
            row("配置", "Claude Code 配置", "info", "还没有 settings.json，可以用「API 导入」生成",
                nullptr, "import"));
  // Without the Claude Code command there is no Git Bash row, and without a Codex config there is
  // no sandbox row.
  EXPECT_EQ(find_row(rows, "Git Bash"), nullptr);  // no Claude Code command
  EXPECT_EQ(find_row(rows, "Codex 沙盒"), nullptr);

  // Only the desktop app: the Codex home exists, the command does not; or the desktop
  // installer's version folders hold one.
  fs::create_directories(machine_.codex_home());
  // A Codex home without a codex command gives an info row instead of the warning.
  EXPECT_EQ(rows_text({collect_checks().front()}),
            (std::vector<std::string>{
                row("客户端", "Codex", "info",
                    "有 Codex 配置目录，但没找到 codex 命令（只装了桌面版时正常）")}));
  // `LOCALAPPDATA` points into the home, so the desktop installer's version folder under
  // `OpenAI/Codex/bin` is searched and its codex's version is shown.
  ScopedEnv local("LOCALAPPDATA", path_utf8(machine_.home() / "local"));
  const fs::path desktop =
      testing::write_fake_program(machine_.home() / "local" / "OpenAI" / "Codex" / "bin" / "0.50.0",
                                  "codex", {.out = "0.50.0"});
  EXPECT_EQ(
      rows_text({collect_checks().front()}),
      (std::vector<std::string>{row("客户端", "Codex", "ok", "0.50.0 · " + path_utf8(desktop))}));
}

TEST_F(LocalChecksTest, ToolsAnsweringOnStandardErrorOrNotAtAll) {
  // The version is read from standard error when standard output is empty: "claude 1.0.2" gives
  // 1.0.2. A tool that never answers still gets an ok row with an unknown version, so the check
  // does not wait on it forever.
  const fs::path claude = machine_.add_tool("claude", {.err = "claude 1.0.2"});
  const fs::path node = machine_.add_tool("node", {.hangs = true});
  const auto rows = collect_checks();
  EXPECT_EQ(text_of(rows, "Claude Code"),
            row("客户端", "Claude Code", "ok", "1.0.2 · " + path_utf8(claude)));
  EXPECT_EQ(text_of(rows, "Node.js"),
            row("客户端", "Node.js", "ok", "版本未知 · " + path_utf8(node)));
}

TEST_F(LocalChecksTest, ADamagedConfigTomlNamesLineAndColumnAndStopsTheCodexSection) {
  machine_.codex_config(
      "\xEF\xBB\xBFmodel_provider = \"kovra\"\nb = @\n[windows]\nsandbox = \"elevated\"\n");
  const auto rows = collect_checks();
  EXPECT_EQ(text_of(rows, "Codex 配置"),
            row("配置", "Codex 配置", "err",
                "config.toml 无法解析，Codex 会启动失败：TOML parse error at line 2, column 5"));
  for (const char* title : {"Codex profile", "Codex 断线重连", "Codex 沙盒", "Codex MCP"}) {
    EXPECT_EQ(find_row(rows, title), nullptr) << title;
  }
  // A byte-order mark alone does not damage it.
  machine_.codex_config("\xEF\xBB\xBF\xEF\xBB\xBFmodel_provider = \"kovra\"\n");
  EXPECT_EQ(text_of(collect_checks(), "Codex 配置"),
            row("配置", "Codex 配置", "ok", "已指向 Kovra · 模型 默认"));
}

TEST_F(LocalChecksTest, CodexSettingsThatCauseTrouble) {
  // The default profile "work" sets `model_provider` and `model`, so both are named as overridden.
  // MCP servers with no timeout, 30, 59.5 or the string "90" are listed in file order; 60 is
  // enough.
  machine_.codex_config(
      "model_provider = \"kovra-custom\"\n"
      "profile = \"work\"\n"
      "[profiles.work]\nmodel = \"o3\"\nmodel_provider = \"openai\"\n"
      "[model_providers.kovra-custom]\nstream_max_retries = 19\n"
      "[windows]\nsandbox = \"elevated\"\n"
      "[mcp_servers.zeta]\ncommand = \"z\"\n"
      "[mcp_servers.alpha]\nstartup_timeout_sec = 30\n"
      "[mcp_servers.mid]\nstartup_timeout_sec = 59.5\n"
      "[mcp_servers.enough]\nstartup_timeout_sec = 60\n"
      "[mcp_servers.text]\nstartup_timeout_sec = \"90\"\n");
  const auto rows = collect_checks();
  // Keeps only configuration rows whose title starts with Codex, so the client and network rows do
  // not enter the comparison.
  std::vector<std::string> config_rows;
  for (const CheckItem& r : rows) {
    if (r.group == "配置" && starts_with(r.title, "Codex")) {
      config_rows.push_back(testing::row_text(r));
    }
  }
  EXPECT_EQ(
      config_rows,
      (std::vector<std::string>{
          row("配置", "Codex 配置", "info", "当前使用 kovra-custom，不是 Kovra", nullptr, "import"),
          row("配置", "Codex profile", "warn",
              "默认 profile「work」会覆盖 model_provider、model，Kovra 的设置可能不生效"),
          row("配置", "Codex 断线重连", "info",
              "kovra-custom 断线后最多自动重试 19 次就放弃，网络一抖任务就可能中断。"
              "多重试不会增加断线次数",
              fix("codex_retries", "断线时多重试几次（5 → 20）")),
          row("配置", "Codex 沙盒", "warn",
              "沙盒模式是 elevated。出现「setup refresh had errors」时改成 unelevated 即可",
              fix("codex_sandbox", "改为 unelevated")),
          row("配置", "Codex MCP", "info",
              "zeta、alpha、mid、text 的启动超时不到 60 秒（默认 10 秒），慢的 MCP 会启动失败",
              fix("codex_mcp_timeout", "改为 60 秒")),
      }));
}

TEST_F(LocalChecksTest, RetryCountsAndSandboxValues) {
  struct Case {
    const char* toml;
    std::string retries_row;  // empty: no row
    std::string sandbox_row;
  };
  // Without `stream_max_retries` the row reports 5. A non-integer 20.5 reads as unset and also
  // gives 5, while 25 is ok. A provider named openai gets no retry row, and neither does a
  // provider missing from `model_providers`. A non-string sandbox reads as the default.
  const std::vector<Case> cases = {
      {"model_provider = \"p\"\n[model_providers.p]\n",
       row("配置", "Codex 断线重连", "info",
           "p 断线后最多自动重试 5 次就放弃，网络一抖任务就可能中断。多重试不会增加断线次数",
           fix("codex_retries", "断线时多重试几次（5 → 20）")),
       row("配置", "Codex 沙盒", "ok", "沙盒模式为默认")},
      {"model_provider = \"p\"\nwindows = { sandbox = \"unelevated\" }\n"
       "[model_providers.p]\nstream_max_retries = 25\n",
       row("配置", "Codex 断线重连", "ok", "断线后最多自动重试 25 次"),
       row("配置", "Codex 沙盒", "ok", "沙盒模式 unelevated")},
      {"model_provider = \"p\"\n[model_providers.p]\nstream_max_retries = 20.5\n",
       row("配置", "Codex 断线重连", "info",
           "p 断线后最多自动重试 5 次就放弃，网络一抖任务就可能中断。多重试不会增加断线次数",
           fix("codex_retries", "断线时多重试几次（5 → 20）")),
       row("配置", "Codex 沙盒", "ok", "沙盒模式为默认")},
      {"model_provider = \"openai\"\n[model_providers.openai]\n[windows]\nsandbox = 1\n", "",
       row("配置", "Codex 沙盒", "ok", "沙盒模式为默认")},
      {"model_provider = \"missing\"\n", "", row("配置", "Codex 沙盒", "ok", "沙盒模式为默认")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toml);
    machine_.codex_config(c.toml);
    const auto rows = collect_checks();
    if (c.retries_row.empty()) {
      EXPECT_EQ(find_row(rows, "Codex 断线重连"), nullptr);
    } else {
      EXPECT_EQ(text_of(rows, "Codex 断线重连"), c.retries_row);
    }
    EXPECT_EQ(text_of(rows, "Codex 沙盒"), c.sandbox_row);
  }
}

TEST_F(LocalChecksTest, AFolderTheUserCannotWriteComesFirst) {
  // A folder where the probe file should go makes the write fail even for root.
  fs::create_directories(machine_.codex_home() / ".kovra-write-test");
  machine_.codex_config("model = \"m\"\n");
  const auto rows = collect_checks();
  ASSERT_GE(rows.size(), 6u);
  // The permission row comes right after the four client rows and before the Codex config row,
  // which for a config with only a model reports official login.
  EXPECT_EQ(testing::row_text(rows[4]),
            row("配置", "Codex 文件夹权限", "err",
                "当前用户没法写入 .codex 文件夹，Codex 会提示「需要一次性权限」或「Windows "
                "安装未完成」",
                fix("codex_acl_reset", "重置 .codex 权限")));
  EXPECT_EQ(rows[5].title, "Codex 配置");
  EXPECT_EQ(rows[5].detail, "当前使用官方登录，没有接入 Kovra");

  // A writable folder keeps no probe file behind.
  fs::remove(machine_.codex_home() / ".kovra-write-test");
  EXPECT_EQ(find_row(collect_checks(), "Codex 文件夹权限"), nullptr);
  EXPECT_FALSE(fs::exists(machine_.codex_home() / ".kovra-write-test"));
}

// Whatever was left at the probe's name is never written through: a link there goes as the entry
// it is, a leftover probe is emptied, and either way the folder counts as writable and nothing
// outside it changes.
TEST(WriteTestTest, NothingAtTheProbeNameIsWrittenThrough) {
  std::vector<testing::Planted> kinds = testing::planted_links();
  kinds.push_back({"leftover probe", [](const fs::path& probe, const testing::OutsideFiles&) {
                     testing::write_file(probe, "old probe");
                   }});
  for (const testing::Planted& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const testing::OutsideFiles outside;
    testing::TempDir codex;
    const fs::path probe = codex / ".kovra-write-test";
    kind.plant(probe, outside);

    EXPECT_TRUE(write_test_passes(codex.path()));
    EXPECT_EQ(platform::own_entry_kind(probe), platform::OwnKind::missing);
    EXPECT_TRUE(outside.unchanged());
  }
}

TEST_F(LocalChecksTest, ClaudeCodeSettings) {
  machine_.add_usual_tools();
  struct Case {
    const char* json;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"env":{"ANTHROPIC_BASE_URL":"https://relay.kovra.test//"}})",
       row("配置", "Claude Code 配置", "ok", "已指向 Kovra · 模型 默认")},
      {R"({"env":{"ANTHROPIC_BASE_URL":"https://relay.kovra.test/v1/"}})",
       row("配置", "Claude Code 配置", "info", "当前地址 https://relay.kovra.test/v1，不是 Kovra",
           nullptr, "import")},
      {R"({"env":{"ANTHROPIC_BASE_URL":""}})",
       row("配置", "Claude Code 配置", "info", "当前使用官方登录，没有接入 Kovra", nullptr,
           "import")},
      {R"({"env":"not an object"})", row("配置", "Claude Code 配置", "info",
                                         "当前使用官方登录，没有接入 Kovra", nullptr, "import")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    machine_.claude_settings(c.json);
    EXPECT_EQ(text_of(collect_checks(), "Claude Code 配置"), c.expected);
  }
  // A damaged settings.json is an error row and hides the Git Bash row.
  machine_.claude_settings("{ broken");
  const auto rows = collect_checks();
  const std::string path = (machine_.claude_dir() / "settings.json").string();
  EXPECT_EQ(text_of(rows, "Claude Code 配置"),
            row("配置", "Claude Code 配置", "err",
                path + " 不是有效的 JSON，为避免覆盖你的配置已停止。请修复或删除后重试。"));
  EXPECT_EQ(find_row(rows, "Git Bash"), nullptr);
}

TEST_F(LocalChecksTest, GitBashRowFollowsWhatIsSetAndWhatIsFound) {
  machine_.add_tool("claude", {.out = "1.0.0"});
  const fs::path program_files = machine_.home() / "pf";
  const fs::path bash = utf8_path(testing::executable_name("bash"));
  const std::string found_bash = path_utf8(program_files / "Git" / "bin" / bash);
  const std::string setting = path_utf8(machine_.home() / "my-bash");
  const std::string missing = path_utf8(machine_.home() / "gone" / bash);
  // Writes `settings.json` with `CLAUDE_CODE_GIT_BASH_PATH` set to the given path, or an empty
  // object when none is given.
  auto settings_with = [&](const std::optional<std::string>& set) {
    machine_.claude_settings(set ? Json{{"env", {{"CLAUDE_CODE_GIT_BASH_PATH", *set}}}}.dump()
                                 : std::string("{}"));
  };
  struct Case {
    std::optional<std::string> set;
    bool installed;  // Git with its Git Bash under ProgramFiles
    bool on_path;    // git on the search path too
    std::string expected;
  };
  // With Git found but not on `PATH`, the detected bash is offered for writing. An existing set
  // path is ok even without Git. A missing set path offers the detected one when Git exists and
  // the install page when it does not.
  const std::vector<Case> cases = {
      {std::nullopt, true, false,
       row("配置", "Git Bash", "warn", "Git 不在 PATH 上，Claude Code 可能找不到 " + found_bash,
           fix("claude_git_bash", "写入路径", Json{{"path", found_bash}}))},
      {std::nullopt, true, true, row("配置", "Git Bash", "ok", found_bash)},
      {std::nullopt, false, false,
       row("配置", "Git Bash", "err", "没找到 Git Bash，Claude Code 在 Windows 上无法运行命令",
           nullptr, "install")},
      {setting, false, false, row("配置", "Git Bash", "ok", setting)},
      {missing, true, false,
       row("配置", "Git Bash", "err", "设置的路径 " + missing + " 不存在",
           fix("claude_git_bash", "改为检测到的路径", Json{{"path", found_bash}}))},
      {missing, false, false,
       row("配置", "Git Bash", "err", "设置的路径 " + missing + " 不存在，也没找到 Git", nullptr,
           "install")},
  };
  // The setting's file is created once, so a setting that points at it exists in every case that
  // uses it.
  testing::write_file(utf8_path(setting), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set.value_or("<none>") + (c.installed ? " installed" : "") +
                 (c.on_path ? " on path" : ""));
    std::error_code ec;
    // Every case starts with no Git under `ProgramFiles` and no git on the bin folder; the error
    // code swallows the failures when they are already gone.
    fs::remove_all(program_files, ec);
    fs::remove(machine_.bin() / utf8_path(testing::fake_tool_file_name("git")), ec);
    ScopedEnv pf("ProgramFiles", path_utf8(program_files));
    if (c.installed) {
      // An installed Git means a git under `ProgramFiles/Git/cmd` plus the bash file under
      // `Git/bin`, the path the checks detect.
      machine_.add_tool_at(program_files / "Git" / "cmd", "git", {.out = "git"});
      testing::write_file(utf8_path(found_bash), "");
    }
    if (c.on_path) machine_.add_tool("git", {.out = "git"});
    settings_with(c.set);
    EXPECT_EQ(text_of(collect_checks(), "Git Bash"), c.expected);
  }
}

TEST_F(LocalChecksTest, StoredVariablesThatOverrideTheConfiguration) {
  EXPECT_EQ(text_of(collect_checks(), "环境变量"), kEnvOk);
  // The user-level `openai_api_key` is listed despite its lower case. `OPENAI`, `CODEX_HOMEX` and
  // `PATH` are not, while `HTTPS_PROXY` and the system-level `CODEX_HOME` are. User variables come
  // first, then system ones.
  machine_.user_environment(
      "openai_api_key=sk-x\nOPENAI=1\nHTTPS_PROXY=http://127.0.0.1:1\nCODEX_HOMEX=1\n");
  machine_.machine_environment(
      "PATH=/usr/bin\nANTHROPIC_BASE_URL=https://x\nCLAUDE_CODE_USE_VERTEX=1\nCODEX_HOME=/c\n");
  EXPECT_EQ(
      text_of(collect_checks(), "环境变量"),
      row("环境变量", "环境变量", "warn",
          "用户级：openai_api_key、HTTPS_PROXY；系统级：ANTHROPIC_BASE_URL、"
          "CLAUDE_CODE_USE_VERTEX、CODEX_HOME。这些变量可能盖过配置文件，出问题时到「系统属性 → "
          "环境变量」里删除后重启客户端"));
  // With no interfering user variable left, the user part is dropped from the detail.
  machine_.user_environment("PATH=/x\n");
  EXPECT_EQ(
      text_of(collect_checks(), "环境变量"),
      row("环境变量", "环境变量", "warn",
          "系统级：ANTHROPIC_BASE_URL、CLAUDE_CODE_USE_VERTEX、CODEX_HOME。这些变量可能盖过配置"
          "文件，出问题时到「系统属性 → 环境变量」里删除后重启客户端"));
}

TEST_F(LocalChecksTest, AProxyPortThatIsClosed) {
  testing::FakeHttpServer listening;
  listening.start();
  // The Codex proxy points at a closed loopback port and the Claude Code proxy at the fake
  // server's open port, written with localhost and a trailing slash.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  const std::string open = "http://localhost:" + std::to_string(listening.port()) + "/";
  machine_.codex_env("HTTPS_PROXY=" + closed + "\n");
  machine_.claude_settings(R"({"env":{"HTTP_PROXY":")" + open + R"("}})");
  const auto rows = collect_checks();
  EXPECT_EQ(text_of(rows, "Codex 代理"),
            row("网络", "Codex 代理", "err",
                "设置了 " + closed + "，但这个端口没有在监听，客户端会连不上",
                fix("proxy_clear", "清除代理")));
  EXPECT_EQ(text_of(rows, "Claude Code 代理"),
            row("网络", "Claude Code 代理", "ok", "走代理 " + open));
  // The network rows close the list.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 3].title, "本机代理");
  EXPECT_EQ(rows.back().title, "Claude Code 代理");
}

TEST(ProxyRowsTest, DescribeTheReport) {
  ProxyReport report;
  auto texts = [](const ProxyReport& r) { return rows_text(proxy_rows(r)); };
  EXPECT_EQ(texts(report),
            (std::vector<std::string>{
                row("网络", "本机代理", "ok", "没有系统代理；本机没有发现正在运行的代理端口"),
                row("网络", "Codex 代理", "ok", "直连，没有设置代理"),
                row("网络", "Claude Code 代理", "ok", "直连，没有设置代理")}));

  // The system proxy is recorded but off, and Codex has no proxy, so the suggested listening
  // address is offered as a fix. A non-loopback Claude Code proxy is reported as used without a
  // check against the listening list.
  report.system = "http://127.0.0.1:7890";
  report.system_on = false;
  report.listening = {"http://127.0.0.1:7890", "http://127.0.0.1:8080"};
  report.suggested = "http://127.0.0.1:7890";
  report.claude = "http://proxy.corp:3128";
  EXPECT_EQ(texts(report),
            (std::vector<std::string>{
                row("网络", "本机代理", "ok",
                    "系统代理未开启（记录的地址 http://127.0.0.1:7890）；正在监听："
                    "http://127.0.0.1:7890、http://127.0.0.1:8080"),
                row("网络", "Codex 代理", "info",
                    "直连。经常断线或 stream disconnected 时，可以让它走本机代理 "
                    "http://127.0.0.1:7890",
                    fix("codex_proxy", "使用这个代理", Json{{"url", "http://127.0.0.1:7890"}})),
                row("网络", "Claude Code 代理", "ok", "走代理 http://proxy.corp:3128")}));

  report.system_on = true;
  report.codex = "socks5://[::1]:8080";
  report.claude = "http://127.0.0.1:7891";
  const auto on = texts(report);
  EXPECT_EQ(on[0], row("网络", "本机代理", "ok",
                       "系统代理已开启：http://127.0.0.1:7890；正在监听：http://127.0.0.1:7890、"
                       "http://127.0.0.1:8080"));
  EXPECT_EQ(on[1], row("网络", "Codex 代理", "ok", "走代理 socks5://[::1]:8080"));
  EXPECT_EQ(on[2], row("网络", "Claude Code 代理", "err",
                       "设置了 http://127.0.0.1:7891，但这个端口没有在监听，客户端会连不上",
                       fix("proxy_clear", "清除代理")));
}

TEST_F(LocalChecksTest, OtherPartsPlugInTheirRows) {
  // The language rows are replaced by a single row and the writability probe always fails, so the
  // permission row appears for the existing Codex home. No other language rows, no Git Bash row
  // and no sandbox row take part in the order.
  LocalCheckParts parts = default_local_check_parts();
  parts.language_rows = [] {
    return std::vector<CheckItem>{check_item("语言", "Codex 界面语言", CheckLevel::info, "x")};
  };
  parts.codex_home_writable = [](const fs::path&) { return false; };
  fs::create_directories(machine_.codex_home());
  const auto rows = collect_checks(parts);
  std::vector<std::string> titles;
  for (const CheckItem& r : rows) titles.push_back(r.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Codex", "Claude Code", "Git", "Node.js", "Codex 文件夹权限",
                                      "Codex 配置", "Claude Code 配置", "Codex 界面语言",
                                      "环境变量", "本机代理", "Codex 代理", "Claude Code 代理"}));
}

}  // namespace
}  // namespace kovra::doctor
