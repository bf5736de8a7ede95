// The two plan commands through the program's real command table, on a made-up machine whose
// outside services are all fakes.
#include <gtest/gtest.h>

#include "main/command_table.h"
#include "support/command_call.h"
#include "support/doctor_machine.h"
#include "support/fake_outside.h"
#include "support/fake_service.h"

namespace kovra::ai {
namespace {

class AiCommandsTest : public ::testing::Test {
 protected:
  AiCommandsTest() : address_(service_.origin()) {}

  testing::DoctorMachine machine_;
  testing::FakeOutsideServices outside_;
  testing::FakeMakerService service_;
  testing::ScopedServiceAddress address_;
};

TEST_F(AiCommandsTest, AiCheckAnswersAPlanOverTheWholeCheckRun) {
  for (const char* args : {R"({})", R"({"text": null})", R"({"text": "  "})"}) {
    auto reply = testing::call_command("ai_check", args);
    ASSERT_TRUE(reply) << args << ": " << reply.error();
    const Json plan = Json::parse(*reply);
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

TEST_F(AiCommandsTest, BothCommandsAreTasks) {
  for (const char* name : {"ai_check", "ai_zh"}) {
    bool found = false;
    for (const shell::CommandSpec& spec : shell::command_table()) {
      if (spec.name != name) continue;
      found = true;
      EXPECT_EQ(spec.mode, shell::RunMode::task) << name;
    }
    EXPECT_TRUE(found) << name;
  }
  auto reply = testing::call_command("ai_zh", std::nullopt);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(Json::parse(*reply).is_object());
}

}  // namespace
}  // namespace kovra::ai
