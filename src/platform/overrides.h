// Where the platform layer looks for the machine's own state. The product leaves every field
// empty and reads the real machine; the test bridge and the tests point them at a temporary
// folder so that nothing of the real machine is read.
#pragma once

#include <filesystem>
#include <optional>

namespace kovra::platform {

struct Overrides {
  // The user's profile folder (otherwise the account's home from the password database).
  std::optional<std::filesystem::path> profile_dir;
  // The user's stored environment: a folder of KEY=VALUE `.conf` files.
  std::optional<std::filesystem::path> user_environment_dir;
  // The machine's stored environment: one KEY=VALUE file.
  std::optional<std::filesystem::path> machine_environment_file;
  // The system proxy settings: a KEY=VALUE file with ProxyEnable and ProxyServer.
  std::optional<std::filesystem::path> proxy_settings_file;
  // The machine identity mixed into the data-protection key.
  std::optional<std::filesystem::path> machine_id_file;
  // One folder holding the Windows programs the doctor runs (powershell.exe, icacls.exe,
  // explorer.exe), in place of their places in the system folders. Tests put
  // stand-ins there that record how they were called. Never set by `overrides_under`: with it,
  // even this system takes the Windows ways of the doctor.
  std::optional<std::filesystem::path> windows_programs_dir;
};

// Replaces the overrides; meant to be called before any other work starts.
void set_overrides(Overrides overrides);
Overrides overrides();

// Points every field at a place inside `root` (the bridge's --home and the tests).
Overrides overrides_under(const std::filesystem::path& root);

}  // namespace kovra::platform
