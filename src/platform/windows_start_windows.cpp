#include <windows.h>

#include "platform/system_programs.h"
#include "platform/wide_text.h"
#include "platform/windows_start.h"

namespace kovra::platform {

tl::expected<WindowsLaunch, SpawnFailure> prepare_windows_launch(
    const std::string& program, const std::vector<std::string>& args) {
  if (is_batch_file(program)) {
    const DWORD attributes = ::GetFileAttributesW(to_wide(program).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return tl::unexpected(SpawnFailure{missing, windows_error_text(error)});
    }
    // A folder is no program; CreateProcessW says the same of one.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return tl::unexpected(SpawnFailure{false, windows_error_text(ERROR_ACCESS_DENIED)});
    }
  }
  // cmd.exe only from its fixed place: CreateProcessW would look for a bare name in the
  // working folder.
  const auto cmd_exe = system_program("cmd.exe");
  if (!cmd_exe) return tl::unexpected(SpawnFailure{true, windows_error_text(ERROR_FILE_NOT_FOUND)});
  auto launch = windows_launch(program, args, from_wide(cmd_exe->native()));
  if (!launch) return tl::unexpected(SpawnFailure{false, launch.error()});
  return std::move(*launch);
}

}  // namespace kovra::platform
