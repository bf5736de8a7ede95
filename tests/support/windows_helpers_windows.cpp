/*
 * Windows-only test helpers: locating kovra_test_child.exe beside the test program and programs of
 * the system folder, running those through platform::run_hidden, polling processes, and calling
 * DPAPI for the current user. HeldFile, ScopedUserRegistryValue and Sleeper each take a handle or
 * a saved registry value in the constructor and give it back in the destructor, so their effect
 * lasts exactly as long as the object. Sleeper copies the helper to a given path and runs it in
 * its hang mode, ending it when destroyed.
 */
#include <windows.h>

#include <dpapi.h>

#include <chrono>
#include <stdexcept>

#include "base/path_text.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "support/windows_helpers.h"

namespace kovra::testing {

namespace fs = std::filesystem;

fs::path test_child_program() {
  wchar_t self[MAX_PATH];
  // A null module names the running test program; the returned length is used, so the path text
  // does not rely on the terminator.
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, length)).parent_path() / "kovra_test_child.exe";
}

fs::path system_program(const std::string& name) {
  wchar_t folder[MAX_PATH];
  // The system folder is taken from the system itself, so the result holds on any Windows or Wine
  // install.
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return fs::path(std::wstring(folder, length)) / utf8_path(name);
}

int run_system_program(const std::string& name, const std::vector<std::string>& args) {
  auto outcome =
      platform::run_hidden(path_utf8(system_program(name)), args, std::chrono::seconds(60));
  // Any end other than a normal exit, such as reaching the 60-second limit, gives -1.
  return outcome.end == platform::RunEnd::exited ? outcome.exit_code : -1;
}

bool process_running(unsigned long pid) {
  // SYNCHRONIZE is all that waiting needs; a process that cannot be opened, because it is gone or
  // not accessible, counts as not running.
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  // A zero timeout only polls: WAIT_TIMEOUT means the process has not ended yet.
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

namespace {

std::optional<std::string> dpapi_crypt(std::string_view input, std::string_view entropy,
                                       bool protect) {
  // DATA_BLOB holds a non-const pointer, hence the casts on the caller's bytes.
  auto blob_of = [](std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  };
  DATA_BLOB in = blob_of(input);
  DATA_BLOB extra = blob_of(entropy);
  // An empty entropy passes null, meaning no extra secret at all.
  DATA_BLOB* extra_or_none = entropy.empty() ? nullptr : &extra;
  DATA_BLOB out{0, nullptr};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
  const BOOL ok = protect ? ::CryptProtectData(&in, nullptr, extra_or_none, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &out)
                          : ::CryptUnprotectData(&in, nullptr, extra_or_none, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &out);
  // The system allocates the output; it is copied into a string and then released with LocalFree.
  if (!ok || out.pbData == nullptr) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return bytes;
}

}  // namespace

std::optional<std::string> dpapi_protect(std::string_view bytes, std::string_view entropy) {
  return dpapi_crypt(bytes, entropy, true);
}

std::optional<std::string> dpapi_unprotect(std::string_view blob, std::string_view entropy) {
  return dpapi_crypt(blob, entropy, false);
}

// Read access with share mode 0 keeps every other opener out; with FILE_SHARE_READ others may only
// read.
HeldFile::HeldFile(const fs::path& path, bool share_reading)
    : handle_(::CreateFileW(path.c_str(), GENERIC_READ, share_reading ? FILE_SHARE_READ : 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null; a missing or already-held
  // file throws here.
  if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path_utf8(path));
}

HeldFile::~HeldFile() { ::CloseHandle(handle_); }

ScopedUserRegistryValue::ScopedUserRegistryValue(std::string key, std::string name)
    : key_(platform::to_wide(key)), name_(platform::to_wide(name)) {
  // A first query with no buffer only asks the size; a missing value returns early with existed_
  // false, so the destructor deletes whatever the test wrote.
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_ANY, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
    return;
  }
  data_.resize(size);
  DWORD type = 0;
  // RRF_NOEXPAND keeps an expandable string as stored, so the destructor restores the same bytes.
  existed_ = ::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(),
                            RRF_RT_ANY | RRF_NOEXPAND, &type, data_.data(), &size) == ERROR_SUCCESS;
  type_ = type;
  // The second query reports the bytes it really wrote, which may be fewer than the size first
  // asked for.
  data_.resize(size);
}

ScopedUserRegistryValue::~ScopedUserRegistryValue() {
  // Restores the original type and bytes; otherwise removes only the value, leaving the key.
  if (existed_) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), type_, data_.data(),
                      static_cast<DWORD>(data_.size()));
  } else {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str());
  }
}

void ScopedUserRegistryValue::set(unsigned long type, const void* data, unsigned long size) {
  if (::RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), type, data, size) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("cannot write the registry value " + platform::from_wide(name_));
  }
}

void ScopedUserRegistryValue::set_number(std::uint32_t value) {
  // REG_DWORD takes exactly four bytes.
  const DWORD number = value;
  set(REG_DWORD, &number, sizeof number);
}

void ScopedUserRegistryValue::set_text(const std::string& value) {
  // REG_SZ's size counts the terminating null: "ab" is three wide characters, 6 bytes.
  const std::wstring text = platform::to_wide(value);
  set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

Sleeper::Sleeper(const fs::path& as) {
  // copy_file without options throws if `as` already exists.
  fs::create_directories(as.parent_path());
  fs::copy_file(test_child_program(), as);
  // CreateProcessW may write into the command line, so it gets the string's mutable buffer.
  std::wstring line = L"\"" + as.native() + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(as.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start " + path_utf8(as));
  }
  ::CloseHandle(process.hThread);
  // The thread handle is not needed; the process handle is kept for waiting, reading the exit code
  // and ending the process.
  process_ = process.hProcess;
  pid_ = process.dwProcessId;
}

Sleeper::~Sleeper() {
  ::TerminateProcess(process_, 9);
  ::WaitForSingleObject(process_, 5000);
  ::CloseHandle(process_);
}

std::uint64_t Sleeper::pid() const { return pid_; }

std::optional<unsigned long> Sleeper::ended() const {
  // Waits up to 10 seconds; a process still running then gives none.
  if (::WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return code;
}

// Zero-wait poll, like process_running but on the handle already held.
bool Sleeper::running() const { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

}  // namespace kovra::testing
