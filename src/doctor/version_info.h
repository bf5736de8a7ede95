// What the version page shows: the installed Claude Code command line and its version, the
// versions the npm registry tags "stable" and "latest", and Claude Code's two update settings.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "surface/command.h"

namespace kovra::doctor {

struct VersionInfo {
  std::optional<std::string> installed;
  std::optional<std::string> path;
  std::optional<std::string> stable;
  std::optional<std::string> latest;
  bool autoupdate_off = false;
  std::optional<std::string> channel;  // the setting autoUpdatesChannel
};

// {installed, path, stable, latest, autoupdate_off, channel}
Json version_info_to_value(const VersionInfo& info);

struct DistTags {
  std::optional<std::string> stable;
  std::optional<std::string> latest;
};

// The registry's distribution tags of the Claude Code package; both none when the registry
// cannot be asked or answers anything but a JSON success.
DistTags fetch_dist_tags();

// The whole record: the command-line probe on the pool for blocking work while the registry is
// asked. Fails only when the probe's task fails.
Result<VersionInfo> claude_version_info();

// The command `claude_version_info`.
Result<Json> claude_version_info_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::doctor
