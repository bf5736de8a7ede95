#include "platform/overrides.h"
#include "platform/system_programs.h"

namespace kovra::platform {

std::optional<std::filesystem::path> system_program(std::string_view name) {
  if (!known_system_program(name) || name == "cmd.exe") return std::nullopt;
  // This system has none of them; only stand-ins in a test's folder are run.
  if (auto dir = overrides().windows_programs_dir) return *dir / name;
  return std::nullopt;
}

}  // namespace kovra::platform
