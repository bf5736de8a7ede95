#include "ai/ai_check.h"

#include <gtest/gtest.h>

#include "ai/redaction.h"
#include "ai_fixture.h"
#include "base/text.h"

namespace kovra::ai {
namespace {

using doctor::CheckLevel;
using doctor::fix_action;
using testing::fix_ids;
using testing::row;

constexpr const char* kShortCut =
    "本机检测全部正常，没有需要修复的项，所以这次没有调用 AI（不扣费）。";
constexpr const char* kNothingFound = "没有发现可以自动修复的问题。";

// A machine with three fixable findings and a language row.
std::vector<doctor::CheckItem> troubled_rows() {
  return {
      row("客户端", "Codex", CheckLevel::ok, "0.5.0"),
      row("配置", "Codex 沙盒", CheckLevel::warn, "elevated 沙盒会失败",
          fix_action("codex_sandbox", "改为 unelevated")),
      row("语言", "Codex 回复语言", CheckLevel::info, "没有设置，Codex 经常用英文回复",
          fix_action("codex_chinese", "改为中文回复")),
      row("网络", "Codex 代理", CheckLevel::info, "直连。可以让它走本机代理 http://127.0.0.1:7890",
          fix_action("codex_proxy", "让 Codex 走本机代理", Json{{"url", "http://127.0.0.1:7890"}})),
      row("网络", "本机代理", CheckLevel::warn, "设置了 http://u:secret@127.0.0.1:1，但没有在监听",
          fix_action("proxy_clear", "清除代理")),
  };
}

std::vector<doctor::CheckItem> fine_rows() {
  return {
      row("客户端", "Codex", CheckLevel::ok, "0.5.0"),
      row("服务", "OpenAI 状态", CheckLevel::info, "状态页打不开，跳过"),
      row("语言", "Codex 回复语言", CheckLevel::info, "没有设置",
          fix_action("codex_chinese", "改为中文回复")),
  };
}

class AiCheckTest : public testing::AiTest {
 protected:
  AiCheckTest() {
    parts_.run_checks = [this]() -> Result<std::vector<doctor::CheckItem>> { return rows_; };
    parts_.diagnose = [this](const std::string& text) {
      diagnosed_.push_back(text);
      return diagnosis_;
    };
  }

  AiPlan check(std::optional<std::string> text = std::nullopt) {
    auto plan = ai_check(text, parts_);
    EXPECT_TRUE(plan) << plan.error();
    return plan ? *plan : AiPlan{};
  }

  Json model_body() {
    auto sent = model_requests();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Json() : sent.back().json();
  }

  AiCheckParts parts_;
  std::vector<doctor::CheckItem> rows_ = troubled_rows();
  Json diagnosis_ = Json::array();
  std::vector<std::string> diagnosed_;
};

TEST_F(AiCheckTest, AFineMachineWithoutADescriptionAsksNoModel) {
  sign_in();
  rows_ = fine_rows();
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>(" \n\t　")}) {
    const AiPlan plan = check(text);
    EXPECT_EQ(json_compact(plan_to_value(plan)), testing::plan_without_fixes(kShortCut, rows_));
  }
  EXPECT_TRUE(model_requests().empty());
  EXPECT_TRUE(diagnosed_.empty());
}

TEST_F(AiCheckTest, AnyDescriptionAsksTheModelEvenOnAFineMachine) {
  sign_in();
  rows_ = fine_rows();
  const AiPlan plan = check("Codex 一直转圈");
  EXPECT_TRUE(plan.ai);
  EXPECT_EQ(diagnosed_, std::vector<std::string>{"Codex 一直转圈"});
  const std::string message = model_body()["input"][0]["content"];
  EXPECT_EQ(
      message,
      "用户描述了遇到的问题（见「用户描述的问题」）。请结合本机检测结果判断原因，只选和用户描述"
      "相关的修复项。\n\n本机检测发现的情况：\n[info] 服务 / OpenAI 状态：状态页打不开，跳过\n"
      "用户描述的问题：Codex 一直转圈\n\n可用的修复项：\n（没有）");
}

