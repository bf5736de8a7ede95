// kovra_test_child.exe: a small program the Windows tests start where the Linux tests use shell
// scripts.
//   print OUT ERR     writes OUT bytes to standard output and ERR bytes to standard error
//                     (a repeating pattern), then exits with 3
//   args ARG...       writes each argument as UTF-8 on a line of its own
//   hang              sleeps until it is ended
//   later MS          sleeps MS milliseconds, writes "done\n", then exits with 4
//   spawn-hang FILE   starts `hang` as a child of its own, writes the child's process id to FILE,
//                     then sleeps until it is ended
// Copied elsewhere as a stand-in tool (write_fake_program), with the files SELF.out and SELF.err
// beside it, it writes their bytes to standard output and standard error whatever its
// arguments, and exits with 0.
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

// The bytes of a file, or none when it cannot be opened.
bool read_whole(const std::wstring& path, std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  ::CloseHandle(file);
  return true;
}

std::string utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  const DWORD self_length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string out, err;
  if (read_whole(std::wstring(self, self_length) + L".out", out)) {
    read_whole(std::wstring(self, self_length) + L".err", err);
    write_all(::GetStdHandle(STD_OUTPUT_HANDLE), out);
    write_all(::GetStdHandle(STD_ERROR_HANDLE), err);
    return 0;
  }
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
