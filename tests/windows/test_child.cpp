// kovra_test_child.exe: a small program the Windows tests start where the Linux tests use shell
// scripts.
//   print OUT ERR     writes OUT bytes to standard output and ERR bytes to standard error
//                     (a repeating pattern), then exits with 3
//   args ARG...       writes each argument as UTF-8 on a line of its own
//   hang              sleeps until it is ended
//   later MS          sleeps MS milliseconds, writes "done\n", then exits with 4
//   spawn-hang FILE   starts `hang` as a child of its own, writes the child's process id to FILE,
//                     then sleeps until it is ended
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void write_all(HANDLE to, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!::WriteFile(to, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                     nullptr)) {
      return;
    }
    done += n;
  }
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

std::string utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"print" && argc == 4) {
    write_all(::GetStdHandle(STD_OUTPUT_HANDLE), pattern(std::wcstoul(argv[2], nullptr, 10)));
    write_all(::GetStdHandle(STD_ERROR_HANDLE), pattern(std::wcstoul(argv[3], nullptr, 10)));
    return 3;
  }
  if (mode == L"args") {
    std::string out;
    for (int i = 2; i < argc; ++i) out += utf8(argv[i]) + "\n";
    write_all(::GetStdHandle(STD_OUTPUT_HANDLE), out);
    return 0;
  }
  if (mode == L"later" && argc == 3) {
    ::Sleep(std::wcstoul(argv[2], nullptr, 10));
    write_all(::GetStdHandle(STD_OUTPUT_HANDLE), "done\n");
    return 4;
  }
  if (mode == L"hang") {
    ::Sleep(INFINITE);
    return 0;
  }
  if (mode == L"spawn-hang" && argc == 3) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" hang";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &child)) {
      return 4;
    }
    const std::string pid = std::to_string(child.dwProcessId);
    HANDLE file = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    write_all(file, pid);
    ::CloseHandle(file);
    ::Sleep(INFINITE);
    return 0;
  }
  return 2;
}
