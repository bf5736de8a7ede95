#include "doctor/language.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "doctor/desktop_config.h"
#include "doctor/fix_registry.h"
#include "platform/detached.h"
#include "support/check_rows.h"
#include "support/monitor_fakes.h"
#include "support/test_support.h"
#ifdef _WIN32
#include "windows/standins.h"
#endif

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TestHome;
using testing::write_file;

// Expected text for a row of the language group; leaving `fix` null gives a row without a fix.
std::string row(const std::string& title, const char* level, const std::string& detail,
                const Json& fix = nullptr) {
  return testing::row_json("语言", title, level, detail, fix);
}

// Returns the text of the first row with that title, or the "<no row>" marker the tests compare
// against to show that a row is absent.
std::string row_titled(const std::vector<CheckItem>& rows, const std::string& title) {
  for (const CheckItem& item : rows) {
    if (item.title == title) return testing::row_text(item);
  }
  return "<no row>";
}

class LanguageTest : public ::testing::Test {
 protected:
  // These two are the fixed desktop folders; `desktop_candidate_dirs` must list them first, in
  // this order.
  fs::path roaming_claude() const { return home_ / "AppData/Roaming/Claude"; }
  fs::path local_claude() const { return home_ / "AppData/Local/Claude-3p"; }
  TestHome home_;
};

// Only the first two letters are compared, ignoring case, so "ZH-Hans" and "Zh_TW" pass. Inputs
// shorter than two letters fail, and so do inputs whose first two letters differ, such as " zh"
// with its leading space.
TEST(ChineseLocaleTest, OnlyTheFirstTwoLettersCount) {
  for (const char* yes : {"zh", "zh-CN", "ZH-Hans", "Zh_TW"}) EXPECT_TRUE(is_chinese_locale(yes));
  for (const char* no : {"", "z", "cn-zh", "en-US", " zh"}) EXPECT_FALSE(is_chinese_locale(no));
}

TEST_F(LanguageTest, CodexInterfaceRow) {
  const Json fix = testing::fix_json("codex_ui_zh", "改为中文");
  const std::string follow =
      row("Codex 界面语言", "info", "跟随系统语言，系统是英文时界面就是英文", fix);
  // Each case pairs the file content with the expected row; nullopt means no file. The
  // BOM-prefixed `[desktop]` table and the inline table both reach `localeOverride`. A non-string
  // value falls back to the follow-system row, and a file that fails to parse drops the row
  // entirely.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, follow},
      {"\xEF\xBB\xBF[desktop]\nlocaleOverride = 'ZH-TW'\n",
       row("Codex 界面语言", "ok", "桌面版界面为中文（ZH-TW）")},
      {"desktop = { localeOverride = \"en-GB\" }\n",
       row("Codex 界面语言", "info", "桌面版界面语言 en-GB", fix)},
      {"[desktop]\nlocaleOverride = 1\n", follow},
      {"[desktop\n", "<no row>"},
  };
  for (const auto& [toml, expected] : cases) {
    SCOPED_TRACE(toml.value_or("<missing>"));
    // The file is removed first so that a nullopt case does not see the file left by the case
    // before it.
    fs::remove(home_ / ".codex/config.toml");
    if (toml) write_file(home_ / ".codex/config.toml", *toml);
    EXPECT_EQ(row_titled(collect_zh_checks(), "Codex 界面语言"), expected);
  }
}

TEST_F(LanguageTest, DesktopInterfaceRow) {
  const Json fix = testing::fix_json("claude_ui_zh", "改为中文");
  const char* title = "Claude 桌面版界面语言";
  // With no desktop `config.json` in any folder, there is no row at all.
  EXPECT_EQ(row_titled(collect_zh_checks(), title), "<no row>");

  // One folder is Chinese and one is not, so the row stays at info with the fix; its detail names
  // zh-CN, the roaming folder's locale.
  write_file(roaming_claude() / "config.json", R"({"locale": "zh-CN"})");
  write_file(local_claude() / "config.json", R"({"locale": "fr-FR"})");
  EXPECT_EQ(row_titled(collect_zh_checks(), title),
            row(title, "info", "当前 zh-CN，改中文前要先完全退出 Claude 桌面版", fix));

  // Once every folder's locale is Chinese, the row turns ok and lists the locales in folder order.
  write_file(local_claude() / "config.json", R"({"locale": "zh-TW"})");
  EXPECT_EQ(row_titled(collect_zh_checks(), title),
            row(title, "ok",
                "已开启中文（zh-CN、zh-TW）。界面还是英文时，完全退出 Claude 再打开，到「设置 → "
                "语言」选择中文"));

  write_file(local_claude() / "claude_desktop_config.json", R"({"deploymentMode": "3p"})");
  const std::string api_row =
      row(title, "info",
          "Claude 官方暂未给 API 接入模式提供中文界面，已为你设置中文回复。需要中文界面的话，"
          "推荐用 Codex 接入 Kovra。");
  EXPECT_EQ(row_titled(collect_zh_checks(), title), api_row);
  write_file(local_claude() / "config.json", R"({"locale": "en-US"})");
  EXPECT_EQ(row_titled(collect_zh_checks(), title), api_row);

  // With the local folder gone and no locale key in the roaming file, the detail reports en-US.
  fs::remove_all(local_claude());
  write_file(roaming_claude() / "config.json", R"({"theme": "dark"})");
  EXPECT_EQ(row_titled(collect_zh_checks(), title),
            row(title, "info", "当前 en-US，改中文前要先完全退出 Claude 桌面版", fix));
}

