// The two plan commands through the program's real command table, with the real check run,
// diagnosis and language rows, on a made-up machine whose outside services are all fakes.
#include <gtest/gtest.h>

#include "account/saved_account.h"
#include "main/command_table.h"
#include "support/command_call.h"
#include "support/doctor_machine.h"
#include "support/fake_outside.h"
#include "support/fake_service.h"

namespace kovra::ai {
namespace {

constexpr const char* kGptKey = "sk-gptpool0123456789";

class AiCommandsTest : public ::testing::Test {
 protected:
  AiCommandsTest() : address_(service_.origin()) {
    testing::write_file(machine_.home() / ".platform" / "machine-id",
                        "3d1219c7c4c5404aaa1f6d2a48adfda4");
    service_.add_account(
        {"a@example.com", "pw", 100, "INV", Json::array({Json{{"key", kGptKey}, {"group", 3}}})});
  }

  void sign_in() {
    ASSERT_TRUE(
        account::save_account({std::string(64, 'a'), "a@example.com", kGptKey, std::nullopt}));
  }

  Json call_ok(const std::string& name, const std::string& args) {
    auto reply = testing::call_command(name, args);
    EXPECT_TRUE(reply) << name << " " << args << ": " << (reply ? "" : reply.error());
    return reply ? Json::parse(*reply) : Json(nullptr);
  }

  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) out.push_back(item.value("id", ""));
    return out;
  }

  Json offered(const testing::RecordedRequest& request) {
    return request
        .json()["tools"][0]["parameters"]["properties"]["fixes"]["items"]["properties"]["id"]
        .value("enum", Json::array());
  }

  testing::DoctorMachine machine_;
  testing::FakeOutsideServices outside_;
  testing::FakeMakerService service_;
  testing::ScopedServiceAddress address_;
};

TEST_F(AiCommandsTest, AiCheckAnswersAPlanOverTheWholeCheckRun) {
  for (const char* args : {R"({})", R"({"text": null})", R"({"text": "  "})"}) {
    const Json plan = call_ok("ai_check", args);
    std::vector<std::string> keys;
    for (const auto& [key, value] : plan.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ai", "summary", "fixes", "checks", "note", "model",
                                              "tokens"}))
        << args;
    // Signed out: the local rules, and the model is never asked.
    EXPECT_EQ(plan["ai"], false);
    EXPECT_EQ(plan["checks"].back()["group"], "网络");
    EXPECT_EQ(plan["checks"][plan["checks"].size() - 4]["title"], "Kovra 中转站");
  }
  EXPECT_TRUE(service_.requests_to("/v1/responses").empty());
  EXPECT_FALSE(testing::call_command("ai_check", R"({"text": 5})"));
}

TEST_F(AiCommandsTest, AiCheckOffersTheModelTheDiagnosisButNoLanguageFix) {
  sign_in();
  const Json plan =
      call_ok("ai_check", R"({"text": "Error: response exceeded the 32000 output token maximum"})");
  // The machine has no Codex configuration, so the language rows offer their fixes; they stay
  // among the checks but never reach the model.
  bool language_fix_in_checks = false;
  for (const Json& row : plan["checks"]) {
    if (row["group"] == "语言" && row["fix"].is_object()) language_fix_in_checks = true;
  }
  EXPECT_TRUE(language_fix_in_checks);

  const auto sent = service_.requests_to("/v1/responses");
  ASSERT_EQ(sent.size(), 1u);
  const Json enumerated = offered(sent[0]);
  ASSERT_FALSE(enumerated.empty());
  EXPECT_EQ(enumerated.back(), "claude_max_output");
  for (const Json& id : enumerated) {
    EXPECT_EQ(std::string(id).find("_zh"), std::string::npos) << id;
    EXPECT_EQ(std::string(id).find("chinese"), std::string::npos) << id;
  }
  EXPECT_EQ(sent[0].json()["input"][0]["content"].get<std::string>().find("/ 语言 /"),
            std::string::npos);
  EXPECT_EQ(plan["ai"], true);
  EXPECT_EQ(plan["model"], "gpt-6.1-sol");
  EXPECT_EQ(ids(plan["fixes"]), enumerated.get<std::vector<std::string>>());
}

TEST_F(AiCommandsTest, AiZhOffersTheLanguageFixesTheRowsStillOffer) {
  Json plan = call_ok("ai_zh", "{}");
  EXPECT_EQ(ids(plan["fixes"]),
            (std::vector<std::string>{"codex_ui_zh", "codex_chinese", "claude_chinese"}));
  EXPECT_EQ(plan["summary"], "本地规则找到 3 项可以修复的问题。");
  EXPECT_EQ(plan["checks"].size(), 3u);

  // A desktop app in API access mode: its row offers nothing and the note says why.
  const auto desktop = machine_.home() / "AppData/Roaming/Claude";
  testing::write_file(desktop / "config.json", R"({"locale":"en-US"})");
  testing::write_file(desktop / "claude_desktop_config.json", R"({"deploymentMode":"3p"})");
  sign_in();
  plan = call_ok("ai_zh", "{}");
  EXPECT_EQ(plan["checks"].size(), 4u);
  EXPECT_EQ(plan["ai"], true);
  EXPECT_EQ(ids(plan["fixes"]),
            (std::vector<std::string>{"codex_ui_zh", "codex_chinese", "claude_chinese"}));
  EXPECT_EQ(
      plan["note"],
      "Claude 官方暂未给 API 接入模式提供中文界面，已为你设置中文回复。需要中文界面的话，推荐用 "
      "Codex 接入 Kovra。");
}

TEST_F(AiCommandsTest, BothCommandsAreTasks) {
  for (const char* name : {"ai_check", "ai_zh"}) {
    bool found = false;
    for (const surface::CommandSpec& spec : shell::command_table()) {
      if (spec.name != name) continue;
      found = true;
      EXPECT_EQ(spec.mode, surface::RunMode::task) << name;
    }
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
}  // namespace kovra::ai
