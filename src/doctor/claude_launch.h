// The Claude programs installed for the current user (the Store edition and the classic installs
// of the desktop app, and the Claude Code command line), and starting the one the user picks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "surface/command.h"

namespace kovra::doctor {

struct LaunchEntry {
  std::string kind;   // "desktop" or "cli"
  std::string label;  // the display name
  std::string path;   // a file path, or for a Store package "shell:AppsFolder\NAME!Claude"
  std::optional<std::string> family;  // the Store package folder's name
};

// {kind, label, path, family}
Json launch_entry_to_value(const LaunchEntry& entry);

// The Store packages of the desktop app in the `Packages` folder of the local application-data
// folder, in listing order; a folder that cannot be listed gives none.
std::vector<LaunchEntry> store_package_entries(const std::filesystem::path& local_appdata);

// Store packages, then the classic installs, then the command line. Never fails.
std::vector<LaunchEntry> list_claude_installs();

// Starts the entry of a fresh listing whose path is exactly `path`, without waiting for it:
// "已启动 {label}". Any path the listing does not hold is refused.
Result<std::string> launch_claude(const std::string& path);

// The commands `find_claude` and `launch_claude`.
Result<Json> find_claude_command(const Json& args, const surface::CommandContext& context);
Result<Json> launch_claude_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::doctor
