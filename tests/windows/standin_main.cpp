// A stand-in for one of the Windows programs the doctor runs (powershell.exe, icacls.exe,
// explorer.exe), copied under that name into the folder the tests name for them. Wine's own
// powershell.exe and icacls.exe do nothing and succeed, so they prove nothing; this one records
// how it was called and does what the test asks:
//
// - appends one line to the file KOVRA_STANDIN_LOG: its own file name and then every argument
//   as CommandLineToArgvW reads its command line, each followed by U+001F (UTF-8);
// - writes KOVRA_STANDIN_STDOUT to standard output and KOVRA_STANDIN_STDERR to standard error,
//   in UTF-8, or in the code page KOVRA_STANDIN_CODEPAGE names ("oem": the system's console code
//   page, as the system's own console programs write);
// - writes the folder it was started in to the file KOVRA_STANDIN_FOLDER_LOG (UTF-8);
// - when an argument holds "Set-Content -LiteralPath '<path>'" (the save of a folder's access
//   lists), copies the file KOVRA_STANDIN_SAVED to that path, as PowerShell would write it;
// - exits with KOVRA_STANDIN_EXIT (default 0), but only when KOVRA_STANDIN_FAIL_ON is unset or
//   equals one of its arguments; otherwise with 0.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string encoded(const std::wstring& text, UINT code_page) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string utf8(const std::wstring& text) { return encoded(text, CP_UTF8); }

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  if (length == 0 || length >= 32768) return {};
  return std::wstring(buffer, length);
}

bool is_set(const wchar_t* name) { return GetEnvironmentVariableW(name, nullptr, 0) > 0; }

void write_to(HANDLE handle, const std::wstring& text, UINT code_page) {
  const std::string bytes = encoded(text, code_page);
  DWORD written = 0;
  if (!bytes.empty())
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The path inside "Set-Content -LiteralPath '...'", with PowerShell's doubled quotes undone.
std::wstring saved_target(const std::wstring& command) {
  const std::wstring marker = L"Set-Content -LiteralPath '";
  const std::size_t start = command.find(marker);
  if (start == std::wstring::npos) return {};
  std::wstring path;
  for (std::size_t i = start + marker.size(); i < command.size(); ++i) {
    const wchar_t c = command[i];
    const bool quote = c == L'\'' || (c >= 0x2018 && c <= 0x201B);
    if (quote) {
      if (i + 1 < command.size() &&
          (command[i + 1] == L'\'' || (command[i + 1] >= 0x2018 && command[i + 1] <= 0x201B))) {
        path += command[++i];
        continue;
      }
      return path;
    }
    path += c;
  }
  return {};
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name = self;
  name = name.substr(name.find_last_of(L"\\/") + 1);

  std::string line = utf8(name) + '\x1f';
  bool fail_here = !is_set(L"KOVRA_STANDIN_FAIL_ON");
  const std::wstring fail_on = variable(L"KOVRA_STANDIN_FAIL_ON");
  for (int i = 1; i < count; ++i) {
    line += utf8(argv[i]) + '\x1f';
    if (!fail_here && fail_on == argv[i]) fail_here = true;
    const std::wstring target = saved_target(argv[i]);
    if (!target.empty() && is_set(L"KOVRA_STANDIN_SAVED")) {
      CopyFileW(variable(L"KOVRA_STANDIN_SAVED").c_str(), target.c_str(), FALSE);
    }
  }
  line += '\n';
  const std::wstring log = variable(L"KOVRA_STANDIN_LOG");
  if (!log.empty()) {
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  }
  const std::wstring folder_log = variable(L"KOVRA_STANDIN_FOLDER_LOG");
  if (!folder_log.empty()) {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    const std::string text = utf8(std::wstring(folder, length));
    HANDLE file = CreateFileW(folder_log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  const std::wstring code_page_name = variable(L"KOVRA_STANDIN_CODEPAGE");
  const UINT code_page = code_page_name.empty() ? CP_UTF8
                         : code_page_name == L"oem"
                             ? GetOEMCP()
                             : static_cast<UINT>(_wtoi(code_page_name.c_str()));
  write_to(GetStdHandle(STD_OUTPUT_HANDLE), variable(L"KOVRA_STANDIN_STDOUT"), code_page);
  write_to(GetStdHandle(STD_ERROR_HANDLE), variable(L"KOVRA_STANDIN_STDERR"), code_page);
  const std::wstring code = variable(L"KOVRA_STANDIN_EXIT");
  return fail_here && !code.empty() ? _wtoi(code.c_str()) : 0;
}
