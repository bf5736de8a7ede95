#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/text.h"
#include "platform/detached_start.h"
#include "platform/environment.h"
#include "platform/system_programs.h"
#include "platform/wide_text.h"
#include "platform/windows_start.h"

namespace kovra::platform {

namespace {

// Creates the process and lets it go: nothing is inherited and nothing is waited for. It starts
// in `folder` when one is given, else in this program's current folder.
tl::expected<void, SpawnFailure> create_process(
    const std::vector<std::string>& argv, DWORD flags,
    const std::optional<std::filesystem::path>& folder = std::nullopt) {
  auto launch =
      prepare_windows_launch(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
  if (!launch) return tl::unexpected(launch.error());

  const std::wstring application = to_wide(launch->application);
  std::wstring command_line = to_wide(launch->command_line);  // CreateProcessW may write to it
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder ? folder->c_str() : nullptr, &startup, &process)) {
    const DWORD error = ::GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return tl::unexpected(SpawnFailure{missing, windows_error_text(error)});
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

}  // namespace

std::string_view default_opener_name() { return "ShellExecute"; }

tl::expected<void, SpawnFailure> start_default_program(std::string_view target) {
  const std::wstring wide = to_wide(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No dialog of the shell's own: a failure comes back as an error code for our message.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    const DWORD error = ::GetLastError();
    return tl::unexpected(SpawnFailure{
        error == ERROR_NO_ASSOCIATION || error == ERROR_FILE_NOT_FOUND, windows_error_text(error)});
  }
  return {};
}

tl::expected<void, SpawnFailure> start_detached_process(const std::vector<std::string>& argv) {
  return create_process(argv, 0);
}

ConsoleShell console_shell() { return ConsoleShell::powershell; }

Result<void> open_console(const std::vector<std::string>& shell_args) {
  const auto powershell = system_program("powershell.exe");
  if (!powershell) return fail(windows_error_text(ERROR_FILE_NOT_FOUND));
  std::vector<std::string> argv = {from_wide(powershell->native())};
  argv.insert(argv.end(), shell_args.begin(), shell_args.end());
  if (auto recorded = record_instead(argv)) return *recorded;
  // A console window of its own, visible, that stays when this program ends. It starts in the
  // user's profile folder, as a console the user opens does, not in the program's install
  // folder, where whatever runs in it would otherwise look for files and leave them.
  auto started = create_process(argv, CREATE_NEW_CONSOLE, profile_dir());
  if (!started) return fail(started.error().reason);
  return {};
}

}  // namespace kovra::platform
