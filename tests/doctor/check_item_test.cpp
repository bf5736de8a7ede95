/*
 * Pins the JSON form of CheckItem rows. Every row carries group, title, level, detail, fix and
 * open in that order, with null for a missing fix, missing fix params or missing open.
 * check_items_to_text and check_items_to_value must agree: the text parses to the value, and the
 * value compacts back to the same text.
 */
#include "doctor/check_item.h"

#include <gtest/gtest.h>

namespace kovra::doctor {
namespace {

TEST(CheckItemTest, EveryKeyIsWrittenInOrderWithNullForWhatIsMissing) {
  // The four rows cover every level and each mix of fix and open, with fix params given for one
  // row only.
  const std::vector<CheckItem> rows = {
      with_fix(check_item("网络", "Codex 代理", CheckLevel::err, "端口没有在监听"),
               fix_action("proxy_clear", "清除代理")),
      with_open(check_item("客户端", "Git", CheckLevel::warn, "没有检测到 Git"), "install"),
      with_fix(check_item("网络", "Claude Code 代理", CheckLevel::info, "直连"),
               fix_action("claude_proxy", "使用这个代理", Json{{"url", "http://127.0.0.1:7890"}})),
      check_item("服务", "OpenAI 状态", CheckLevel::ok, "官方服务正常"),
  };
  const std::string text = check_items_to_text(rows);
  EXPECT_EQ(text,
            R"([{"group":"网络","title":"Codex 代理","level":"err","detail":"端口没有在监听",)"
            R"("fix":{"id":"proxy_clear","label":"清除代理","params":null},"open":null},)"
            R"({"group":"客户端","title":"Git","level":"warn","detail":"没有检测到 Git",)"
            R"("fix":null,"open":"install"},)"
            R"({"group":"网络","title":"Claude Code 代理","level":"info","detail":"直连",)"
            R"("fix":{"id":"claude_proxy","label":"使用这个代理",)"
            R"("params":{"url":"http://127.0.0.1:7890"}},"open":null},)"
            R"({"group":"服务","title":"OpenAI 状态","level":"ok","detail":"官方服务正常",)"
            R"("fix":null,"open":null}])");
  // The value form is the same list, key order included.
  EXPECT_EQ(*parse_json(text), check_items_to_value(rows));
  EXPECT_EQ(json_compact(check_items_to_value(rows)), text);
  // json_string keeps non-ASCII characters as they are and escapes only the quote when dumped.
  EXPECT_EQ(json_string("中文\"").dump(), "\"中文\\\"\"");
}

}  // namespace
}  // namespace kovra::doctor
