#include "ai/ai_zh.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ai_fixture.h"

namespace kovra::ai {
namespace {

using doctor::CheckLevel;
using doctor::fix_action;
using testing::row;

constexpr const char* kApiModeText =
    "Claude 官方暂未给 API 接入模式提供中文界面，已为你设置中文回复。需要中文界面的话，推荐用 "
    "Codex "
    "接入 Kovra。";

std::vector<doctor::CheckItem> chinese_rows() {
  return {
      row("语言", "Codex 界面语言", CheckLevel::ok, "桌面版界面为中文（zh-CN）"),
      row("语言", "Claude 桌面版界面语言", CheckLevel::ok, "已开启中文（zh-CN）"),
      row("语言", "Codex 回复语言", CheckLevel::ok, "AGENTS.md 里已要求用中文回复"),
      row("语言", "Claude Code 回复语言", CheckLevel::ok, "language = 中文"),
  };
}

// Codex's interface and Claude Code's replies still in English; a stray row offering another
// fix that the Chinese plan never takes.
std::vector<doctor::CheckItem> two_offered() {
  return {
      row("语言", "Codex 界面语言", CheckLevel::info, "跟随系统语言，系统是英文时界面就是英文",
          fix_action("codex_ui_zh", "改为中文")),
      row("语言", "Codex 回复语言", CheckLevel::ok, "AGENTS.md 里已要求用中文回复"),
      row("配置", "Codex 沙盒", CheckLevel::warn, "x",
          fix_action("codex_sandbox", "改为 unelevated")),
      row("语言", "Claude Code 回复语言", CheckLevel::info, "没有设置，回复语言跟随提问",
          fix_action("claude_chinese", "改为中文回复")),
  };
}

class AiZhTest : public testing::AiTest {
 protected:
  AiZhTest() {
    parts_.desktop_api_mode = [this] { return api_mode_; };
    parts_.language_rows = [this] { return rows_; };
  }

  AiPlan plan() {
    auto result = ai_zh(parts_);
    EXPECT_TRUE(result) << result.error();
    return result ? *result : AiPlan{};
  }

