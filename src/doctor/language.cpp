/*
 * Builds the four language check rows, stages the desktop-locale step of the language fixes and
 * detects whether the Claude desktop app is running. Each row reads its own source: config.toml,
 * the desktop config files, the Codex agents file or settings.json. A row is dropped when its
 * source cannot be located or parsed; otherwise it is ok or offers the fix that writes exactly
 * what it looks for. Detection prefers a hidden PowerShell query whose output is filtered line by
 * line. It falls back to the platform process list, filtered by name and then by image path.
 */
#include "doctor/language.h"

#include <algorithm>

#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "config/toml_document.h"
#include "doctor/codex_config.h"
#include "doctor/desktop_config.h"
#include "doctor/file_locations.h"
#include "doctor/plan_setters.h"
#include "doctor/powershell_commands.h"
#include "doctor/process_probe.h"
#include "platform/process.h"
#include "platform/system_programs.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

// Only ASCII A–Z change; UTF-8 bytes above 0x7F pass through untouched.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

CheckItem language_row(const char* title, CheckLevel level, std::string detail) {
  return check_item(kGroupLanguage, title, level, std::move(detail));
}

// The file's text; a missing or unreadable file reads as empty.
std::string text_or_empty(const fs::path& path) {
  // Both a read error and the inner empty value of an absent file give empty text.
  auto text = config::read_text_file(path);
  return text && *text ? **text : std::string();
}

// A missing config.toml parses as an empty document, so it shows the "follows the system" row with
// its fix. Only an unresolvable path or unparsable TOML drops the row.
std::optional<CheckItem> codex_ui_row() {
  auto path = codex_config_path();
  if (!path) return std::nullopt;
  auto document = config::parse_toml_config(text_or_empty(*path));
  if (!document) return std::nullopt;
  const char* title = "Codex 界面语言";
  const FixAction fix = fix_action("codex_ui_zh", "改为中文");
  auto locale = toml_string_at(*document, {"desktop", "localeOverride"});
  if (!locale) {
    return with_fix(language_row(title, CheckLevel::info, "跟随系统语言，系统是英文时界面就是英文"),
                    fix);
  }
  if (is_chinese_locale(*locale)) {
    return language_row(title, CheckLevel::ok, fmt("桌面版界面为中文（{}）", *locale));
  }
  return with_fix(language_row(title, CheckLevel::info, fmt("桌面版界面语言 {}", *locale)), fix);
}

std::optional<CheckItem> desktop_ui_row() {
  // With no desktop directories the row is dropped, which is also when apply_claude_ui_zh fails.
  const std::vector<fs::path> paths = claude_desktop_dirs();
  if (paths.empty()) return std::nullopt;
  const std::vector<std::string> locales = desktop_locales(paths);
  // Each config.json is read again here, separately from desktop_locales. A file that cannot be
  // read, or has no string locale, makes the result false.
  const bool all_chinese = std::all_of(paths.begin(), paths.end(), [](const fs::path& path) {
    auto object = config::read_json_file(path);
    if (!object) return false;
    auto locale = json_string_member(*object, "locale");
    return locale && is_chinese_locale(*locale);
  });
  const char* title = "Claude 桌面版界面语言";
  // In API mode this info row replaces both the ok row and the fix, whatever the locales say.
  if (desktop_api_mode()) {
    return language_row(title, CheckLevel::info,
                        "Claude 官方暂未给 API 接入模式提供中文界面，已为你设置中文回复。"
                        "需要中文界面的话，推荐用 Codex 接入 Kovra。");
  }
  if (all_chinese) {
    std::string joined;
    // This joins with 、 and puts no separator before the first locale, e.g. "zh-Hans、zh-CN".
    for (const std::string& locale : locales) joined += (joined.empty() ? "" : "、") + locale;
    return language_row(title, CheckLevel::ok,
                        fmt("已开启中文（{}）。界面还是英文时，完全退出 Claude 再打开，到"
                            "「设置 → 语言」选择中文",
                            joined));
  }
  // When no locale could be read, "en-US" is shown as the current one.
  const std::string current = locales.empty() ? "en-US" : locales.front();
  return with_fix(language_row(title, CheckLevel::info,
                               fmt("当前 {}，改中文前要先完全退出 Claude 桌面版", current)),
                  fix_action("claude_ui_zh", "改为中文"));
}

