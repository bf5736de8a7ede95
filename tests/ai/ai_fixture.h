// What the AI tests share: a temporary home, the fake service with an account that holds a
// GPT-group key, and the saved sign-in in three states.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/saved_account.h"
#include "ai/plan.h"
#include "base/json.h"
#include "doctor/check_item.h"
#include "support/fake_model.h"
#include "support/fake_service.h"
#include "support/test_support.h"

namespace kovra::testing {

// The GPT-group key of the fake service's account.
inline constexpr const char* kGptKey = "sk-gptpool0123456789";

class AiTest : public ::testing::Test {
 protected:

  AiTest() : address_(service_.origin()) {
    write_file(home_ / ".platform" / "machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4");
    service_.add_account(
        {"a@example.com", "pw", 100, "INV", Json::array({Json{{"key", kGptKey}, {"group", 3}}})});
  }

  // Signed in, with the GPT key or without one.
  void sign_in(std::optional<std::string> gpt_key = kGptKey) {
    ASSERT_TRUE(
        account::save_account({std::string(64, 'a'), "a@example.com", gpt_key, std::nullopt}));
  }

  std::vector<RecordedRequest> model_requests() const {
    return service_.requests_to("/v1/responses");
  }

  // The model's next answer: a plan with these arguments.
  void model_answers(const Json& arguments) {
    service_.script("POST", "/v1/responses",
                    {model_plan_reply(arguments, Json{{"total_tokens", 321}})});
  }

  TestHome home_;
  FakeMakerService service_;
  ScopedServiceAddress address_;
};

// A row as the doctor writes it.
inline doctor::CheckItem row(const char* group, const char* title, doctor::CheckLevel level,
                             const char* detail,
                             std::optional<doctor::FixAction> fix = std::nullopt) {
  doctor::CheckItem item = doctor::check_item(group, title, level, detail);
  item.fix = std::move(fix);
  return item;
}

// Each failing answer of the model with the notice it must give.
inline constexpr std::pair<ModelAnswer, const char*> kModelFailures[] = {
    {ModelAnswer::payment_required, "账户余额不足。充值后，或注册时填写邀请码领取 ¥1 后再用 AI"},
    {ModelAnswer::quota_401, "账户余额不足。充值后，或注册时填写邀请码领取 ¥1 后再用 AI"},
    {ModelAnswer::forbidden, "AI 密钥无效，请重新登录"},
    {ModelAnswer::server_error, "AI 服务暂时不可用（HTTP 500），已改用本地检测结果"},
    {ModelAnswer::not_json, "AI 返回格式有误，已改用本地检测结果"},
    {ModelAnswer::no_call, "AI 没有给出结论，已改用本地检测结果"},
    {ModelAnswer::two_calls, "AI 没有给出结论，已改用本地检测结果"},
    {ModelAnswer::object_arguments, "AI 没有给出结论，已改用本地检测结果"},
};

// The whole plan, as the page receives it, that offers nothing and asked no model.
inline std::string plan_without_fixes(const char* summary,
                                      const std::vector<doctor::CheckItem>& rows) {
  return json_compact(Json{{"ai", false},
                           {"summary", summary},
                           {"fixes", Json::array()},
                           {"checks", doctor::check_items_to_value(rows)},
                           {"note", nullptr},
                           {"model", nullptr},
                           {"tokens", 0}});
}

// The ids of a plan's fixes, in order.
inline std::vector<std::string> fix_ids(const ai::AiPlan& plan) {
  std::vector<std::string> ids;
  for (const ai::FixCandidate& fix : plan.fixes) ids.push_back(fix.id);
  return ids;
}

inline constexpr const char* kNotSignedInNote =
    "登录 Kovra 账号后，AI 会帮你分析原因并挑选修复项。新用户注册时填写邀请码可领 ¥1。";
inline constexpr const char* kNoKeyNote =
    "已登录，但账号里还没有 GPT 池密钥，这次用的是本地规则。重新打开 Kovra 会自动开通，之后 AI "
    "就会参与分析。";

}  // namespace kovra::testing
