#include "ai/plan.h"

#include <algorithm>

#include "account/saved_account.h"
#include "ai/redaction.h"
#include "base/text.h"

namespace kovra::ai {

namespace {

std::string text_member(const Json& object, const char* name) {
  return json_string_member(object, name).value_or("");
}

// The rows of a list that offer a fix, each with "title：{text_key}" as the reason.
void add_offered(std::vector<FixCandidate>& candidates, const Json& rows, const char* text_key) {
  if (!rows.is_array()) return;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    auto fix = row.find("fix");
    if (fix == row.end() || fix->is_null()) continue;
    add_fix_candidate(candidates, *fix,
                      fmt("{}：{}", text_member(row, "title"), text_member(row, text_key)));
  }
}

}  // namespace

bool is_language_fix(std::string_view id) {
  return std::find(kLanguageFixIds.begin(), kLanguageFixIds.end(), id) != kLanguageFixIds.end();
}

Json plan_to_value(const AiPlan& plan) {
  Json fixes = Json::array();
  for (const FixCandidate& fix : plan.fixes) {
    Json item = Json::object();
    item["id"] = fix.id;
    item["label"] = fix.label;
    item["params"] = fix.params;
    item["reason"] = fix.reason;
    fixes.push_back(std::move(item));
  }
  Json value = Json::object();
  value["ai"] = plan.ai;
  value["summary"] = plan.summary;
  value["fixes"] = std::move(fixes);
  value["checks"] = plan.checks;
  value["note"] = plan.note ? Json(*plan.note) : Json(nullptr);
  value["model"] = plan.model ? Json(*plan.model) : Json(nullptr);
  value["tokens"] = plan.tokens;
  return value;
}

void add_fix_candidate(std::vector<FixCandidate>& candidates, const Json& fix, std::string reason) {
  auto id = json_string_member(fix, "id");
  if (!id) return;
  const bool known = std::any_of(candidates.begin(), candidates.end(),
                                 [&](const FixCandidate& c) { return c.id == *id; });
  if (known) return;
  Json params = nullptr;
  if (auto found = fix.find("params"); found != fix.end()) params = *found;
  candidates.push_back({std::move(*id), json_string_member(fix, "label").value_or("修复"),
                        std::move(params), std::move(reason)});
}

std::vector<FixCandidate> collect_fix_candidates(const Json& checks, const Json& diagnosis) {
  std::vector<FixCandidate> candidates;
  add_offered(candidates, checks, "detail");
  add_offered(candidates, diagnosis, "cause");
  return candidates;
}

std::vector<std::string> issue_lines(const Json& checks) {
  std::vector<std::string> lines;
  if (!checks.is_array()) return lines;
  for (const Json& row : checks) {
    if (json_string_member(row, "level") == "ok") continue;
    lines.push_back(redact_for_model(fmt("[{}] {} / {}：{}", text_member(row, "level"),
                                         text_member(row, "group"), text_member(row, "title"),
                                         text_member(row, "detail"))));
  }
  return lines;
}

AiPlan build_plan(bool ai, std::string summary, const std::vector<PlanChoice>& choices,
                  const std::vector<FixCandidate>& candidates, Json checks,
                  std::optional<std::string> note) {
  AiPlan plan;
  plan.ai = ai;
  plan.summary = std::move(summary);
  plan.checks = std::move(checks);
  plan.note = std::move(note);
  for (const auto& [id, reason] : choices) {
    auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const FixCandidate& c) { return c.id == id; });
    if (candidate == candidates.end()) continue;
    const bool chosen = std::any_of(plan.fixes.begin(), plan.fixes.end(),
                                    [&](const FixCandidate& f) { return f.id == id; });
    if (chosen) continue;
    // Id, label and parameters are always the candidate's: the model only picks among them.
    FixCandidate fix = *candidate;
    if (!trim_unicode(reason).empty()) fix.reason = reason;
    plan.fixes.push_back(std::move(fix));
  }
  return plan;
}

void mark_ai_plan(AiPlan& plan, std::uint64_t tokens) {
  plan.model = kPlanModel;
  plan.tokens = tokens;
}

AiPlan local_plan(const std::vector<FixCandidate>& candidates, Json checks,
                  std::optional<std::string> note, std::string empty_text) {
  if (candidates.empty()) {
    return build_plan(false, std::move(empty_text), {}, candidates, std::move(checks),
                      std::move(note));
  }
  std::vector<PlanChoice> every;
  for (const FixCandidate& candidate : candidates) every.emplace_back(candidate.id, "");
  return build_plan(false,
                    fmt("本地规则找到 {} 项可以修复的问题。", std::to_string(candidates.size())),
                    every, candidates, std::move(checks), std::move(note));
}

std::string ai_unavailable_note() {
  if (!account::load_saved_account()) {
    return "登录 Kovra 账号后，AI 会帮你分析原因并挑选修复项。新用户注册时填写邀请码可领 ¥1。";
  }
  return "已登录，但账号里还没有 GPT 池密钥，这次用的是本地规则。重新打开 Kovra 会自动开通，之后 "
         "AI 就会参与分析。";
}

}  // namespace kovra::ai
