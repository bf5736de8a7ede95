// The process environment and the current account.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kovra::platform {

// The raw value of an environment variable (possibly empty), or none when unset. Names and
// values are UTF-8 text; a value that is not valid Unicode comes back as text that is not valid
// UTF-8 either (its bytes on Linux, an unpaired surrogate's own three bytes on Windows), and
// `set_env_var` takes such text back unchanged.
std::optional<std::string> env_var(const std::string& name);

// Sets a variable of this process's environment (none: removes it). Only the test bridge and
// the tests change the environment.
void set_env_var(const std::string& name, const std::optional<std::string>& value);

// The current user's profile folder, from the account database (never from HOME).
std::optional<std::filesystem::path> profile_dir();

// The current account's login name, or empty.
std::string account_name();

// Default application-data folders when neither the program's home override nor the Windows
// variables name them.
std::filesystem::path default_local_appdata(const std::filesystem::path& profile);
std::filesystem::path default_roaming_appdata(const std::filesystem::path& profile);

}  // namespace kovra::platform
