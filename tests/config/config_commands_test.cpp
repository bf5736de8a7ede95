// The tool-configuration commands as the page calls them: names, arguments, run modes, replies.
#include <gtest/gtest.h>

#include "config/providers.h"
#include "main/command_table.h"
#include "support/command_call.h"
#include "support/fake_service.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::call_command;
using testing::FakeMakerService;
using testing::FakeReply;
using testing::ScopedServiceAddress;
using testing::TestHome;

// On a failed reply this records a test failure showing the reply's error and returns null Json,
// so the comparison that follows fails readably instead of the parse throwing.
Json ok(const shell::Reply& reply) {
  EXPECT_TRUE(reply) << reply.error();
  return reply ? Json::parse(*reply) : Json();
}

// Each command must appear in shell::command_table with exactly these argument names in this
// order; fetch_models alone runs as a task, and every other command runs in window mode.
TEST(ConfigCommandsTest, RegisteredWithTheirArgumentsAndRunModes) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"status", {}},
      {"list_providers", {}},
      {"save_provider", {"provider"}},
      {"delete_provider", {"claudeBase"}},
      {"import_config", {"req"}},
      {"list_history", {"target"}},
      {"apply_history", {"target", "id"}},
      {"restore_config", {"target"}},
      {"fetch_models", {"key", "provider"}},
  };
  for (const auto& [name, args] : expected) {
    const surface::CommandSpec* found = nullptr;
    // If a name appeared twice in the table, the last match would be the one checked.
    for (const surface::CommandSpec& spec : shell::command_table()) {
      if (spec.name == name) found = &spec;
    }
    ASSERT_NE(found, nullptr) << name;
    std::vector<std::string> names;
    for (const surface::ArgSpec& arg : found->args) names.emplace_back(arg.name);
    EXPECT_EQ(names, args) << name;
    EXPECT_EQ(found->mode,
              name == "fetch_models" ? surface::RunMode::task : surface::RunMode::window)
        << name;
  }
}

TEST(ConfigCommandsTest, ImportListApplyAndRestoreThroughTheTable) {
  TestHome home;
  // save_provider takes a positional array of name, base and an empty third field. The reply gives
  // claude_base without the trailing /v1 and codex_base with it.
  EXPECT_EQ(
      ok(call_command("save_provider", R"({"provider":["Relay","https://r.example.com/v1",""]})")),
      Json::parse(R"({"name":"Relay","claude_base":"https://r.example.com",)"
                  R"("codex_base":"https://r.example.com/v1"})"));
  // Two providers are listed: the one just saved and one present without any save.
  EXPECT_EQ(ok(call_command("list_providers", "{}")).size(), 2u);

  // The req array is positional; with null in the second place, only a codex result comes back.
  const Json results = ok(
      call_command("import_config", R"({"req":["sk-abcdef-1234",null,"gpt-5",["gpt-5","o3"]]})"));
  EXPECT_EQ(results, Json::parse(R"([{"target":"codex","ok":true,)"
                                 R"("message":"Codex 已通过 Kovra 中转站 切换到 gpt-5"}])"));
  const Json history = ok(call_command("list_history", R"({"target":"codex"})"));
  ASSERT_EQ(history.size(), 1u);
  // key_hint shows only the key's last four characters.
  EXPECT_EQ(history[0]["key_hint"], "••••1234");
  // model_count counts the two models sent in the import.
  EXPECT_EQ(history[0]["model_count"], 2);
  EXPECT_EQ(ok(call_command("apply_history", R"({"target":"codex","id":")" +
                                                 history[0]["id"].get<std::string>() + "\"}")),
            "Codex 已切换回 gpt-5（密钥 ••••1234）");
  // The status entry at index 1 reports connected and a backup once the import has run.
  const Json status = ok(call_command("status", ""));
  EXPECT_EQ(status[1]["connected"], true);
  EXPECT_EQ(status[1]["has_backup"], true);

  EXPECT_EQ(ok(call_command("restore_config", R"({"target":"codex"})")), "已恢复到导入前的配置");
  // The first restore removed the backup, so a second restore fails with this text.
  EXPECT_EQ(call_command("restore_config", R"({"target":"codex"})").error(),
            "没有找到导入前的备份，无需恢复。");
  // delete_provider matches claudeBase even with a trailing slash the saved value lacks; it
  // replies null, leaving one provider.
  EXPECT_EQ(ok(call_command("delete_provider", R"({"claudeBase":"https://r.example.com/"})")),
            nullptr);
  EXPECT_EQ(ok(call_command("list_providers", "")).size(), 1u);
  // A req object carrying only a key selects no client and is refused.
  EXPECT_EQ(call_command("import_config", R"({"req":{"key":"sk-1"}})").error(),
            "请至少选择一个客户端");
}

TEST(ConfigCommandsTest, ImportRefusesASettingsFileNestedBeyondReason) {
  TestHome home;
  const std::filesystem::path settings = home / ".claude" / "settings.json";
  const std::size_t depth = 100000;
  // The value nests 100000 arrays, and the import must refuse it as invalid JSON without touching
  // the file or making a backup folder.
  const std::string deep = "{\"deep\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
  testing::write_file(settings, deep);
  const Json results =
      ok(call_command("import_config", R"({"req":{"key":"sk-1","claude_model":"m"}})"));
  Json refused = Json::parse(R"([{"target":"claude","ok":false}])");
  refused[0]["message"] =
      path_utf8(settings) + " 不是有效的 JSON，为避免覆盖你的配置已停止。请修复或删除后重试。";
  EXPECT_EQ(results, refused);
  EXPECT_EQ(testing::read_file(settings), deep);
  EXPECT_FALSE(std::filesystem::exists(home / ".kovra/backup"));
}

TEST(ConfigCommandsTest, FetchModelsWithoutProviderAsksTheService) {
  TestHome home;
  FakeMakerService service;
  ScopedServiceAddress own(service.origin());
  service.script("GET", "/v1/models", {FakeReply::json(200, Json::parse(R"({"data":["a"]})"))});
  // With no provider, fetch_models asks the fake service's /v1/models and replies with its list,
  // fallback false and a null message.
  EXPECT_EQ(ok(call_command("fetch_models", R"({"key":"sk-1"})")),
            Json::parse(R"({"models":["a"],"fallback":false,"message":null})"));
  // An explicit null provider does not make up for the missing key: argument checking fails with
  // exactly this text.
  EXPECT_EQ(call_command("fetch_models", R"({"provider":null})").error(),
            "invalid args `key` for command `fetch_models`: command fetch_models missing required "
            "key key");
}

}  // namespace
}  // namespace kovra::config
