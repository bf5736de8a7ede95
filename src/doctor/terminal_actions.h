// The install assistant's actions: a package-manager install of Claude Code, Git or Node.js, or
// the official Claude Code install script with a chosen version, each run in a new console
// window that stays open. The program does not wait for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "doctor/console_commands.h"
#include "platform/detached.h"
#include "surface/command.h"

namespace kovra::doctor {

inline constexpr const char* kVersionFormatMessage = "版本号格式应为 2.1.311 这样的三段数字";

// The version to install: trimmed; "stable", "latest" or three dot-separated parts of 1 to 6
// ASCII digits. Absent counts as empty, which is refused.
Result<std::string> install_version(const std::optional<std::string>& version);

// The command an action runs in a console of `shell`. An action that is not known fails with
// "未知的操作"; one that `shell`'s system does not offer (the winget installs outside Windows)
// with a message saying so.
Result<ConsoleCommand> terminal_command(std::string_view action,
                                        const std::optional<std::string>& version,
                                        platform::ConsoleShell shell);

// Opens the console for the action on this system: "已在新窗口运行：{}。完成后回到这里重新检测".
Result<std::string> run_terminal(std::string_view action,
                                 const std::optional<std::string>& version);

// The command `run_terminal`.
Result<Json> run_terminal_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::doctor
