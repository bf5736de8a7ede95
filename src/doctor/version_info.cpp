/*
 * Gathers what the version page shows about the installed `claude` command and the registry's
 * tags, and turns it into the JSON the page receives. claude_version_info starts the command-line
 * probe as a blocking task, asks the registry for its dist-tags on the calling thread meanwhile,
 * then joins the probe and adds the auto-update setting and the channel from the settings file.
 * Each part that cannot be found stays empty, and becomes null in the JSON, rather than failing.
 * Only an exception from the probe task makes the whole call fail.
 */
#include "doctor/version_info.h"

#include <exception>
#include <utility>

#include "base/runtime.h"
#include "base/text.h"
#include "config/files.h"
#include "config/text_helpers.h"
#include "doctor/file_locations.h"
#include "doctor/tool_detection.h"
#include "net/endpoints.h"
#include "net/http_client.h"
#include "net/system_proxy.h"

namespace kovra::doctor {

namespace {

// Upper bound on the registry request alone; the probe runs beside it, so this does not bound the
// probe.
constexpr std::chrono::milliseconds kRegistryLimit{8000};

Json optional_text(const std::optional<std::string>& text) {
  // A missing value becomes JSON null, so the page always receives every key, set or not.
  return text ? Json(*text) : Json(nullptr);
}

struct InstalledCli {
  std::optional<std::string> version;
  std::optional<std::string> path;
};

InstalledCli probe_installed_cli() {
  auto found = find_tool("claude");
  // No `claude` found: both the version and the path stay empty.
  if (!found) return {};
  return {cli_version(found), config::display_path(*found)};
}

}  // namespace

Json version_info_to_value(const VersionInfo& info) {
  Json value = Json::object();
  value["installed"] = optional_text(info.installed);
  value["path"] = optional_text(info.path);
  value["stable"] = optional_text(info.stable);
  value["latest"] = optional_text(info.latest);
  value["autoupdate_off"] = info.autoupdate_off;
  value["channel"] = optional_text(info.channel);
  return value;
}

DistTags fetch_dist_tags() {
  net::HttpRequest request;
  request.url = net::endpoints().npm + "/-/package/@anthropic-ai/claude-code/dist-tags";
  request.timeout = kRegistryLimit;
  request.max_body = net::kSmallReplyMaxBody;
  net::use_system_proxy(request);
  auto response = net::send(request);
  // A failed send and any status outside 200 to 299 both give empty tags, so an unreachable
  // registry never fails the command.
  if (!response || response->status < 200 || response->status > 299) return {};
  auto tags = parse_json(response->body);
  if (!tags) return {};
  return {json_string_member(*tags, "stable"), json_string_member(*tags, "latest")};
}

Result<VersionInfo> claude_version_info() {
  // Started before the registry request so the two waits overlap; get() below rethrows whatever
  // the probe threw.
  auto probe = spawn_blocking(probe_installed_cli);
  const DistTags tags = fetch_dist_tags();
  InstalledCli cli;
  try {
    cli = probe.get();
  } catch (const std::exception& e) {
    // The failure message carries the exception's own text.
    return fail(fmt("读取 Claude Code 版本的任务异常结束：{}", e.what()));
  }

  VersionInfo info;
  info.installed = std::move(cli.version);
  info.path = std::move(cli.path);
  info.stable = tags.stable;
  info.latest = tags.latest;
  const auto disabled = config::claude_settings_env("DISABLE_AUTOUPDATER");
  // Only "1" or a case-insensitive "true" count as off: "TRUE" gives true, while "yes", "0" or an
  // unset variable give false.
  info.autoupdate_off =
      disabled && (*disabled == "1" || equal_ignoring_ascii_case(*disabled, "true"));
  // A missing settings path or an unreadable file just leaves the channel empty.
  if (auto path = claude_settings_path()) {
    if (auto settings = config::read_json_file(*path)) {
      info.channel = json_string_member(*settings, "autoUpdatesChannel");
    }
  }
  return info;
}

Result<Json> claude_version_info_command(const Json&, const surface::CommandContext&) {
  return version_info_to_value(TRY(claude_version_info()));
}

}  // namespace kovra::doctor
