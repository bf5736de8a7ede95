#include "ai/ai_zh.h"

#include <exception>

#include "account/saved_account.h"
#include "base/runtime.h"
#include "base/text.h"
#include "doctor/desktop_config.h"
#include "doctor/language.h"

namespace kovra::ai {

namespace {

constexpr const char* kTask =
    "用户点了「一键中文」，要把 Codex 和 Claude 的界面和回复都改成简体中文。请选出还需要修改的项。";
constexpr const char* kApiModeText =
    "Claude 官方暂未给 API 接入模式提供中文界面，已为你设置中文回复。需要中文界面的话，推荐用 "
    "Codex "
    "接入 Kovra。";

AiPlan plan_for(const std::vector<FixCandidate>& candidates, Json rows) {
  if (candidates.empty()) {
    AiPlan plan;
    plan.summary = "Codex 和 Claude 的界面与回复已经是中文，无需修改。";
    plan.checks = std::move(rows);
    return plan;
  }
  const std::optional<std::string> key = account::saved_gpt_key();
  if (!key) return local_plan(candidates, std::move(rows), ai_unavailable_note(), "");
  AiOutcome outcome = ai_request(*key, kTask, issue_lines(rows), candidates);
  if (auto* notice = std::get_if<std::string>(&outcome)) {
    return local_plan(candidates, std::move(rows), std::move(*notice), "");
  }
  AiReply& reply = std::get<AiReply>(outcome);
  // A model that chose nothing gets overruled: every offered fix, its summary as the note.
  if (reply.choices.empty()) {
    return local_plan(candidates, std::move(rows), std::move(reply.summary), "");
  }
  AiPlan plan = build_plan(true, std::move(reply.summary), reply.choices, candidates,
                           std::move(rows), std::nullopt);
  mark_ai_plan(plan, reply.tokens);
  return plan;
}

}  // namespace

AiZhParts default_ai_zh_parts() {
  AiZhParts parts;
  parts.desktop_api_mode = doctor::desktop_api_mode;
  parts.language_rows = doctor::collect_zh_checks;
  return parts;
}

Result<AiPlan> ai_zh(const AiZhParts& parts) {
  bool api_mode = false;
  try {
    api_mode = spawn_blocking(parts.desktop_api_mode).get();
  } catch (const std::exception&) {
    // The test of the desktop app never stops the plan.
  }
  std::vector<doctor::CheckItem> rows;
  try {
    rows = spawn_blocking(parts.language_rows).get();
  } catch (const std::exception& e) {
    return fail(fmt("语言检查的任务异常结束：{}", e.what()));
  }
  Json checks = doctor::check_items_to_value(rows);

  std::vector<FixCandidate> candidates = collect_fix_candidates(checks, nullptr);
  std::erase_if(candidates, [](const FixCandidate& c) { return !is_language_fix(c.id); });

  AiPlan plan = plan_for(candidates, std::move(checks));
  if (api_mode) {
    if (plan.fixes.empty()) plan.summary = "Codex 的界面和回复、Claude 的回复都已经是中文。";
    plan.note = plan.note ? fmt("{}\n{}", *plan.note, kApiModeText) : std::string(kApiModeText);
  }
  return plan;
}

Result<Json> ai_zh_command(const Json&, const surface::CommandContext&) {
  const AiPlan plan = TRY(ai_zh(default_ai_zh_parts()));
  return plan_to_value(plan);
}

}  // namespace kovra::ai
