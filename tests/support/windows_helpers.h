// Helpers only the Windows tests use: the test helper program built beside the tests, and the
// system's own tools run the way a user would run them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::testing {

// kovra_test_child.exe (tests/windows/test_child.cpp), beside the running test program.
std::filesystem::path test_child_program();

// A program of the system folder (reg.exe, cmd.exe), by file name.
std::filesystem::path system_program(const std::string& name);

// Runs a program of the system folder with the arguments and waits for it; its exit code.
int run_system_program(const std::string& name, const std::vector<std::string>& args);

// Whether a process with this id is still running.
bool process_running(unsigned long pid);

// The system's data protection for the current user called directly (CryptProtectData and
// CryptUnprotectData, no prompt), with `entropy` as an extra secret when not empty: to read a
// file of the program the way the system does, and to make a buffer that the program, which
// holds no such secret, cannot read back (as it cannot read another user's).
std::optional<std::string> dpapi_protect(std::string_view bytes, std::string_view entropy = {});
std::optional<std::string> dpapi_unprotect(std::string_view blob, std::string_view entropy = {});

// Holds a file open without sharing it, as another program might, until the object ends. With
// `share_reading`, others may still read it (a scanner or a backup tool), but neither write nor
// delete it.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& path, bool share_reading = false);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  void* handle_ = nullptr;
};

// One value of the current user's registry (HKEY_CURRENT_USER\`key`), changed for the life of
// the object and then put back as it was, or removed when it was not there. Only for Wine, whose
// registry belongs to the test prefix.
class ScopedUserRegistryValue {
 public:
  ScopedUserRegistryValue(std::string key, std::string name);
  ~ScopedUserRegistryValue();
  ScopedUserRegistryValue(const ScopedUserRegistryValue&) = delete;
  ScopedUserRegistryValue& operator=(const ScopedUserRegistryValue&) = delete;
  void set_number(std::uint32_t value);     // REG_DWORD
  void set_text(const std::string& value);  // REG_SZ

 private:
  void set(unsigned long type, const void* data, unsigned long size);
  std::wstring key_, name_;
  bool existed_ = false;
  unsigned long type_ = 0;
  std::vector<unsigned char> data_;
};

// The test helper copied to `as` and started there, sleeping until it is ended; ended at the
// latest with the object.
class Sleeper {
 public:
  explicit Sleeper(const std::filesystem::path& as);
  ~Sleeper();
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  std::uint64_t pid() const;
  // The exit code once it ended within a few seconds; none while it still runs.
  std::optional<unsigned long> ended() const;
  bool running() const;

 private:
  void* process_ = nullptr;
  unsigned long pid_ = 0;
};

}  // namespace kovra::testing
