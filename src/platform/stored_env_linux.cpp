// On Linux systemd's per-user environment (`~/.config/environment.d/*.conf`, read in file-name
// order) stands in for the user's registry environment, and `/etc/environment` for the
// machine's. Both hold KEY=VALUE lines.
#include "platform/stored_env.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "platform/env_lines.h"
#include "platform/environment.h"
#include "platform/overrides.h"

namespace kovra::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::optional<fs::path> user_store() {
  if (auto dir = overrides().user_environment_dir) return dir;
  auto profile = profile_dir();
  if (!profile) return std::nullopt;
  return *profile / ".config" / "environment.d";
}

fs::path machine_store() {
  return overrides().machine_environment_file.value_or("/etc/environment");
}

}  // namespace

std::optional<std::vector<StoredVariable>> read_stored_environment(EnvScope scope) {
  std::vector<StoredVariable> variables;
  if (scope == EnvScope::machine) {
    auto text = read_whole(machine_store());
    if (!text) return std::nullopt;
    add_env_lines(*text, variables);
    return variables;
  }
  auto dir = user_store();
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return std::nullopt;
  std::vector<fs::path> files;
  for (auto it = fs::directory_iterator(*dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (it->path().extension() == ".conf") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  for (const fs::path& file : files) {
    if (auto text = read_whole(file)) add_env_lines(*text, variables);
  }
  return variables;
}

std::optional<std::string> stored_env_value(EnvScope scope, std::string_view name) {
  auto variables = read_stored_environment(scope);
  if (!variables) return std::nullopt;
  for (const StoredVariable& v : *variables) {
    if (equal_ignoring_ascii_case(v.name, name)) return v.value;
  }
  return std::nullopt;
}

}  // namespace kovra::platform
