// The API import: checks the key and the provider, imports into Claude Code and into Codex
// (each only when a model is given for it), remembers each successful import and answers one
// result per tool.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "config/claude_import.h"
#include "config/providers.h"
#include "surface/command.h"

namespace kovra::config {

struct ImportRequest {
  std::string key;
  std::optional<std::string> claude_model;
  std::optional<std::string> codex_model;
  std::vector<std::string> models;
  std::optional<Provider> provider;  // none: the default provider
};

// The command argument record, and the request read from its decoded form.
const surface::RecordSpec& import_request_record();
ImportRequest import_request_from(const Json& decoded);

// The answer to a key that holds white space: it cannot go into a header as it stands.
inline constexpr const char* kKeyHasSpaces = "API Key 中包含空格或换行，请重新复制";

// The key trimmed, or "请先填写 API Key" / kKeyHasSpaces.
Result<std::string> checked_key(const std::string& raw);

// "Claude Code 已切换到 {model}", then the other clients configured and the notes.
std::string claude_summary(const std::string& model, const ClaudeImportOutcome& outcome);
// "Codex 已通过 {provider} 切换到 {model}".
std::string codex_summary(const Provider& provider, const std::string& model);

// The command: a list of {target, ok, message}, Claude Code first.
Result<Json> import_config(const ImportRequest& request);

}  // namespace kovra::config