  AiZhParts parts_;
  bool api_mode_ = false;
  std::vector<doctor::CheckItem> rows_ = two_offered();
};

TEST_F(AiZhTest, AllChineseAsksNoModel) {
  sign_in();
  rows_ = chinese_rows();
  const AiPlan result = plan();
  EXPECT_EQ(
      json_compact(plan_to_value(result)),
      testing::plan_without_fixes("Codex 和 Claude 的界面与回复已经是中文，无需修改。", rows_));
  EXPECT_TRUE(model_requests().empty());
}

TEST_F(AiZhTest, InApiModeWithNothingLeftTheSummarySpeaksOfTheRepliesOnly) {
  rows_ = chinese_rows();
  rows_[1] = row("语言", "Claude 桌面版界面语言", CheckLevel::info, kApiModeText);
  api_mode_ = true;
  const AiPlan result = plan();
  EXPECT_EQ(result.summary, "Codex 的界面和回复、Claude 的回复都已经是中文。");
  EXPECT_EQ(result.note, kApiModeText);
  EXPECT_TRUE(result.fixes.empty());
}

TEST_F(AiZhTest, SignedOutEveryOfferedLanguageFixWithTheNote) {
  AiPlan result = plan();
  EXPECT_EQ(result.summary, "本地规则找到 2 项可以修复的问题。");
  EXPECT_EQ(testing::fix_ids(result), (std::vector<std::string>{"codex_ui_zh", "claude_chinese"}));
  EXPECT_EQ(result.note, testing::kNotSignedInNote);
  EXPECT_FALSE(result.ai);

  api_mode_ = true;
  result = plan();
  EXPECT_EQ(result.summary, "本地规则找到 2 项可以修复的问题。");
  EXPECT_EQ(result.note, std::string(testing::kNotSignedInNote) + "\n" + kApiModeText);
  EXPECT_TRUE(model_requests().empty());
}

TEST_F(AiZhTest, TheModelSeesEveryLanguageRowAndOnlyLanguageFixes) {
  sign_in();
  const AiPlan result = plan();
  const auto sent = model_requests();
  ASSERT_EQ(sent.size(), 1u);
  const Json body = sent[0].json();
  EXPECT_EQ(
      body["tools"][0]["parameters"]["properties"]["fixes"]["items"]["properties"]["id"]["enum"],
      Json::array({"codex_ui_zh", "claude_chinese"}));
  EXPECT_EQ(body["input"][0]["content"],
            "用户点了「一键中文」，要把 Codex 和 Claude "
            "的界面和回复都改成简体中文。请选出还需要修改的项。"
            "\n\n本机检测发现的情况：\n"
            "[info] 语言 / Codex 界面语言：跟随系统语言，系统是英文时界面就是英文\n"
            "[warn] 配置 / Codex 沙盒：x\n"
            "[info] 语言 / Claude Code 回复语言：没有设置，回复语言跟随提问\n\n"
            "可用的修复项：\n"
            "- codex_ui_zh（改为中文）：Codex 界面语言：跟随系统语言，系统是英文时界面就是英文\n"
            "- claude_chinese（改为中文回复）：Claude Code 回复语言：没有设置，回复语言跟随提问");
  EXPECT_TRUE(result.ai);
  EXPECT_EQ(result.model, "gpt-6.1-sol");
  EXPECT_EQ(result.tokens, 908u);
  EXPECT_EQ(testing::fix_ids(result), (std::vector<std::string>{"codex_ui_zh", "claude_chinese"}));
  EXPECT_EQ(result.checks, doctor::check_items_to_value(rows_));
}

TEST_F(AiZhTest, AModelThatChoosesNothingIsOverruled) {
  sign_in();
  model_answers(Json{{"summary", " 看起来都已经是中文了 "}, {"fixes", Json::array()}});
  const AiPlan result = plan();
  EXPECT_FALSE(result.ai);
  EXPECT_EQ(testing::fix_ids(result), (std::vector<std::string>{"codex_ui_zh", "claude_chinese"}));
  EXPECT_EQ(result.note, "看起来都已经是中文了");
  EXPECT_EQ(result.summary, "本地规则找到 2 项可以修复的问题。");
  EXPECT_EQ(result.model, std::nullopt);
}

TEST_F(AiZhTest, AModelThatNamesOnlyUnknownIdsLeavesAnAiPlanWithoutFixes) {
  sign_in();
  model_answers(Json::parse(R"({"summary":"s","fixes":[{"id":"codex_sandbox","reason":"r"}]})"));
  const AiPlan result = plan();
  EXPECT_TRUE(result.ai);
  EXPECT_TRUE(result.fixes.empty());
  EXPECT_EQ(result.tokens, 321u);
}

TEST_F(AiZhTest, AModelFailureKeepsItsNoticeBeforeTheApiModeText) {
  sign_in();
  api_mode_ = true;
  service_.set_model_answer(testing::ModelAnswer::server_error);
  const AiPlan result = plan();
  EXPECT_EQ(result.note,
            std::string("AI 服务暂时不可用（HTTP 500），已改用本地检测结果\n") + kApiModeText);
  EXPECT_EQ(testing::fix_ids(result), (std::vector<std::string>{"codex_ui_zh", "claude_chinese"}));
}

TEST_F(AiZhTest, OnlyAFailureOfTheRowsFailsTheCommand) {
  parts_.desktop_api_mode = []() -> bool { throw std::runtime_error("no desktop"); };
  EXPECT_EQ(plan().note, testing::kNotSignedInNote);

  parts_.language_rows = []() -> std::vector<doctor::CheckItem> {
    throw std::runtime_error("broken");
  };
  EXPECT_EQ(ai_zh(parts_).error(), "语言检查的任务异常结束：broken");
}

}  // namespace
}  // namespace kovra::ai
