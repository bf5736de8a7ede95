/*
 * Tests how model names map to catalog entries: which names take the GPT template, how a slug
 * becomes a display name, and what a catalog entry holds for each template. Each check calls one
 * function with a fixed input and compares the result with a literal, so the tests share no state
 * and can run in any order.
 */
#include "config/model_catalog.h"

#include <gtest/gtest.h>

namespace kovra::config {
namespace {

TEST(ModelCatalogTest, ChoosesTheTemplateByName) {
  // Case does not matter here, and a name counts as GPT when it contains "codex" anywhere. The
  // letter o followed by a digit also counts, including a non-ASCII digit.
  for (const char* gpt : {"GPT-4.1", "gpt-5", "my-codex-model", "o1", "O4-mini", "o\u0663x"}) {
    EXPECT_TRUE(uses_gpt_template(gpt)) << gpt;
  }
  // These show the match is not a plain substring search: "omni", a lone "o" and "chatgpt-4o" all
  // keep the other template.
  for (const char* other : {"omni", "o", "chatgpt-4o", "deepseek-chat", "claude-sonnet-4-5"}) {
    EXPECT_FALSE(uses_gpt_template(other)) << other;
  }
}

TEST(ModelCatalogTest, DisplayNames) {
  // Runs of '-' and '_' become one space, for example "o3--mini" gives "O3 Mini", and each word
  // starts with a capital. "gpt" in any case becomes "GPT". A name made only of separators gives
  // an empty string, and a word starting with a non-ASCII letter keeps that letter as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"gpt-5.5", "GPT 5.5"},
      {"claude-sonnet-4-5", "Claude Sonnet 4 5"},
      {"deepseek_v3", "Deepseek V3"},
      {"o3--mini", "O3 Mini"},
      {"GpT_x", "GPT X"},
      {"-_-", ""},
      {"ärger-x", "ärger X"},
  };
  for (const auto& [name, display] : cases) EXPECT_EQ(model_display_name(name), display) << name;
}

TEST(ModelCatalogTest, SmallTemplateEntryHasItsKeysInOrder) {
  const Json entry = model_catalog_entry("claude-sonnet-4-5", 1).value();
  std::vector<std::string> keys;
  // Iterating the entry visits its keys in their stored order, so this pins the order in which
  // they are written, not just which keys are present.
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"slug",
                                             "display_name",
                                             "description",
                                             "base_instructions",
                                             "default_reasoning_level",
                                             "supported_reasoning_levels",
                                             "shell_type",
                                             "visibility",
                                             "supported_in_api",
                                             "priority",
                                             "supports_reasoning_summaries",
                                             "default_reasoning_summary",
                                             "support_verbosity",
                                             "truncation_policy",
                                             "supports_parallel_tool_calls",
                                             "supports_image_detail_original",
                                             "context_window",
                                             "max_context_window",
                                             "effective_context_window_percent",
                                             "experimental_supported_tools",
                                             "input_modalities",
                                             "supports_search_tool",
                                             "additional_speed_tiers",
                                             "service_tiers",
                                             "availability_nux",
                                             "upgrade"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(entry["slug"], "claude-sonnet-4-5");
  EXPECT_EQ(entry["display_name"], "Claude Sonnet 4 5");
  // The description is the display name followed by " · Kovra".
  EXPECT_EQ(entry["description"], "Claude Sonnet 4 5 · Kovra");
  // The second argument of model_catalog_entry becomes the entry's priority.
  EXPECT_EQ(entry["priority"], 1);
  EXPECT_EQ(entry["default_reasoning_level"], "medium");
  EXPECT_EQ(entry["context_window"], 200000);
  EXPECT_EQ(entry["max_context_window"], 200000);
  EXPECT_EQ(entry["supported_reasoning_levels"],
            Json::parse(R"([{"effort":"low","description":"Fast responses"},)"
                        R"({"effort":"medium","description":"Balanced"},)"
                        R"({"effort":"high","description":"Deeper reasoning"}])"));
  EXPECT_EQ(entry["truncation_policy"], Json::parse(R"({"mode":"bytes","limit":10000})"));
  EXPECT_TRUE(entry["availability_nux"].is_null());
}

TEST(ModelCatalogTest, GptTemplateKeepsItsOwnReasoningAndWindowsAndKeyOrder) {
  const Json entry = model_catalog_entry("gpt-5", 0).value();
  EXPECT_EQ(entry.begin().key(), "slug");
  EXPECT_EQ(entry["slug"], "gpt-5");
  EXPECT_EQ(entry["description"], "GPT 5 · Kovra");
  EXPECT_EQ(entry["priority"], 0);
  // The GPT template keeps its own window, a fourth reasoning level, image input and a last key of
  // supports_search_tool. The small template ends with "upgrade" instead.
  EXPECT_NE(entry["context_window"], 200000);
  EXPECT_EQ(entry["supported_reasoning_levels"].size(), 4u);
  EXPECT_EQ(entry["input_modalities"], Json::array({"text", "image"}));
  EXPECT_EQ(entry["service_tiers"], Json::array());
  EXPECT_EQ((--entry.end()).key(), "supports_search_tool");
}

}  // namespace
}  // namespace kovra::config
