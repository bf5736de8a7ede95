#include "main/app_browser_window.h"

#include "base/path_text.h"

namespace kovra::shell {

std::vector<std::filesystem::path> edge_install_places(
    const std::function<std::optional<std::string>(const std::string&)>& env) {
  const std::filesystem::path tail =
      std::filesystem::path("Microsoft") / "Edge" / "Application" / "msedge.exe";
  std::vector<std::filesystem::path> places;
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    const auto folder = env(variable);
    if (folder && !folder->empty()) places.push_back(utf8_path(*folder) / tail);
  }
  return places;
}

std::vector<std::string> app_window_arguments(const std::string& url,
                                              const std::filesystem::path& profile,
                                              const WindowSpec& window) {
  return {
      "--app=" + url,
      "--user-data-dir=" + path_utf8(profile),
      "--window-size=" + std::to_string(window.width) + "," + std::to_string(window.height),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-sync",
  };
}

std::filesystem::path app_window_profile(const std::filesystem::path& data_dir) {
  return data_dir / "EdgeProfile";
}

}  // namespace kovra::shell
