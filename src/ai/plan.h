// Plans: the fixes offered to the user after a check, chosen by the model or by local rules,
// together with the check rows they were made from. A plan only ever names fixes that a check
// row or a diagnosis row offered, with the parameters those rows gave.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_request.h"
#include "base/json.h"

namespace kovra::ai {

// The fixes that switch Codex and Claude to Chinese. The one-click check leaves them to the
// one-click Chinese plan, which offers nothing else.
inline constexpr std::array<std::string_view, 4> kLanguageFixIds = {
    "codex_ui_zh", "codex_chinese", "claude_ui_zh", "claude_chinese"};
bool is_language_fix(std::string_view id);

struct AiPlan {
  bool ai = false;  // the model chose the fixes
  std::string summary;
  std::vector<FixCandidate> fixes;
  Json checks = Json::array();      // the check rows the plan was made from
  std::optional<std::string> note;  // why the model was not used, or its notice
  std::optional<std::string> model;
  std::uint64_t tokens = 0;
};

// {ai, summary, fixes: [{id, label, params, reason}], checks, note, model, tokens}
Json plan_to_value(const AiPlan& plan);

// One candidate per fix that the check rows, then the diagnosis rows (null when there are
// none), offer; the first finding of a fix wins.
std::vector<FixCandidate> collect_fix_candidates(const Json& checks, const Json& diagnosis);

// Appends the fix of a finding unless its id is no text or is already in the list.
void add_fix_candidate(std::vector<FixCandidate>& candidates, const Json& fix, std::string reason);

// "[level] group / title：detail" for every row that is not ok, redacted for the model.
std::vector<std::string> issue_lines(const Json& checks);

// The plan of the chosen fixes: each choice that names a candidate, once, in the model's order,
// with the candidate's label and parameters and the model's reason unless it is blank.
AiPlan build_plan(bool ai, std::string summary, const std::vector<PlanChoice>& choices,
                  const std::vector<FixCandidate>& candidates, Json checks,
                  std::optional<std::string> note);

// The plan came from the model.
void mark_ai_plan(AiPlan& plan, std::uint64_t tokens);

// Every candidate, with a counted summary; `empty_text` as the summary when there is none.
AiPlan local_plan(const std::vector<FixCandidate>& candidates, Json checks,
                  std::optional<std::string> note, std::string empty_text);

// Why there is no model this time: signed out, or signed in without a GPT key.
std::string ai_unavailable_note();

}  // namespace kovra::ai
