// On Linux systemd's per-user environment (`~/.config/environment.d/*.conf`, read in file-name
// order) stands in for the user's registry environment, and `/etc/environment` for the
// machine's. Both hold KEY=VALUE lines.
#include "platform/env_lines.h"
#include "platform/environment.h"
#include "platform/overrides.h"
#include "platform/stored_env.h"

namespace kovra::platform {

std::optional<std::vector<StoredVariable>> read_stored_environment(EnvScope scope) {
  if (scope == EnvScope::machine) {
    return read_env_file(overrides().machine_environment_file.value_or("/etc/environment"));
  }
  if (auto dir = overrides().user_environment_dir) return read_env_folder(*dir);
  auto profile = profile_dir();
  if (!profile) return std::nullopt;
  return read_env_folder(*profile / ".config" / "environment.d");
}

}  // namespace kovra::platform
