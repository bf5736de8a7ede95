// What the tests' own helpers do differently on each system: stand-in programs, search-path
// lists, and where the tests run. The Linux half is test_system_linux.cpp, the Windows half
// test_system_windows.cpp.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::testing {

// A stand-in for a command-line tool: what it prints on each stream, or that it never ends.
struct FakeTool {
  std::string out{};
  std::string err{};
  bool hangs = false;
};

// Writes the stand-in `name` into `folder` as this system runs it (here: a shell script with
// the execute bit; on Windows `name.cmd`) and answers its path.
std::filesystem::path write_fake_tool(const std::filesystem::path& folder, std::string_view name,
                                      const FakeTool& tool);

// The file name write_fake_tool gives the stand-in `name` ("git" here, "git.cmd" on Windows).
std::string fake_tool_file_name(std::string_view name);

// A stand-in that is a program file of this system's own kind, named executable_name(name),
// for places that take nothing else (the desktop Codex's codex.exe): here the same script as
// write_fake_tool; on Windows a copy of the test helper program that prints the tool's streams
// whatever its arguments (and never hangs).
std::filesystem::path write_fake_program(const std::filesystem::path& folder, std::string_view name,
                                         const FakeTool& tool);

// The file name a tool `name` has on this system ("git" here, "git.exe" on Windows), for
// stand-ins that only need to exist.
std::string executable_name(std::string_view name);

// The folders as one search-path value (PATH) of this system.
std::string search_path(const std::vector<std::filesystem::path>& folders);

// The system's text for a file that is not there, as a failed read of it reports it.
std::string file_not_found_text();

// The system's text for a folder that cannot be removed because something is in it.
std::string folder_not_empty_text();

// What the system itself says when asked to make the one folder `path` (whose parent is missing
// or a plain file): mkdir's errno text here, the message for CreateDirectoryW's error on
// Windows. The program's own messages must carry the same words.
std::string make_folder_error_text(const std::filesystem::path& path);

// What platform::permission_bits shows for a file, or a folder, whose bits were set to `bits`:
// the bits themselves here. Windows has no mode bits (a file is the user's through the access
// list it inherits from the profile folder): a file shows 0666, or 0444 when it lacks the
// owner's write bit (read-only), and a folder 0777.
unsigned shown_file_bits(unsigned bits);
unsigned shown_folder_bits(unsigned bits);

#ifndef _WIN32
// Makes `folder` a file system of its own that holds at most `bytes`, seen by this test process
// alone (a mount namespace of its own), so that writes into it run out of space as on a full
// disk. False where the process may not do that (not root, no namespaces).
bool mount_small_private_folder(const std::filesystem::path& folder, std::size_t bytes);
#endif

// Whether the tests run under Wine rather than on Windows itself (never on Linux). Tests that
// change the machine's own settings (the registry) run only there.
bool running_under_wine();

}  // namespace kovra::testing
