// A stand-in for msedge.exe in the window test under Wine (also registered there as the default
// browser and the handler of tel: links): appends its command line, one argument a line
// (UTF-8), to the file named by KOVRA_STAND_IN_RECORD. Started with --app= it is the program's
// window and stays open until the file named by KOVRA_STAND_IN_CLOSE exists (the test "closes"
// it); with KOVRA_STAND_IN_MODE=hand-over it ends 0.3 s after its start instead, like an Edge
// that hands the address to an Edge already running on the same profile. Given anything else (a
// link, an address as the default browser) it ends at once, like a browser that passes the
// address to its running instance. Showing the page is the test's part, in Linux Chromium.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  const std::wstring record = env(L"KOVRA_STAND_IN_RECORD");
  const std::wstring close = env(L"KOVRA_STAND_IN_CLOSE");
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  bool window = false;
  if (!record.empty()) {
    if (FILE* out = _wfopen(record.c_str(), L"ab")) {
      for (int i = 1; i < count; ++i) std::fprintf(out, "%s\n", narrow(argv[i]).c_str());
      std::fclose(out);
    }
  }
  for (int i = 1; i < count; ++i) window = window || std::wstring(argv[i]).rfind(L"--app=", 0) == 0;
  LocalFree(argv);
  if (!window) return 0;
  if (env(L"KOVRA_STAND_IN_MODE") == L"hand-over") {
    Sleep(300);
    return 0;
  }
  for (int i = 0; i < 6000 && !close.empty(); ++i) {  // at most ten minutes
    if (GetFileAttributesW(close.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
  return 0;
}
