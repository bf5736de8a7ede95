// Running one of the system's programs that must succeed: hidden, standard input empty, waited
// for without a time limit, success only with exit code 0.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/process.h"

namespace kovra::doctor {

// The error for a run's outcome, none for success: "无法运行 {name}：{reason}" when it could
// not be started, "{name} 执行失败" with "：" and its standard error (decoded from the console's
// code page, as the system's console programs write, with replacement, and trimmed) when that
// is not empty, for any other exit code. `name` is the program as the user knows it
// (powershell.exe, icacls.exe).
std::optional<std::string> checked_run_error(std::string_view name,
                                             const platform::RunOutcome& outcome);

// Runs the program at `program` with the arguments and judges it by `checked_run_error`.
Result<void> run_checked(std::string_view name, const std::filesystem::path& program,
                         const std::vector<std::string>& args);

}  // namespace kovra::doctor