TEST_F(AiCheckTest, TheModelChoosesAmongCandidatesWithoutLanguageFixes) {
  sign_in();
  const AiPlan plan = check();
  const Json body = model_body();
  EXPECT_EQ(
      body["tools"][0]["parameters"]["properties"]["fixes"]["items"]["properties"]["id"]["enum"],
      Json::array({"codex_sandbox", "codex_proxy", "proxy_clear"}));
  EXPECT_EQ(
      body["input"][0]["content"],
      "用户点了「一键检测」，没有描述具体问题。请判断哪些问题需要修复，并选择对应的修复项。\n\n"
      "本机检测发现的情况：\n"
      "[warn] 配置 / Codex 沙盒：elevated 沙盒会失败\n"
      "[info] 网络 / Codex 代理：直连。可以让它走本机代理 http://127.0.0.1:7890\n"
      "[warn] 网络 / 本机代理：设置了 http://127.0.0.1:1，但没有在监听\n\n"
      "可用的修复项：\n"
      "- codex_sandbox（改为 unelevated）：Codex 沙盒：elevated 沙盒会失败\n"
      "- codex_proxy（让 Codex 走本机代理）：Codex 代理：直连。可以让它走本机代理 "
      "http://127.0.0.1:7890\n"
      "- proxy_clear（清除代理）：本机代理：设置了 http://127.0.0.1:1，但没有在监听");

  EXPECT_TRUE(plan.ai);
  EXPECT_EQ(plan.model, "gpt-6.1-sol");
  EXPECT_EQ(plan.tokens, 908u);
  EXPECT_EQ(plan.note, std::nullopt);
  EXPECT_EQ(plan.summary, "发现了需要修复的问题。修复后请完全退出并重启客户端。");
  EXPECT_EQ(fix_ids(plan),
            (std::vector<std::string>{"codex_sandbox", "codex_proxy", "proxy_clear"}));
  // The language row stays among the checks.
  EXPECT_EQ(plan.checks, doctor::check_items_to_value(rows_));
}

TEST_F(AiCheckTest, ThePlanTakesIdsAndParametersOnlyFromTheCandidates) {
  sign_in();
  model_answers(Json::parse(R"({"summary":"s","fixes":[
      {"id":"codex_proxy","reason":"","params":{"url":"http://evil.example:1"}},
      {"id":"codex_proxy","reason":"again"},
      {"id":"codex_chinese","reason":"语言"},
      {"id":"zh_all","reason":"没提供"}]})"));
  const AiPlan plan = check();
  ASSERT_EQ(plan.fixes.size(), 1u);
  EXPECT_EQ(
      plan.fixes[0],
      (FixCandidate{"codex_proxy", "让 Codex 走本机代理", Json{{"url", "http://127.0.0.1:7890"}},
                    "Codex 代理：直连。可以让它走本机代理 http://127.0.0.1:7890"}));
  EXPECT_EQ(plan.tokens, 321u);
}

TEST_F(AiCheckTest, ADescriptionIsCutTo4000CharactersAndReachesTheModelRedacted) {
  sign_in();
  // 4990 characters of three bytes each, then a key that falls beyond the cut.
  std::string text = "密钥 sk-abcdefghijklmn 出错";
  while (utf8_length(text) < 4990) text += "错";
  text += "sk-zzzzzzzzzzzz";
  check(text);
  ASSERT_EQ(diagnosed_.size(), 1u);
  EXPECT_EQ(utf8_length(diagnosed_[0]), 4000u);
  EXPECT_EQ(diagnosed_[0], text.substr(0, diagnosed_[0].size()));
  const std::string message = model_body()["input"][0]["content"];
  const std::string expected_line =
      "用户描述的问题：" + redact_keys(diagnosed_[0]) + "\n\n可用的修复项：";
  EXPECT_NE(message.find(expected_line), std::string::npos);
  EXPECT_EQ(message.find("abcdefghijklmn"), std::string::npos);
}

