/*
 * Turns the command's decoded argument into an ImportRequest and runs it. import_config first
 * checks the key and resolves the provider, returning an error before any import when either
 * fails. It then imports into Claude Code and into Codex, each only when that tool's trimmed model
 * is non-empty and regardless of the other's outcome. Each success is recorded in the history, and
 * the answer holds one {target, ok, message} item per attempted tool.
 */
#include "config/import_request.h"

#include <algorithm>

#include "base/text.h"
#include "config/codex_import.h"
#include "config/history.h"
#include "config/paths.h"
#include "config/text_helpers.h"

namespace kovra::config {

namespace {

std::optional<std::string> optional_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

Json import_result(Target target, bool ok, std::string message) {
  Json item = Json::object();
  item["target"] = target_name(target);
  item["ok"] = ok;
  item["message"] = std::move(message);
  return item;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

}  // namespace

const surface::RecordSpec& import_request_record() {
  using surface::ArgKind;
  using surface::Presence;
  static const surface::RecordSpec record{
      "ImportRequest",
      {{"key", ArgKind::string},
       {"claude_model", ArgKind::string, Presence::optional},
       {"codex_model", ArgKind::string, Presence::optional},
       {"models", ArgKind::string_list, Presence::defaults_to_list},
       {"provider", ArgKind::record, Presence::optional_trailing, &provider_record()}}};
  return record;
}

ImportRequest import_request_from(const Json& decoded) {
  ImportRequest request;
  // Every member is read with at(), so this relies on the decoded record holding each field, the
  // optional ones included; optional_text turns any non-string there into nullopt.
  request.key = decoded.at("key").get<std::string>();
  request.claude_model = optional_text(decoded.at("claude_model"));
  request.codex_model = optional_text(decoded.at("codex_model"));
  request.models = decoded.at("models").get<std::vector<std::string>>();
  request.provider = provider_from_json(decoded.at("provider"));
  return request;
}

Result<std::string> checked_key(const std::string& raw) {
  // Outer white space is trimmed first, so only white space inside the key is refused: " sk-a b "
  // trims to "sk-a b" and fails with kKeyHasSpaces, while " sk-ab " yields "sk-ab".
  std::string key = trim_unicode(raw);
  if (key.empty()) return fail("请先填写 API Key");
  const auto chars = utf8_decode(key);
  if (std::any_of(chars.begin(), chars.end(), is_unicode_space)) {
    return fail(kKeyHasSpaces);
  }
  return key;
}

std::string claude_summary(const std::string& model, const ClaudeImportOutcome& outcome) {
  std::string text = fmt("Claude Code 已切换到 {}", model);
  // joined puts the separator only between parts, so also = {"A", "B"} reads "A、B".
  if (!outcome.also.empty()) text += fmt("，同时配置了{}", joined(outcome.also, "、"));
  if (!outcome.notes.empty()) text += fmt("。注意：{}", joined(outcome.notes, "；"));
  return text;
}

std::string codex_summary(const Provider& provider, const std::string& model) {
  return fmt("Codex 已通过 {} 切换到 {}", provider.name, model);
}

Result<Json> import_config(const ImportRequest& request) {
  const std::string key = TRY(checked_key(request.key));
  const Provider provider = TRY(resolve_provider(request.provider));
  const auto claude_model = trimmed_nonempty(request.claude_model);
  const auto codex_model = trimmed_nonempty(request.codex_model);
  if (!claude_model && !codex_model) return fail("请至少选择一个客户端");

  Json results = Json::array();
  if (claude_model) {
    // Claude Code receives only the provider's claude_base, while Codex below receives the whole
    // provider.
    auto outcome = import_claude(key, *claude_model, request.models, provider.claude_base);
    if (outcome) {
      (void)add_history(Target::claude, key, *claude_model, request.models, provider);
      results.push_back(
          import_result(Target::claude, true, claude_summary(*claude_model, *outcome)));
    } else {
      results.push_back(import_result(Target::claude, false, outcome.error()));
    }
  }
  if (codex_model) {
    auto done = import_codex(key, *codex_model, request.models, provider);
    if (done) {
      (void)add_history(Target::codex, key, *codex_model, request.models, provider);
      results.push_back(import_result(Target::codex, true, codex_summary(provider, *codex_model)));
    } else {
      results.push_back(import_result(Target::codex, false, done.error()));
    }
  }
  return results;
}

}  // namespace kovra::config
