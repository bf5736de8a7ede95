/*
 * Switches each installation of the desktop app to gateway mode and points it at the relay.
 * desktop_targets lists the standard installation, then one per Store package, each as four file
 * paths. prepare_desktop_files reads one target's four JSON files and builds their new content in
 * memory: it names and applies the program's entry in the library index, fills in the gateway
 * entry, and sets both configs to "3p". import_claude_desktop prepares every target before it
 * writes anything, so one unreadable or malformed file anywhere stops the import with nothing
 * written.
 */
#include "config/desktop_import.h"

#include <algorithm>
#include <system_error>

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "config/text_helpers.h"

namespace kovra::config {

namespace fs = std::filesystem;

namespace {

// These gateway settings are taken out of an enterprise configuration; the same four are the first
// ones written into the program's entry.
constexpr const char* kGatewayKeys[] = {"inferenceProvider", "inferenceGatewayBaseUrl",
                                        "inferenceGatewayApiKey", "inferenceGatewayAuthScheme"};

bool is_entry_with_text_id(const Json& entry) {
  return json_string_member(entry, "id").has_value();
}

// The library index with the program's entry named and applied.
Result<void> update_library_index(Json& index) {
  if (!index.contains("entries")) index["entries"] = Json::array();
  Json& entries = index["entries"];
  if (!entries.is_array()) return fail("Claude 桌面版配置目录格式无效，桌面版未修改。");
  // Every entry is checked before anything changes, so one entry without a text "id" refuses the
  // whole index instead of leaving it half-edited.
  if (!std::all_of(entries.begin(), entries.end(), is_entry_with_text_id)) {
    return fail("Claude 桌面版配置目录里有无法识别的条目，桌面版未修改。");
  }
  // Only the first entry with the program's id is renamed, and its other fields are kept; without
  // one, a new entry holding only id and name is appended.
  auto ours = std::find_if(entries.begin(), entries.end(),
                           [](const Json& entry) { return entry["id"] == kGatewayEntryId; });
  if (ours != entries.end()) {
    (*ours)["name"] = "Kovra";
  } else {
    Json entry = Json::object();
    entry["id"] = kGatewayEntryId;
    entry["name"] = "Kovra";
    entries.push_back(std::move(entry));
  }
  // appliedId is set whether the entry was found or added.
  index["appliedId"] = kGatewayEntryId;
  return {};
}

// Gateway mode on; gateway settings of an enterprise configuration taken out, as the app's own
// editor does it.
void update_desktop_config(Json& config) {
  // Only an object is edited; a missing or non-object enterpriseConfig is left alone, and the
  // result of each removal is not used.
  if (auto enterprise = config.find("enterpriseConfig");
      enterprise != config.end() && enterprise->is_object()) {
    for (const char* key : kGatewayKeys) (void)take_moving_last(*enterprise, key);
  }
  // Set on every config, whether or not it had an enterprise part.
  config["deploymentMode"] = "3p";
}

}  // namespace

// A gateway folder ending in Claude-3p gives Claude-3p/configLibrary/<kGatewayEntryId>.json,
// Claude-3p/configLibrary/_meta.json and Claude-3p/claude_desktop_config.json, with main_config
// passed through unchanged.
DesktopTarget desktop_target_paths(const fs::path& gateway_folder, const fs::path& main_config) {
  const fs::path library = gateway_folder / "configLibrary";
  return {library / utf8_path(std::string(kGatewayEntryId) + ".json"), library / "_meta.json",
          gateway_folder / "claude_desktop_config.json", main_config};
}

bool is_desktop_package_name(std::string_view name) {
  return starts_with(name, "Claude_") || starts_with(name, "AnthropicPBC.Claude_");
}

std::vector<fs::path> desktop_package_folders(const fs::path& local) {
  std::vector<fs::path> found;
  std::error_code ec;
  // An error when opening or advancing the listing ends the loop, so a missing Packages folder
  // gives an empty list.
  for (fs::directory_iterator it(local / "Packages", ec), end; !ec && it != end; it.increment(ec)) {
    if (is_desktop_package_name(path_utf8(it->path().filename()))) found.push_back(it->path());
  }
  return found;
}

std::vector<fs::path> store_package_dirs(const fs::path& local) {
  std::vector<fs::path> found;
  for (const fs::path& package : desktop_package_folders(local)) {
    const fs::path cache = package / "LocalCache";
    // A package without a LocalCache folder is skipped; sorting makes the order independent of the
    // listing.
    if (is_folder(package) && is_folder(cache)) found.push_back(cache);
  }
  std::sort(found.begin(), found.end());
  return found;
}

Result<std::vector<DesktopTarget>> desktop_targets() {
  const AppDataDirs dirs = TRY(appdata_dirs());
  std::vector<DesktopTarget> targets{desktop_target_paths(
      dirs.local / "Claude-3p", dirs.roaming / "Claude" / "claude_desktop_config.json")};
  for (const fs::path& cache : store_package_dirs(dirs.local)) {
    targets.push_back(
        desktop_target_paths(cache / "Local" / "Claude-3p",
                             cache / "Roaming" / "Claude" / "claude_desktop_config.json"));
  }
  return targets;
}

bool claude_desktop_present() {
  // When the app-data folders cannot be found, the app counts as absent rather than as an error.
  auto dirs = appdata_dirs();
  if (!dirs) return false;
  return is_folder(dirs->roaming / "Claude") || is_folder(dirs->local / "Claude-3p") ||
         !store_package_dirs(dirs->local).empty();
}

// "Anthropic/Claude-Opus-4" lowercases, loses its "anthropic/" prefix and leaves "4" after
// "claude-opus-", so it passes; "claude-sonnet-4[1m]" fails on the '[', and "claude-haiku-" fails
// because nothing follows it.
bool is_desktop_model(std::string_view model) {
  std::string name = to_lower_ascii(model);
  if (starts_with(name, "anthropic/")) name.erase(0, std::string_view("anthropic/").size());
  for (std::string_view family :
       {"claude-sonnet-", "claude-opus-", "claude-haiku-", "claude-fable-"}) {
    if (!starts_with(name, family)) continue;
    const std::string_view rest = std::string_view(name).substr(family.size());
    return !rest.empty() && rest.find('[') == std::string_view::npos;
  }
  return false;
}

Result<std::array<Json, 4>> prepare_desktop_files(const DesktopTarget& target,
                                                  const std::string& key, const std::string& model,
                                                  const std::vector<std::string>& models,
                                                  const std::string& claude_base) {
  std::array<Json, 4> files;
  const auto paths = target.files();
  // A missing or blank file starts as an empty object; any other read or parse failure ends the
  // preparation here.
  for (std::size_t i = 0; i < paths.size(); ++i) files[i] = TRY(read_json_file(paths[i]));
  auto& [entry, index, gateway_config, main_config] = files;

  TRY(update_library_index(index));

  // The chosen model always comes first, even when it is not a desktop model. Only names equal to
  // it are skipped, so a model "claude-sonnet-4" with the names {"claude-opus-4", "gpt-5",
  // "claude-opus-4"} gives [sonnet, opus, opus].
  Json desktop_models = Json::array({model});
  for (const std::string& name : models) {
    if (name != model && is_desktop_model(name)) desktop_models.push_back(name);
  }
  // The entry's other fields stay; these eight are overwritten.
  entry["inferenceProvider"] = "gateway";
  entry["inferenceGatewayBaseUrl"] = claude_base;
  entry["inferenceGatewayApiKey"] = key;
  entry["inferenceGatewayAuthScheme"] = "bearer";
  entry["inferenceCredentialKind"] = "static";
  entry["modelDiscoveryEnabled"] = false;
  entry["toolSearchEnabled"] = false;
  entry["inferenceModels"] = std::move(desktop_models);

  update_desktop_config(gateway_config);
  update_desktop_config(main_config);
  return files;
}

Result<void> import_claude_desktop(const std::string& key, const std::string& model,
                                   const std::vector<std::string>& models,
                                   const std::string& claude_base) {
  const std::vector<DesktopTarget> targets = TRY(desktop_targets());
  std::vector<std::array<Json, 4>> prepared;
  for (const DesktopTarget& target : targets) {
    prepared.push_back(TRY(prepare_desktop_files(target, key, model, models, claude_base)));
  }
  // Targets are written in order, each in DesktopTarget order; a failed write returns at once, and
  // files already written stay as written.
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const auto paths = targets[t].files();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // The gateway entry holds the key.
      const FileSecrecy secrecy = i == 0 ? FileSecrecy::secret : FileSecrecy::plain;
      TRY(write_json_file(paths[i], prepared[t][i], secrecy));
    }
  }
  return {};
}

}  // namespace kovra::config
