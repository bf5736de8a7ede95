#include "ai/plan.h"

#include <gtest/gtest.h>

#include "ai_fixture.h"

namespace kovra::ai {
namespace {

const Json kChecks = Json::parse(R"([
  {"group":"配置","title":"Codex 沙盒","level":"warn","detail":"elevated 会失败",
   "fix":{"id":"codex_sandbox","label":"改为 unelevated","params":null},"open":null},
  {"group":"客户端","title":"Codex","level":"ok","detail":"0.5","fix":null,"open":null},
  {"group":"网络","title":"Codex 代理","level":"info","detail":"直连",
   "fix":{"id":"codex_proxy","params":{"url":"http://127.0.0.1:7890"}},"open":null},
  {"group":"配置","title":"Git Bash","level":"err",
   "fix":{"id":7,"label":"不算"},"open":null},
  {"level":"warn","fix":{"id":"proxy_clear","label":"清除代理"}}
])");

const Json kDiagnosis = Json::parse(R"([
  {"title":"Codex 沙盒初始化失败","cause":"改成 unelevated",
   "fix":{"id":"codex_sandbox","label":"另一个标签","params":null},"open":null},
  {"title":"输出超过上限","cause":"设为 32000",
   "fix":{"id":"claude_max_output","label":"设为 32000","params":null},"open":null},
  {"title":"证书校验失败","cause":"换证书","fix":null,"open":"proxy"}
])");

TEST(CollectFixCandidatesTest, RowsThenDiagnosisFirstFindingWins) {
  const std::vector<FixCandidate> expected = {
      {"codex_sandbox", "改为 unelevated", nullptr, "Codex 沙盒：elevated 会失败"},
      {"codex_proxy", "修复", Json{{"url", "http://127.0.0.1:7890"}}, "Codex 代理：直连"},
      {"proxy_clear", "清除代理", nullptr, "："},
      {"claude_max_output", "设为 32000", nullptr, "输出超过上限：设为 32000"},
  };
  EXPECT_EQ(collect_fix_candidates(kChecks, kDiagnosis), expected);
  EXPECT_EQ(collect_fix_candidates(Json::object(), nullptr), std::vector<FixCandidate>{});
}

TEST(IssueLinesTest, EveryRowButTheFineOnesRedacted) {
  const Json checks = Json::parse(R"([
    {"group":"网络","title":"Codex 代理","level":"err",
     "detail":"设置了 http://bob:pw@127.0.0.1:7890 和 sk-abcdefghijklmn"},
    {"group":"客户端","title":"Codex","level":"ok","detail":"fine"},
    {"level":"info"},
    {"group":"语言","title":"Codex 回复语言","level":7,"detail":"x"}
  ])");
  EXPECT_EQ(
      issue_lines(checks),
      (std::vector<std::string>{"[err] 网络 / Codex 代理：设置了 http://127.0.0.1:7890 和 sk-***",
                                "[info]  / ：", "[] 语言 / Codex 回复语言：x"}));
}

TEST(BuildPlanTest, OnlyCandidatesOnceWithTheirOwnLabelAndParameters) {
  const std::vector<FixCandidate> candidates = collect_fix_candidates(kChecks, kDiagnosis);
  const std::vector<PlanChoice> choices = {
      {"codex_proxy", " 走代理 "}, {"zh_all", "不在候选里"},        {"codex_sandbox", " \n\t"},
      {"codex_proxy", "第二次"},   {"CODEX_SANDBOX", "大小写不同"},
  };
  const AiPlan plan = build_plan(true, "总结", choices, candidates, Json::array(), std::nullopt);
  const std::vector<FixCandidate> expected = {
      // The model's reason is kept as it came; the parameters are the candidate's.
      {"codex_proxy", "修复", Json{{"url", "http://127.0.0.1:7890"}}, " 走代理 "},
      // A blank reason gives way to the candidate's.
      {"codex_sandbox", "改为 unelevated", nullptr, "Codex 沙盒：elevated 会失败"},
  };
  EXPECT_EQ(plan.fixes, expected);
  EXPECT_TRUE(plan.ai);
  EXPECT_EQ(plan.model, std::nullopt);
  EXPECT_EQ(plan.tokens, 0u);

  EXPECT_TRUE(build_plan(true, "", choices, {}, Json::array(), std::nullopt).fixes.empty());
  EXPECT_TRUE(build_plan(true, "", {}, candidates, Json::array(), std::nullopt).fixes.empty());
}

TEST(LocalPlanTest, EveryCandidateWithACountedSummaryOrTheEmptyText) {
  const std::vector<FixCandidate> candidates = collect_fix_candidates(kChecks, nullptr);
  AiPlan plan = local_plan(candidates, Json::array({1}), "原因", "没有");
  EXPECT_EQ(plan.summary, "本地规则找到 3 项可以修复的问题。");
  EXPECT_EQ(plan.fixes, candidates);
  EXPECT_FALSE(plan.ai);
  EXPECT_EQ(plan.note, "原因");

  plan = local_plan({}, Json::array(), "原因", "没有发现可以自动修复的问题。");
  EXPECT_EQ(plan.summary, "没有发现可以自动修复的问题。");
  EXPECT_TRUE(plan.fixes.empty());
}

TEST(PlanToValueTest, KeysInTheirOrderAbsentOnesAsNull) {
  AiPlan plan =
      build_plan(true, "s", {{"codex_proxy", ""}}, collect_fix_candidates(kChecks, nullptr),
                 Json::parse(R"([{"group":"g"}])"), std::nullopt);
  EXPECT_EQ(json_compact(plan_to_value(plan)),
            R"({"ai":true,"summary":"s","fixes":[{"id":"codex_proxy","label":"修复",)"
            R"("params":{"url":"http://127.0.0.1:7890"},"reason":"Codex 代理：直连"}],)"
            R"("checks":[{"group":"g"}],"note":null,"model":null,"tokens":0})");
  mark_ai_plan(plan, 42);
  plan.note = "n";
  const Json value = plan_to_value(plan);
  EXPECT_EQ(value["model"], "gpt-6.1-sol");
  EXPECT_EQ(value["tokens"], 42);
  EXPECT_EQ(value["note"], "n");
}

class AiUnavailableNoteTest : public testing::AiTest {};

TEST_F(AiUnavailableNoteTest, SaysWhetherTheUserIsSignedIn) {
  EXPECT_EQ(ai_unavailable_note(), testing::kNotSignedInNote);
  sign_in(std::nullopt);
  EXPECT_EQ(ai_unavailable_note(), testing::kNoKeyNote);
}

}  // namespace
}  // namespace kovra::ai
