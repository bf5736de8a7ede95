/*
 * Keeps one process-wide Overrides behind a mutex. set_overrides replaces it whole, and
 * overrides() returns a copy, so a reader sees either the old set or the new one, never a mix.
 */
#include "platform/overrides.h"

#include <mutex>

namespace kovra::platform {

namespace {
std::mutex& overrides_mutex() {
  static std::mutex m;
  return m;
}
Overrides& current() {
  static Overrides o;
  return o;
}
}  // namespace

void set_overrides(Overrides o) {
  std::lock_guard lock(overrides_mutex());
  current() = std::move(o);
}

Overrides overrides() {
  std::lock_guard lock(overrides_mutex());
  return current();
}

// windows_programs_dir stays empty here.
Overrides overrides_under(const std::filesystem::path& root) {
  Overrides o;
  o.profile_dir = root;
  o.user_environment_dir = root / ".platform" / "environment.d";
  o.machine_environment_file = root / ".platform" / "environment";
  o.proxy_settings_file = root / ".platform" / "proxy-settings";
  o.machine_id_file = root / ".platform" / "machine-id";
  return o;
}

}  // namespace kovra::platform
