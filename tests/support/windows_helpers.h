// Helpers only the Windows tests use: the test helper program built beside the tests, and the
// system's own tools run the way a user would run them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
