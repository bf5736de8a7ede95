// Helpers only the Windows tests use: the test helper program built beside the tests, and the
// system's own tools run the way a user would run them.
#pragma once

#include <filesystem>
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

}  // namespace kovra::testing