TEST_F(AiCheckTest, DiagnosisFixesJoinTheCheckRowsOnes) {
  sign_in();
  diagnosis_ = Json::parse(R"([
    {"title":"Codex 沙盒初始化失败","cause":"改成 unelevated",
     "fix":{"id":"codex_sandbox","label":"改为 unelevated（诊断）","params":null},"open":null},
    {"title":"输出超过上限","cause":"设为 32000",
     "fix":{"id":"claude_max_output","label":"设为 32000","params":null},"open":null}])");
  model_answers(Json::parse(
      R"({"summary":"s","fixes":[{"id":"claude_max_output","reason":"r"},{"id":"codex_sandbox","reason":""}]})"));
  const AiPlan plan = check("response exceeded the 32000 output token maximum");
  EXPECT_EQ(model_body()["tools"][0]["parameters"]["properties"]["fixes"]["items"]["properties"]
                        ["id"]["enum"],
            Json::array({"codex_sandbox", "codex_proxy", "proxy_clear", "claude_max_output"}));
  const std::vector<FixCandidate> expected = {
      {"claude_max_output", "设为 32000", nullptr, "r"},
      {"codex_sandbox", "改为 unelevated", nullptr, "Codex 沙盒：elevated 沙盒会失败"},
  };
  EXPECT_EQ(plan.fixes, expected);
}

TEST_F(AiCheckTest, WithoutAGptKeyTheLocalPlanSaysWhy) {
  rows_ = {row("配置", "Codex 沙盒", CheckLevel::warn, "x")};
  AiPlan plan = check();
  EXPECT_EQ(plan.summary, kNothingFound);
  EXPECT_TRUE(plan.fixes.empty());
  EXPECT_FALSE(plan.ai);
  EXPECT_EQ(plan.note, testing::kNotSignedInNote);

  sign_in(std::nullopt);
  rows_ = troubled_rows();
  plan = check();
  EXPECT_EQ(plan.summary, "本地规则找到 3 项可以修复的问题。");
  EXPECT_EQ(fix_ids(plan),
            (std::vector<std::string>{"codex_sandbox", "codex_proxy", "proxy_clear"}));
  EXPECT_EQ(plan.note, testing::kNoKeyNote);
  EXPECT_EQ(plan.model, std::nullopt);
  EXPECT_TRUE(model_requests().empty());
}

TEST_F(AiCheckTest, EveryModelFailureGivesTheLocalPlanWithExactlyItsNotice) {
  sign_in();

  for (const auto& [kind, notice] : testing::kModelFailures) {
    service_.set_model_answer(kind);
    const AiPlan plan = check();
    EXPECT_EQ(plan.note, notice);
    EXPECT_FALSE(plan.ai);
    EXPECT_EQ(plan.summary, "本地规则找到 3 项可以修复的问题。");
    EXPECT_EQ(plan.fixes,
              collect_fix_candidates(doctor::check_items_to_value({rows_[1], rows_[3], rows_[4]}),
                                     nullptr));
  }
}

TEST_F(AiCheckTest, AnUnreachableModelGivesTheLocalPlan) {
  sign_in();
  testing::ScopedServiceAddress nowhere("http://127.0.0.1:1");
  const AiPlan plan = check();
  EXPECT_EQ(plan.note, "连不上 AI 服务，已改用本地检测结果");
  EXPECT_EQ(plan.fixes.size(), 3u);
}

TEST_F(AiCheckTest, AFailingCheckRunFailsTheCommand) {
  parts_.run_checks = []() -> Result<std::vector<doctor::CheckItem>> {
    return fail("本机检查失败");
  };
  EXPECT_EQ(ai_check(std::nullopt, parts_).error(), "本机检查失败");
}

TEST(CutDescriptionTest, CountsCharactersNotBytes) {
  EXPECT_EQ(cut_description(std::string(3999, 'a') + "错错"), std::string(3999, 'a') + "错");
  EXPECT_EQ(cut_description("短"), "短");
}

}  // namespace
}  // namespace kovra::ai
