/*
 * Builds the one-click check's plan. It runs every check, diagnoses the user's non-blank
 * description with the local rules, gathers candidates from both, and drops anything about
 * language. When every issue line is informational, no candidate remains and the user wrote
 * nothing, it returns without calling the model. Without a saved GPT key, or when the model
 * request yields a notice instead of a reply, a local plan is built from the candidates. Otherwise
 * the model's choices shape the plan.
 */
#include "ai/ai_check.h"

#include <algorithm>

#include "account/saved_account.h"
#include "ai/redaction.h"
#include "base/text.h"
#include "doctor/check_run.h"
#include "doctor/diagnosis.h"

namespace kovra::ai {

namespace {

constexpr std::size_t kDescriptionLimit = 4000;

constexpr const char* kNothingFound = "没有发现可以自动修复的问题。";
constexpr const char* kTaskWithoutText =
    "用户点了「一键检测」，没有描述具体问题。请判断哪些问题需要修复，并选择对应的修复项。";
constexpr const char* kTaskWithText =
    "用户描述了遇到的问题（见「用户描述的问题」）。请结合本机检测结果判断原因，只选和用户描述相关"
    "的修复项。";

// Language rows are recognised by these two text fragments, which keeps them out of the lines the
// model is sent.
bool is_language_line(const std::string& line) {
  return line.find("/ 语言 /") != std::string::npos || line.find("语言：") != std::string::npos;
}

}  // namespace

AiCheckParts default_ai_check_parts() {
  AiCheckParts parts;
  parts.run_checks = [] { return doctor::run_all_checks(std::nullopt); };
  parts.diagnose = [](const std::string& text) {
    return doctor::diagnoses_to_value(doctor::local_diagnosis(text));
  };
  return parts;
}

std::string cut_description(std::string_view text) {
  std::vector<char32_t> characters = utf8_decode(text);
  // Counted in code points: 4000 Chinese characters stay whole even though they take 12000 bytes.
  if (characters.size() <= kDescriptionLimit) return std::string(text);
  characters.resize(kDescriptionLimit);
  return utf8_encode(characters);
}

Result<AiPlan> ai_check(const std::optional<std::string>& given, const AiCheckParts& parts) {
  const std::vector<doctor::CheckItem> rows = TRY(parts.run_checks());
  Json checks = doctor::check_items_to_value(rows);

  std::optional<std::string> text;
  if (given) {
    std::string cut = cut_description(*given);
    // A description that is only spaces after cutting counts as none, so it neither triggers
    // diagnosis nor changes the task text.
    if (!trim_unicode(cut).empty()) text = std::move(cut);
  }
  const Json diagnosis = text ? parts.diagnose(*text) : Json(nullptr);

  std::vector<FixCandidate> candidates = collect_fix_candidates(checks, diagnosis);
  std::erase_if(candidates, [](const FixCandidate& c) { return is_language_fix(c.id); });

  std::vector<std::string> lines = issue_lines(checks);
  std::erase_if(lines, is_language_line);
  // Only the redacted text goes into the model's lines; the diagnosis above saw it unredacted.
  if (text) lines.push_back(fmt("用户描述的问题：{}", redact_for_model(*text)));

  // An empty list counts as all informational.
  const bool all_info = std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
    return starts_with(line, "[info]");
  });
  if (all_info && candidates.empty() && !text) {
    AiPlan plan;
    plan.summary = "本机检测全部正常，没有需要修复的项，所以这次没有调用 AI（不扣费）。";
    plan.checks = std::move(checks);
    return plan;
  }

  const std::optional<std::string> key = account::saved_gpt_key();
  if (!key) return local_plan(candidates, std::move(checks), ai_unavailable_note(), kNothingFound);

  AiOutcome outcome = ai_request(*key, text ? kTaskWithText : kTaskWithoutText, lines, candidates);
  if (auto* notice = std::get_if<std::string>(&outcome)) {
    return local_plan(candidates, std::move(checks), std::move(*notice), kNothingFound);
  }
  AiReply& reply = std::get<AiReply>(outcome);
  AiPlan plan = build_plan(true, std::move(reply.summary), reply.choices, candidates,
                           std::move(checks), std::nullopt);
  mark_ai_plan(plan, reply.tokens);
  return plan;
}

Result<Json> ai_check_command(const Json& args, const surface::CommandContext&) {
  const AiPlan plan = TRY(ai_check(json_string_member(args, "text"), default_ai_check_parts()));
  return plan_to_value(plan);
}

}  // namespace kovra::ai
