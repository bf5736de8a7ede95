// The Claude desktop part of the Claude Code import: switches every installation of the desktop
// app to its gateway mode and points it at the relay. All files of all installations are
// prepared first; nothing is written unless every one of them could be read and understood.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace kovra::config {

// The program's entry in the desktop app's configuration library, the same everywhere.
inline constexpr const char* kGatewayEntryId = "4b1f0c3e-8a2d-4e7b-9c51-6d0e2f7a9b13";

// The four files of one installation, in writing order.
struct DesktopTarget {
  std::filesystem::path gateway_entry;   // configLibrary/<id>.json in the gateway-mode folder
  std::filesystem::path library_index;   // configLibrary/_meta.json in the gateway-mode folder
  std::filesystem::path gateway_config;  // claude_desktop_config.json in the gateway-mode folder
  std::filesystem::path main_config;     // claude_desktop_config.json in the main folder

  std::array<std::filesystem::path, 4> files() const {
    return {gateway_entry, library_index, gateway_config, main_config};
  }
};

DesktopTarget desktop_target_paths(const std::filesystem::path& gateway_folder,
                                   const std::filesystem::path& main_config);

// Whether a folder name is one of the desktop app's Store packages ("Claude_*" and
// "AnthropicPBC.Claude_*").
bool is_desktop_package_name(std::string_view name);

// The Store package folders of the desktop app under `local`/Packages, in listing order; an
// unreadable listing gives what was read so far.
std::vector<std::filesystem::path> desktop_package_folders(const std::filesystem::path& local);

// The LocalCache folders of the Store packages of the app under `local`/Packages, sorted.
std::vector<std::filesystem::path> store_package_dirs(const std::filesystem::path& local);

// The standard installation first, then one per Store package.
Result<std::vector<DesktopTarget>> desktop_targets();

// Whether any installation of the desktop app is there.
bool claude_desktop_present();

// Whether the desktop app can use the model (claude-opus / sonnet / haiku / fable names).
bool is_desktop_model(std::string_view model);

// The new content of one installation's four files, in DesktopTarget order.
Result<std::array<Json, 4>> prepare_desktop_files(const DesktopTarget& target,
                                                  const std::string& key, const std::string& model,
                                                  const std::vector<std::string>& models,
                                                  const std::string& claude_base);

Result<void> import_claude_desktop(const std::string& key, const std::string& model,
                                   const std::vector<std::string>& models,
                                   const std::string& claude_base);

}  // namespace kovra::config