TEST_F(LanguageTest, DesktopFoldersComeFromTheAppDataFolders) {
  // Three package folders, of which `Claudette_1` does not appear among the candidates below.
  const fs::path packages = home_ / "AppData/Local/Packages";
  fs::create_directories(packages / "Claude_pzs8sxrjxfjjc");
  fs::create_directories(packages / "Claudette_1");
  fs::create_directories(packages / "AnthropicPBC.Claude_x");
  // The fixed two first, then two per Store package in the listing's order.
  const auto candidates = desktop_candidate_dirs();
  ASSERT_EQ(candidates.size(), 6u);
  EXPECT_EQ(candidates[0], roaming_claude());
  EXPECT_EQ(candidates[1], local_claude());
  // The directory listing's order is not fixed, so the package names are sorted before they are
  // compared.
  std::vector<fs::path> packaged;
  for (std::size_t i = 2; i < 6; i += 2) {
    // Three parent steps up from `.../LocalCache/Roaming/Claude` reach the package folder itself.
    const fs::path entry = candidates[i].parent_path().parent_path().parent_path();
    EXPECT_EQ(candidates[i], entry / "LocalCache/Roaming/Claude");
    EXPECT_EQ(candidates[i + 1], entry / "LocalCache/Local/Claude-3p");
    packaged.push_back(entry.filename());
  }
  std::sort(packaged.begin(), packaged.end());
  EXPECT_EQ(packaged, (std::vector<fs::path>{"AnthropicPBC.Claude_x", "Claude_pzs8sxrjxfjjc"}));

  // Only existing folders holding one of the two files count, each as its config.json.
  fs::create_directories(roaming_claude());
  const fs::path store = packages / "Claude_pzs8sxrjxfjjc/LocalCache/Local/Claude-3p";
  write_file(store / "claude_desktop_config.json", "{}");
  // The roaming folder exists but holds neither file, so it is dropped. The store folder counts
  // through its `claude_desktop_config.json` and is reported as its `config.json`, even though
  // that file does not exist.
  EXPECT_EQ(claude_desktop_dirs(), std::vector<fs::path>{store / "config.json"});
  // Missing files give no locales rather than an error.
  EXPECT_EQ(desktop_locales({store / "config.json", home_ / "nothing.json"}),
            std::vector<std::string>{});
}

TEST_F(LanguageTest, ReplyLanguageRows) {
  const Json codex_fix = testing::fix_json("codex_chinese", "改为中文回复");
  const Json claude_fix = testing::fix_json("claude_chinese", "改为中文回复");
  const fs::path agents = home_ / ".codex" / "AGENTS.md";
  auto rows = collect_zh_checks();
  EXPECT_EQ(row_titled(rows, "Codex 回复语言"),
            row("Codex 回复语言", "info", "没有设置，Codex 经常用英文回复", codex_fix));
  EXPECT_EQ(row_titled(rows, "Claude Code 回复语言"),
            row("Claude Code 回复语言", "info", "没有设置，回复语言跟随提问", claude_fix));

  // Any Chinese text in `AGENTS.md` counts as asking for Chinese, while a `language` value of only
  // whitespace counts as unset.
  write_file(agents, "请用中文。\n");
  write_file(home_ / ".claude/settings.json", R"({"language": " \t"})");
  rows = collect_zh_checks();
  EXPECT_EQ(row_titled(rows, "Codex 回复语言"),
            row("Codex 回复语言", "ok", path_utf8(agents) + " 里已要求用中文回复"));
  EXPECT_EQ(row_titled(rows, "Claude Code 回复语言"),
            row("Claude Code 回复语言", "info", "没有设置，回复语言跟随提问", claude_fix));

  const fs::path override_file = home_ / ".codex" / "AGENTS.override.md";
  // `AGENTS.override.md` holding an empty kovra:zh marker pair wins over `AGENTS.md`, and any
  // non-blank `language`, even a non-Chinese one, makes the Claude Code row ok.
  write_file(override_file, "x\n<!-- kovra:zh --><!-- /kovra:zh -->\n");
  write_file(home_ / ".claude/settings.json", R"({"language": "日本語"})");
  rows = collect_zh_checks();
  EXPECT_EQ(row_titled(rows, "Codex 回复语言"),
            row("Codex 回复语言", "ok", path_utf8(override_file) + " 里已要求用中文回复"));
  EXPECT_EQ(row_titled(rows, "Claude Code 回复语言"),
            row("Claude Code 回复语言", "ok", "language = 日本語"));

  // A `settings.json` whose top level is an array, not an object, removes the row.
  write_file(home_ / ".claude/settings.json", "[]");
  EXPECT_EQ(row_titled(collect_zh_checks(), "Claude Code 回复语言"), "<no row>");
}

