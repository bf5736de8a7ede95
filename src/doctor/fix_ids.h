// The names of the fixes the program can carry out. Every other module names a fix only by one
// of these; a record of an applied fix carries one too.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace kovra::doctor {

inline constexpr std::array<std::string_view, 18> kFixIds = {"codex_ui_zh",
                                                             "codex_chinese",
                                                             "claude_chinese",
                                                             "claude_ui_zh",
                                                             "zh_all",
                                                             "claude_ca",
                                                             "claude_git_bash",
                                                             "claude_max_output",
                                                             "claude_mcp_timeout",
                                                             "claude_stable",
                                                             "claude_autoupdate_off",
                                                             "codex_sandbox",
                                                             "codex_mcp_timeout",
                                                             "codex_retries",
                                                             "codex_proxy",
                                                             "claude_proxy",
                                                             "proxy_clear",
                                                             "codex_acl_reset"};

inline bool is_fix_id(std::string_view id) {
  return std::find(kFixIds.begin(), kFixIds.end(), id) != kFixIds.end();
}

}  // namespace kovra::doctor
