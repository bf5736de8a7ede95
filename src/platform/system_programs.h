// Where the Windows programs that the doctor drives are: PowerShell, icacls, Explorer and
// cmd.exe. They are always taken from their fixed places in the system folders, never looked up
// in PATH or the working folder, where anyone could put a program of the same name.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kovra::platform {

// The path of the named program ("powershell.exe", "icacls.exe", "explorer.exe", "cmd.exe"),
// whether or not the file is there; none for another name and on a system without them (as
// on Linux, where only the overrides' folder of stand-ins can name the first three).
std::optional<std::filesystem::path> system_program(std::string_view name);

// Whether the name is one of the programs above.
bool known_system_program(std::string_view name);

}  // namespace kovra::platform