// One `config.json` makes the desktop row appear, so all four rows are present and their order can
// be checked.
TEST_F(LanguageTest, TheRowsComeInTheirOrder) {
  write_file(roaming_claude() / "config.json", "{}");
  std::vector<std::string> titles;
  for (const CheckItem& item : collect_zh_checks()) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Codex 界面语言", "Claude 桌面版界面语言",
                                              "Codex 回复语言", "Claude Code 回复语言"}));
}

// A process as this system's process list names it: the program's file name, which on Windows
// ends with ".exe".
platform::ProcessInfo process(const char* name, const char* image) {
  std::string listed = name;
  // The ".exe" is added only where the platform's executable name carries it, so the listed name
  // matches the process list's form on each system.
  if (ends_with(platform::claude_executable_name(), ".exe")) listed += ".exe";
  return {1, listed, image, 0};
}

// The image path decides the outcome: the two Windows install paths and the Linux Programs path
// count, while a `claude.exe` under npm's `node_modules` does not. A process named node does not
// count either, even in `WindowsApps`.
TEST(DesktopAppRunningTest, OnlyTheDesktopAppCounts) {
  const std::pair<platform::ProcessInfo, bool> cases[] = {
      {process("claude", "C:\\Program Files\\WindowsApps\\Claude_1.0\\app\\claude.exe"), true},
      {process("Claude", "C:\\Users\\kim\\AppData\\Local\\AnthropicClaude\\app-1\\claude.exe"),
       true},
      {process("claude", "/home/kim/.local/share/Programs/Claude/claude"), true},
      {process("claude", "C:\\Users\\kim\\AppData\\Roaming\\npm\\node_modules\\claude.exe"), false},
      {process("node", "C:\\Program Files\\WindowsApps\\node.exe"), false},
  };
  for (const auto& [info, running] : cases) {
    EXPECT_EQ(desktop_app_running({info}), running) << info.image_path;
  }
}

TEST_F(LanguageTest, TheDesktopStepRefusesWhileTheAppRuns) {
  write_file(roaming_claude() / "config.json", R"({"locale": "en-US"})");
  // The two checks differ only in the image path: the first lies in the desktop install folder,
  // the second in npm's folder.
  const RunningCheck desktop = [] {
    return desktop_app_running(
        {process("claude", "C:\\Users\\kim\\AppData\\Local\\AnthropicClaude\\claude.exe")});
  };
  const RunningCheck command_line = [] {
    return desktop_app_running(
        {process("claude", "C:\\Users\\kim\\AppData\\Roaming\\npm\\claude.exe")});
  };
  {
    // Outside test mode, with the same folders found through the Windows variables.
    ScopedEnv no_test_mode("KOVRA_HOME", std::nullopt);
    // Each `ScopedEnv` puts the variable back when the block ends, so the steps after the block
    // run in test mode again.
    ScopedEnv local("LOCALAPPDATA", (home_ / "AppData/Local").string());
    ScopedEnv roaming("APPDATA", (home_ / "AppData/Roaming").string());
    EditPlan plan;
    // The refusal leaves the plan empty, which is why the same plan can be reused on the next line
    // and then holds exactly one file.
    EXPECT_EQ(apply_claude_ui_zh(plan, desktop).error(),
              "Claude 桌面版正在运行，请先从托盘完全退出再试（否则它退出时会把设置改回去）");
    EXPECT_TRUE(plan.files.empty());
    ASSERT_TRUE(apply_claude_ui_zh(plan, command_line));
    EXPECT_EQ(plan.files.size(), 1u);
  }
  EditPlan plan;
  ASSERT_TRUE(apply_claude_ui_zh(plan, desktop));  // test mode does not ask
  ASSERT_EQ(plan.files.size(), 1u);
  // The `en-US` file is rewritten with "zh-Hans", indented by two spaces and ending in a newline.
  EXPECT_EQ(plan.files[0].after, "{\n  \"locale\": \"zh-Hans\"\n}\n");
}

