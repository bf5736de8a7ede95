/*
 * Builds and launches the install assistant's console commands. terminal_command maps an action
 * either to a winget install from the fixed table, which only the PowerShell console accepts, or
 * to the install script at net::endpoints().claude_site with a version checked by install_version.
 * run_terminal asks the platform which console shell it has, builds the command and opens it, and
 * reports back the command's display text. run_terminal_command takes action and version from the
 * JSON arguments.
 */
#include "doctor/terminal_actions.h"

#include "base/text.h"
#include "net/endpoints.h"

namespace kovra::doctor {

namespace {

using platform::ConsoleShell;

struct WingetInstall {
  std::string_view action;
  const char* package;
};

constexpr WingetInstall kWingetInstalls[] = {
    {"install_claude", "Anthropic.ClaudeCode"},
    {"install_git", "Git.Git"},
    {"install_node", "OpenJS.NodeJS.LTS"},
};

// A part needs 1 to 6 ASCII digits; the empty-part rule also refuses leading, trailing or doubled
// dots.
bool digits_part(std::string_view part) {
  if (part.empty() || part.size() > 6) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool three_part_version(std::string_view text) {
  int parts = 0;
  while (true) {
    const auto dot = text.find('.');
    if (!digits_part(text.substr(0, dot))) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 3;
}

// The same text serves as the displayed command and as the argument handed to powershell_run_args.
ConsoleCommand powershell_command(std::string text) {
  return ConsoleCommand{text, powershell_run_args(text)};
}

}  // namespace

Result<std::string> install_version(const std::optional<std::string>& version) {
  std::string trimmed = trim_unicode(version.value_or(""));
  // Only digits and dots or the two fixed words get through, which is what lets the version be
  // placed into command text unquoted.
  if (trimmed == "stable" || trimmed == "latest" || three_part_version(trimmed)) return trimmed;
  return fail(kVersionFormatMessage);
}

Result<ConsoleCommand> terminal_command(std::string_view action,
                                        const std::optional<std::string>& version,
                                        ConsoleShell shell) {
  for (const WingetInstall& install : kWingetInstalls) {
    if (action != install.action) continue;
    // A winget action is refused on any non-PowerShell console before the version is looked at.
    if (shell != ConsoleShell::powershell) {
      return fail("winget 只在 Windows 上提供，请用本系统的软件包管理器安装");
    }
    return powershell_command(fmt("winget install --id {} -e {}", install.package,
                                  "--accept-source-agreements --accept-package-agreements"));
  }
  if (action != "claude_install_version") return fail("未知的操作");

  const std::string chosen = TRY(install_version(version));
  const std::string& site = net::endpoints().claude_site;
  if (shell == ConsoleShell::powershell) {
    // The version has been checked to be digits and dots or one of two words.
    return powershell_command(
        fmt("& ([scriptblock]::Create((irm {}/install.ps1))) {}", site, chosen));
  }
  // The address and the version reach bash as arguments of their own; the text only shows them.
  constexpr std::string_view kInstall = "curl -fsSL --proto '=https' {} | bash -s -- {}";
  const std::string script_url = site + "/install.sh";
  // Example: with version 2.1.311 the shown text reads "curl -fsSL --proto '=https'
  // SITE/install.sh | bash -s -- 2.1.311", while the executed text holds "$1" and "$2" in those
  // places.
  return ConsoleCommand{fmt(kInstall, script_url, chosen),
                        bash_run_args(fmt(kInstall, "\"$1\"", "\"$2\""), {script_url, chosen})};
}

Result<std::string> run_terminal(std::string_view action,
                                 const std::optional<std::string>& version) {
  const ConsoleShell shell = platform::console_shell();
  const ConsoleCommand command = TRY(terminal_command(action, version, shell));
  // The console is opened and left running; only a failure to open it is reported, never the
  // installer's own outcome.
  if (auto opened = platform::open_console(command.args); !opened) {
    return fail(
        fmt(shell == ConsoleShell::powershell ? "无法打开 PowerShell：{}" : "无法打开终端：{}",
            opened.error()));
  }
  return fmt("已在新窗口运行：{}。完成后回到这里重新检测", command.text);
}

Result<Json> run_terminal_command(const Json& args, const surface::CommandContext&) {
  const Json& version = args.at("version");
  // A version that is not a string, such as null, is passed as absent; winget actions ignore it,
  // and the script action then fails in install_version.
  return Json(TRY(run_terminal(
      args.at("action").get<std::string>(),
      version.is_string() ? std::optional(version.get<std::string>()) : std::nullopt)));
}

}  // namespace kovra::doctor
