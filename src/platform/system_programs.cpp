/*
 * Compares the name exactly and case-sensitively against four fixed program names.
 */
#include "platform/system_programs.h"

namespace kovra::platform {

bool known_system_program(std::string_view name) {
  return name == "powershell.exe" || name == "icacls.exe" || name == "explorer.exe" ||
         name == "cmd.exe";
}

}  // namespace kovra::platform
