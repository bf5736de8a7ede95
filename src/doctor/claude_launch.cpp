/*
 * Finds the current user's Claude programs and starts one of them. list_claude_installs gathers
 * Store packages, classic desktop installs and the command line into LaunchEntry values, and
 * find_claude_command sends these to the front end. launch_claude gets back only a path, takes a
 * fresh listing and starts the entry with exactly that path, so a path missing from the listing is
 * never started. start_entry picks the way to start: Explorer for a Store package, a new console
 * for the command line, and a direct start for a desktop executable.
 */
#include "doctor/claude_launch.h"

#include <exception>

#include "base/path_text.h"
#include "base/runtime.h"
#include "base/text.h"
#include "config/desktop_import.h"
#include "config/files.h"
#include "config/paths.h"
#include "doctor/console_commands.h"
#include "doctor/tool_detection.h"
#include "platform/detached.h"
#include "platform/system_programs.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoreLabel = "Claude 桌面版（应用商店版）";
constexpr const char* kDesktopLabel = "Claude 桌面版";
constexpr const char* kCliLabel = "Claude Code 命令行";

Result<void> start_entry(const LaunchEntry& entry) {
  if (entry.family) {
    // Store apps are started by name through Explorer.
    auto explorer = platform::system_program("explorer.exe");
    // Without explorer.exe among the system programs, no Store entry can be started.
    if (!explorer) return fail("本系统不能启动应用商店版的应用");
    return platform::start_program(config::display_path(*explorer), {entry.path});
  }
  if (entry.kind == "cli") {
    // The console shell decides how the command line is passed. Under bash the path goes in as the
    // argument $1 and the script quotes it, so spaces in the path keep it one word.
    if (platform::console_shell() == platform::ConsoleShell::powershell) {
      return platform::open_console(powershell_call_args(entry.path));
    }
    return platform::open_console(bash_run_args("\"$1\"", {entry.path}));
  }
  return platform::start_program(entry.path);
}

}  // namespace

Json launch_entry_to_value(const LaunchEntry& entry) {
  Json value = Json::object();
  value["kind"] = entry.kind;
  value["label"] = entry.label;
  value["path"] = entry.path;
  value["family"] = entry.family ? Json(*entry.family) : Json(nullptr);
  return value;
}

std::vector<LaunchEntry> store_package_entries(const fs::path& local_appdata) {
  std::vector<LaunchEntry> entries;
  for (const fs::path& package : config::desktop_package_folders(local_appdata)) {
    const std::string name = utf8_lossy(path_utf8(package.filename()));
    // A package folder named N gives the path "shell:AppsFolder\N!Claude", with N also kept as
    // family.
    entries.push_back({"desktop", kStoreLabel, fmt("shell:AppsFolder\\{}!Claude", name), name});
  }
  return entries;
}

std::vector<LaunchEntry> list_claude_installs() {
  std::vector<LaunchEntry> entries;
  // A relative folder would name places below whatever the working directory is; nothing is
  // started from there.
  auto local = config::env_nonempty("LOCALAPPDATA");
  // With LOCALAPPDATA unset, empty or relative, the desktop entries are skipped, but the command
  // line is still looked for.
  if (local && utf8_path(*local).is_absolute()) {
    const fs::path folder = utf8_path(*local);
    entries = store_package_entries(folder);
    for (const fs::path& classic : {folder / "AnthropicClaude" / "claude.exe",
                                    folder / "Programs" / "Claude" / "Claude.exe"}) {
      if (config::is_plain_file(classic)) {
        entries.push_back({"desktop", kDesktopLabel, path_utf8(classic), std::nullopt});
      }
    }
  }
  if (auto cli = find_tool("claude")) {
    entries.push_back({"cli", kCliLabel, path_utf8(*cli), std::nullopt});
  }
  return entries;
}

Result<std::string> launch_claude(const std::string& path) {
  // Each launch lists again, so an install removed since find_claude was called is refused.
  for (const LaunchEntry& entry : list_claude_installs()) {
    if (entry.path != path) continue;
    auto started = start_entry(entry);
    if (!started) return fail(fmt("启动失败：{}", started.error()));
    return fmt("已启动 {}", entry.label);
  }
  return fail("这个启动项已经不存在，请重新查找");
}

Result<Json> find_claude_command(const Json&, const surface::CommandContext&) {
  // The listing runs on a blocking task, and an exception it throws comes out of get() and becomes
  // the command's error.
  auto listing = spawn_blocking(list_claude_installs);
  try {
    Json list = Json::array();
    for (const LaunchEntry& entry : listing.get()) list.push_back(launch_entry_to_value(entry));
    return list;
  } catch (const std::exception& e) {
    return fail(fmt("查找 Claude 的任务异常结束：{}", e.what()));
  }
}

Result<Json> launch_claude_command(const Json& args, const surface::CommandContext&) {
  // A refused or failed launch becomes the command's error; success returns the message as a JSON
  // string.
  return Json(TRY(launch_claude(args.at("path").get<std::string>())));
}

}  // namespace kovra::doctor
