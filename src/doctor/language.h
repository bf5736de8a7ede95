// Whether Codex and Claude speak Chinese: the four language rows of the checks, and the desktop
// step of the language fixes, which sets `locale` in every Claude desktop configuration.
#pragma once

#include <functional>
#include <optional>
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

using ProcessLister = std::function<std::optional<std::vector<platform::ProcessInfo>>()>;

// Whether one of the processes is the Claude desktop app (not the command-line tool).
bool desktop_app_running(const std::vector<platform::ProcessInfo>& processes);

// The desktop step of `claude_ui_zh` and `zh_all`: refuses while the desktop app runs (it would
// write its old settings back when it quits; not asked in test mode), then stages
// `locale` = "zh-Hans" in every desktop `config.json`.
Result<void> apply_claude_ui_zh(EditPlan& plan,
                                const ProcessLister& list_processes = platform::list_processes);

}  // namespace kovra::doctor
