#include <windows.h>

#include "base/path_text.h"
#include "platform/wide_text.h"
#include "support/test_support.h"
#include "support/test_system.h"
#include "support/windows_helpers.h"

namespace kovra::testing {

namespace fs = std::filesystem;

fs::path write_fake_tool(const fs::path& folder, std::string_view name, const FakeTool& tool) {
  // cmd.exe's echo prints the rest of its line as it stands; '^' keeps the few characters it
  // would read itself.
  auto echoed = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (std::string_view("&|<>^").find(c) != std::string_view::npos) out += '^';
      out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return out;
  };
  std::string body = "@echo off\r\n";
  if (!tool.out.empty()) body += "echo " + echoed(tool.out) + "\r\n";
  // ">&2" follows the text with no space, since echo would print that space.
  if (!tool.err.empty()) body += "echo " + echoed(tool.err) + ">&2\r\n";
  // The batch file waits on the helper's hang mode, so the script stays running until the helper
  // is ended.
  if (tool.hangs) body += "\"" + path_utf8(test_child_program()) + "\" hang\r\n";
  // exit /b ends only the batch file, with exit code 0, not a cmd.exe that called it.
  body += "exit /b 0\r\n";
  const fs::path path = folder / utf8_path(fake_tool_file_name(name));
  write_file(path, body);
  return path;
}

std::string fake_tool_file_name(std::string_view name) { return std::string(name) + ".cmd"; }

fs::path write_fake_program(const fs::path& folder, std::string_view name, const FakeTool& tool) {
  // The helper prints NAME.exe.out and NAME.exe.err, the files beside it, when they exist.
  const fs::path path = folder / utf8_path(executable_name(name));
  fs::create_directories(folder);
  fs::copy_file(test_child_program(), path, fs::copy_options::overwrite_existing);
  // Both side files are always written, so a copy made earlier under this name cannot keep its old
  // output; an empty stream gives an empty file, other text gets a newline as the Linux script's
  // printf adds.
  write_file(fs::path(path.native() + L".out"), tool.out.empty() ? "" : tool.out + "\n");
  write_file(fs::path(path.native() + L".err"), tool.err.empty() ? "" : tool.err + "\n");
  return path;
}

std::string executable_name(std::string_view name) { return std::string(name) + ".exe"; }

std::string search_path(const std::vector<fs::path>& folders) {
  std::string value;
  for (const fs::path& folder : folders) {
    if (!value.empty()) value += ';';
    // path_utf8 keeps non-ASCII folder names as UTF-8 in the joined value.
    value += path_utf8(folder);
  }
  return value;
}

std::string file_not_found_text() { return platform::windows_error_text(ERROR_FILE_NOT_FOUND); }

std::string folder_not_empty_text() { return platform::windows_error_text(ERROR_DIR_NOT_EMPTY); }

std::string make_folder_error_text(const fs::path& path) {
  // As on Linux, really tries to make the folder and reads GetLastError straight after the
  // failure.
  if (::CreateDirectoryW(path.c_str(), nullptr)) return "<made>";
  return platform::windows_error_text(::GetLastError());
}

// Only the owner's write bit counts: 0600 gives 0666, 0400 gives 0444.
unsigned shown_file_bits(unsigned bits) { return (bits & 0200u) ? 0666u : 0444u; }

unsigned shown_folder_bits(unsigned) { return 0777u; }

bool running_under_wine() {
  // Wine's ntdll exports wine_get_version; that of Windows itself does not.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kovra::testing
