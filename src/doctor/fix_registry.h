// The one place where a named fix is carried out. Check rows, diagnosis rows, the AI plan and
// the tool pages only name a fix; `apply_fix` validates its parameters, stages its edits and
// hands them to the commit, so that every applied fix can be undone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "surface/command.h"

namespace kovra::doctor {

struct FixParams {
  std::optional<std::string> url;   // codex_proxy, claude_proxy
  std::optional<std::string> path;  // claude_ca, claude_git_bash
};

// The record of `apply_fix`'s `params`: `url` then `path`, both optional.
const surface::RecordSpec& fix_params_record();
// From the decoded record (null: both none).
FixParams fix_params_from(const Json& record);

// Carries out the fix; the answer is the message to show.
Result<std::string> run_fix(std::string_view id, const FixParams& params);

// A proxy URL as the fixes write it: trimmed, trailing '/' removed, scheme http, https, socks5
// or socks5h, no user name, a host and a port from 1 to 65535.
Result<std::string> normalize_proxy_url(std::string_view url);

// Whether a fix can have written this file: the files undo is allowed to write back.
Result<bool> fix_may_edit(const std::filesystem::path& path);

// The command bodies.
Result<Json> apply_fix_command(const Json& args, const surface::CommandContext& context);
Result<Json> undo_fix_command(const Json& args, const surface::CommandContext& context);
Result<Json> list_fixes_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::doctor