// The output is scanned line by line with CRLF or LF endings, and case does not matter ("PROGRAM
// FILES\WINDOWSAPPS" matches). Only the second line of the third case matches; "ProgramsClaude",
// which lacks the backslash, does not.
TEST(DesktopAppRunningTest, AnyLineOfPowerShellsAnswerCanBeTheDesktopApp) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"C:\\Users\\kim\\AppData\\Roaming\\npm\\node_modules\\claude.exe\r\n", false},
      {"C:\\Users\\kim\\AppData\\Roaming\\npm\\claude.exe\r\n"
       "C:\\PROGRAM FILES\\WINDOWSAPPS\\Claude_1.0\\app\\claude.exe\r\n",
       true},
      {"C:\\Users\\kim\\AppData\\Local\\Programs\\Claude\\claude.exe", true},
      {"C:\\Users\\kim\\AppData\\Local\\AnthropicClaude\\app-1\\claude.exe\n", true},
      {"C:\\Users\\kim\\Programs\\Claudette\\x.exe", true},  // the mark is a plain substring
      {"C:\\Users\\kim\\ProgramsClaude\\claude.exe", false},
  };
  for (const auto& [output, running] : cases) {
    EXPECT_EQ(desktop_app_in_output(output), running) << output;
  }
}

#ifdef _WIN32
// Windows asks PowerShell's Get-Process which claude programs run; its recording stand-in
// answers as Get-Process does while the desktop app runs from `folder`.
class RunningDesktopApp {
 public:
  explicit RunningDesktopApp(const fs::path& folder) {
    standins_.add(L"powershell.exe");
    testing::set_variable(L"KOVRA_STANDIN_STDOUT", (folder / L"claude.exe").native() + L"\r\n");
  }
  ~RunningDesktopApp() { testing::unset_variable(L"KOVRA_STANDIN_STDOUT"); }

 private:
  testing::StandIns standins_;
};
#else
// A copy of `sleep` running from the desktop app's install folder, ended at the end.
class RunningDesktopApp {
 public:
  // Copies `/bin/sleep` under the name claude so that its image path lies in the install folder,
  // and spawns it for 60 seconds, outlasting the test. It then waits up to five seconds for the
  // process list to show it, so that later checks do not race the start.
  explicit RunningDesktopApp(const fs::path& folder) : program_(folder / "claude") {
    fs::create_directories(folder);
    fs::copy_file("/bin/sleep", program_);
    fs::permissions(program_, fs::perms::owner_all);
    EXPECT_TRUE(platform::spawn_detached({program_.string(), "60"}));
    EXPECT_TRUE(testing::eventually([&] { return find().has_value(); }, std::chrono::seconds(5)));
  }
  ~RunningDesktopApp() {
    // The process is ended only if it is still listed.
    if (auto process = find()) platform::terminate_process(*process);
  }

 private:
  // Matches the exact image path, so other `sleep` processes are ignored; a failed listing counts
  // as empty.
  std::optional<platform::ProcessInfo> find() const {
    for (const platform::ProcessInfo& process :
         platform::list_processes().value_or(std::vector<platform::ProcessInfo>{})) {
      if (process.image_path == program_.string()) return process;
    }
    return std::nullopt;
  }
  fs::path program_;
};
#endif

TEST_F(LanguageTest, ZhAllSkipsTheDesktopWhileItRuns) {
  ScopedEnv no_test_mode("KOVRA_HOME", std::nullopt);
  ScopedEnv local("LOCALAPPDATA", (home_ / "AppData/Local").string());
  ScopedEnv roaming("APPDATA", (home_ / "AppData/Roaming").string());
  write_file(roaming_claude() / "config.json", R"({"locale": "en-US"})");
  RunningDesktopApp app(home_ / "AppData/Local/AnthropicClaude/app-1.0");

  const char* running =
      "Claude 桌面版正在运行，请先从托盘完全退出再试（否则它退出时会把设置改回去）";
  // The single desktop fix fails, but `zh_all` carries on, names the skipped step and its reason
  // in its summary, and writes the other files while the desktop `config.json` stays as it was.
  EXPECT_EQ(run_fix("claude_ui_zh", {}).error(), running);
  EXPECT_EQ(run_fix("zh_all", {}).value(),
            std::string("一键中文（Codex 界面和回复、Claude Code 回复；Claude 桌面版跳过：") +
                running + "）：已完成");
  EXPECT_EQ(read_file(roaming_claude() / "config.json"), R"({"locale": "en-US"})");
  EXPECT_EQ(read_file(home_ / ".codex/config.toml"), "[desktop]\nlocaleOverride = \"zh-CN\"\n");
  EXPECT_EQ(read_file(home_ / ".claude/settings.json"),
            "{\n  \"language\": \"Simplified Chinese\"\n}\n");
}

}  // namespace
}  // namespace kovra::doctor
