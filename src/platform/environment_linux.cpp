/*
 * Reads and writes this process's environment with getenv, setenv and unsetenv, and takes the
 * profile folder and login name from the current user's passwd entry looked up by uid. profile_dir
 * consults the overrides before the passwd entry. The default data and config folders take
 * absolute XDG_DATA_HOME and XDG_CONFIG_HOME values and otherwise join fixed names under the given
 * profile.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/overrides.h"

namespace kovra::platform {

std::optional<std::string> env_var(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void set_env_var(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

namespace {

// The entry's string fields point into `buffer`, so callers keep the buffer alive while reading
// pw_dir or pw_name.
std::optional<passwd> own_passwd_entry(std::vector<char>& buffer) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when there is no fixed limit; 16384 bytes is used then.
  buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A zero return with found left null means the uid has no entry.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace

std::optional<std::filesystem::path> profile_dir() {
  // An empty override stands for a machine whose profile folder cannot be found.
  if (auto o = overrides().profile_dir) {
    if (o->empty()) return std::nullopt;
    return o;
  }
  std::vector<char> buffer;
  auto entry = own_passwd_entry(buffer);
  if (!entry || entry->pw_dir == nullptr || entry->pw_dir[0] == '\0') return std::nullopt;
  return std::filesystem::path(entry->pw_dir);
}

std::string account_name() {
  std::vector<char> buffer;
  auto entry = own_passwd_entry(buffer);
  if (!entry || entry->pw_name == nullptr) return {};
  return entry->pw_name;
}

namespace {
std::filesystem::path xdg_or(const char* variable, const std::filesystem::path& fallback) {
  auto value = env_var(variable);
  // An empty or relative value is ignored; for example, XDG_DATA_HOME=data falls back to
  // profile/.local/share.
  if (value && !value->empty() && std::filesystem::path(*value).is_absolute()) return *value;
  return fallback;
}
}  // namespace

std::filesystem::path default_local_appdata(const std::filesystem::path& profile) {
  return xdg_or("XDG_DATA_HOME", profile / ".local" / "share");
}

std::filesystem::path default_roaming_appdata(const std::filesystem::path& profile) {
  return xdg_or("XDG_CONFIG_HOME", profile / ".config");
}

}  // namespace kovra::platform
