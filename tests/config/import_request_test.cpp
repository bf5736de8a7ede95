/*
 * Tests import_config, which checks one ImportRequest and then imports Claude Code first and Codex
 * second, returning one result object per tool it tried. It records history only for tools whose
 * import succeeded. claude_summary builds the success message for the Claude item from the model,
 * the extra clients and the notes.
 */
#include "config/import_request.h"

#include <gtest/gtest.h>

#include "config/history.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;
namespace fs = std::filesystem;

TEST(ImportConfigTest, RejectsBadKeysProvidersAndEmptyRequestsWithoutTouchingAnything) {
  TestHome home;
  struct Case {
    ImportRequest request;
    std::string error;
  };
  const Provider bad{"x", "http://localhost.example.com", ""};
  // Checks come in this order: a key that is blank after trimming (the full-width space U+3000
  // counts as white space), then white space inside the key, then the provider, then at least one
  // non-blank model.
  const std::vector<Case> cases = {
      {{" \u3000\n", "m", "m", {}, std::nullopt}, "请先填写 API Key"},
      {{"", "   ", std::nullopt, {}, std::nullopt}, "请先填写 API Key"},
      {{"sk-1 2", "m", std::nullopt, {}, std::nullopt}, "API Key 中包含空格或换行，请重新复制"},
      {{"sk-1\t2", "m", std::nullopt, {}, std::nullopt}, "API Key 中包含空格或换行，请重新复制"},
      {{"sk-1\u30002", "m", std::nullopt, {}, std::nullopt},
       "API Key 中包含空格或换行，请重新复制"},
      {{"sk-1", "m", "m", {}, bad},
       "Claude 接口地址格式不对，要以 https:// 开头，例如 https://api.example.com"},
      {{"sk-1", "   ", std::nullopt, {}, std::nullopt}, "请至少选择一个客户端"},
      {{"sk-1", std::nullopt, "", {}, bad},
       "Claude 接口地址格式不对，要以 https:// 开头，例如 https://api.example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto result = import_config(c.request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // An empty tree means nothing was written, not even the history file.
    EXPECT_TRUE(snapshot_tree(home.path()).empty());
  }
}

TEST(ImportConfigTest, ImportsBothToolsClaudeFirstAndRecordsTheTrimmedValues) {
  TestHome home;
  // Claude Code's settings are damaged: its item fails, Codex is still imported.
  const fs::path settings = home / ".claude" / "settings.json";
  // A top-level array makes the Claude item fail; Codex is still imported and the results keep the
  // Claude-first order.
  write_file(settings, "[]");
  const Json results =
      import_config({"\n sk-abc-1234 \t", " claude-x ", " gpt-5 ", {"b"}, std::nullopt}).value();
  Json expected = Json::parse(
      R"([{"target":"claude","ok":false},)"
      R"({"target":"codex","ok":true,"message":"Codex 已通过 Kovra 中转站 切换到 gpt-5"}])");
  expected[0]["message"] =
      path_utf8(settings) + " 不是有效的 JSON，为避免覆盖你的配置已停止。请修复或删除后重试。";
  EXPECT_EQ(results, expected);
  const Json history = Json::parse(read_file(history_path().value()));
  // Claude failed, so no claude member is created at all.
  EXPECT_FALSE(history.contains("claude"));
  const auto codex = history_entries(history, Target::codex);
  ASSERT_EQ(codex.size(), 1u);
  EXPECT_EQ(codex[0].key, "sk-abc-1234");
  EXPECT_EQ(codex[0].model, "gpt-5");
  EXPECT_EQ(codex[0].models, std::vector<std::string>{"b"});
  EXPECT_EQ(codex[0].provider, default_provider());

  fs::remove(settings);
  // With the bad file gone and no Codex model, there is a single result, for Claude.
  const Json again =
      import_config({"sk-abc-1234", "claude-x", std::nullopt, {}, std::nullopt}).value();
  EXPECT_EQ(
      again,
      Json::parse(R"([{"target":"claude","ok":true,"message":"Claude Code 已切换到 claude-x"}])"));
}

TEST(ClaudeSummaryTest, JoinsClientsAndNotes) {
  // Clients are joined with "、" after "，同时配置了", and notes with "；" after "。注意："; with no clients
  // the clause is left out.
  EXPECT_EQ(claude_summary("m1", {}), "Claude Code 已切换到 m1");
  EXPECT_EQ(claude_summary("m1", {{"VS Code 插件"}, {"n1"}}),
            "Claude Code 已切换到 m1，同时配置了VS Code 插件。注意：n1");
  EXPECT_EQ(claude_summary("m1", {{"VS Code 插件", "Claude 桌面版"}, {"n1", "n2"}}),
            "Claude Code 已切换到 m1，同时配置了VS Code 插件、Claude 桌面版。注意：n1；n2");
  EXPECT_EQ(claude_summary("m1", {{}, {"n1"}}), "Claude Code 已切换到 m1。注意：n1");
}

}  // namespace
}  // namespace kovra::config