std::optional<CheckItem> codex_reply_row() {
  auto path = codex_agents_file();
  if (!path) return std::nullopt;
  const std::string text = text_or_empty(*path);
  const char* title = "Codex 回复语言";
  // The check is looser than the fix: besides the zh block that codex_chinese writes, any 中文
  // anywhere in the file counts.
  if (read_text_block(text, "zh") || text.find("中文") != std::string::npos) {
    return language_row(title, CheckLevel::ok,
                        fmt("{} 里已要求用中文回复", config::display_path(*path)));
  }
  return with_fix(language_row(title, CheckLevel::info, "没有设置，Codex 经常用英文回复"),
                  fix_action("codex_chinese", "改为中文回复"));
}

std::optional<CheckItem> claude_reply_row() {
  auto path = claude_settings_path();
  if (!path) return std::nullopt;
  auto settings = config::read_json_file(*path);
  if (!settings) return std::nullopt;
  const char* title = "Claude Code 回复语言";
  auto language = json_string_member(*settings, "language");
  // A value that is only whitespace counts as unset. Any other value is ok, whether or not it is
  // Chinese.
  if (language && !trim_unicode(*language).empty()) {
    return language_row(title, CheckLevel::ok, fmt("language = {}", *language));
  }
  return with_fix(language_row(title, CheckLevel::info, "没有设置，回复语言跟随提问"),
                  fix_action("claude_chinese", "改为中文回复"));
}

}  // namespace

bool is_chinese_locale(std::string_view locale) {
  // Only bytes 0 and 1 are compared, so "zh" alone passes, "z" fails and "ZH-TW" passes.
  return locale.size() >= 2 && ascii_lower(locale.substr(0, 2)) == "zh";
}

std::vector<CheckItem> collect_zh_checks() {
  std::vector<CheckItem> rows;
  // A braced list evaluates its elements left to right, so the sources are read in row order and
  // the absent rows are skipped.
  for (auto row : {codex_ui_row(), desktop_ui_row(), codex_reply_row(), claude_reply_row()}) {
    if (row) rows.push_back(std::move(*row));
  }
  return rows;
}

namespace {

// The marks are written with the Windows separator; other separators compare the same.
bool desktop_app_image(std::string_view image_path) {
  // Lowercasing and turning '/' into '\' let "C:/Users/A/AppData/Local/Programs/Claude/claude.exe"
  // contain the "\programs\claude" mark.
  std::string image = ascii_lower(image_path);
  std::replace(image.begin(), image.end(), '/', '\\');
  for (std::string_view mark : {"windowsapps", "anthropicclaude", "\\programs\\claude"}) {
    if (image.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool desktop_app_running(const std::vector<platform::ProcessInfo>& processes) {
  for (const platform::ProcessInfo& process : processes) {
    // The process name is lowercased before it is compared. The image path then separates the
    // desktop app from a command-line claude with the same name.
    if (ascii_lower(process.name) != platform::claude_executable_name()) continue;
    if (desktop_app_image(process.image_path)) return true;
  }
  return false;
}

bool desktop_app_in_output(std::string_view output) {
  // Each line is tested on its own. A last line without a newline is still checked, and a trailing
  // newline ends the loop with nothing left.
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    if (desktop_app_image(output.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return false;
}

bool desktop_app_is_running() {
  if (auto powershell = platform::system_program("powershell.exe")) {
    const platform::RunOutcome outcome = platform::run_hidden(
        config::display_path(*powershell), claude_process_query_args(), kProbeLimit);
    // A timeout or any other abnormal end counts as not running. The process list is consulted
    // only when powershell.exe is not found, not when the query fails.
    return outcome.end == platform::RunEnd::exited &&
           desktop_app_in_output(platform::console_output_text(outcome.out));
  }
  auto processes = platform::list_processes();
  return processes && desktop_app_running(*processes);
}

Result<void> apply_claude_ui_zh(EditPlan& plan, const RunningCheck& running) {
  const std::vector<fs::path> paths = claude_desktop_dirs();
  // Directories are checked first, so with no desktop app the running check is never made.
  if (paths.empty()) return fail("没有检测到 Claude 桌面版");
  if (!config::test_mode() && running()) {
    return fail("Claude 桌面版正在运行，请先从托盘完全退出再试（否则它退出时会把设置改回去）");
  }
  for (const fs::path& path : paths) {
    // Each directory's config.json gets "zh-Hans". If one fails, the error returns with the
    // earlier paths already staged in the plan.
    TRY(set_json_value(plan, path, {"locale"}, Json("zh-Hans")));
  }
  return {};
}

}  // namespace kovra::doctor
