// Whether Codex and Claude speak Chinese: the four language rows of the checks, and the desktop
// step of the language fixes, which sets `locale` in every Claude desktop configuration.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "doctor/check_item.h"
#include "doctor/edit_plan.h"
#include "platform/process_list.h"

namespace kovra::doctor {

// At least two bytes, the first two "zh" in any ASCII case (zh-CN, ZH-Hans, zh; not cn-zh).
bool is_chinese_locale(std::string_view locale);

// "Codex 界面语言", "Claude 桌面版界面语言", "Codex 回复语言", "Claude Code 回复语言", each
// left out when its source cannot be read. Never fails.
std::vector<CheckItem> collect_zh_checks();

// Whether one of the processes is the Claude desktop app (not the command-line tool).
bool desktop_app_running(const std::vector<platform::ProcessInfo>& processes);

// Whether one line of PowerShell's answer (the image paths of the processes named claude, one
// a line) is the desktop app's.
bool desktop_app_in_output(std::string_view output);

// Whether the desktop app runs: asked of PowerShell (Get-Process, hidden, with the probe time
// limit; no answer counts as not running) where the system has it, else read from the process
// list.
bool desktop_app_is_running();

using RunningCheck = std::function<bool()>;

// The desktop step of `claude_ui_zh` and `zh_all`: refuses while the desktop app runs (it would
// write its old settings back when it quits; not asked in test mode), then stages
// `locale` = "zh-Hans" in every desktop `config.json`.
Result<void> apply_claude_ui_zh(EditPlan& plan,
                                const RunningCheck& running = desktop_app_is_running);

}  // namespace kovra::doctor
