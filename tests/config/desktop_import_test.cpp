/*
 * Tests the desktop-app import against a temporary home. It covers finding each installation,
 * deciding which model names the desktop app accepts, and writing four JSON files per
 * installation: a gateway entry, the config library index, the gateway config and the main config.
 * Imports keep every key they do not own, including the written text of numbers, and take the
 * gateway keys out of enterpriseConfig. An unusable index in any installation stops the import
 * before any file in any installation changes.
 */
#include "config/desktop_import.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "config/paths.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::snapshot_tree;
using testing::TestHome;
using testing::write_file;
namespace fs = std::filesystem;

// The id the import uses for its own library entry and as the gateway entry's file name.
const std::string kId = kGatewayEntryId;

TEST(DesktopImportTest, FindsTheStandardInstallationAndStorePackagesInOrder) {
  TestHome home;
  const fs::path local = home / "AppData/Local";
  // Nothing counts as installed under a fresh home.
  EXPECT_FALSE(claude_desktop_present());
  fs::create_directories(local / "Packages/Claude_b/LocalCache");
  fs::create_directories(local / "Packages/AnthropicPBC.Claude_a/LocalCache");
  fs::create_directories(local / "Packages/Claude_nocache/Other");
  fs::create_directories(local / "Packages/claude_x/LocalCache");
  write_file(local / "Packages/Claude_file", "");
  // Only directories whose names carry the expected prefix, with case matched, and that hold
  // LocalCache are kept, in name order. Claude_nocache lacks LocalCache, claude_x has the wrong
  // case, and Claude_file is a file.
  EXPECT_EQ(store_package_dirs(local),
            (std::vector<fs::path>{local / "Packages/AnthropicPBC.Claude_a/LocalCache",
                                   local / "Packages/Claude_b/LocalCache"}));
  EXPECT_TRUE(claude_desktop_present());

  // There are three targets: the standard installation first, then each package in the order
  // store_package_dirs gives.
  const auto targets = desktop_targets().value();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].gateway_entry, local / "Claude-3p/configLibrary" / utf8_path(kId + ".json"));
  EXPECT_EQ(targets[0].library_index, local / "Claude-3p/configLibrary/_meta.json");
  EXPECT_EQ(targets[0].gateway_config, local / "Claude-3p/claude_desktop_config.json");
  EXPECT_EQ(targets[0].main_config, home / "AppData/Roaming/Claude/claude_desktop_config.json");
  const fs::path cache = local / "Packages/AnthropicPBC.Claude_a/LocalCache";
  // A package target's paths lie under its LocalCache, mirroring the Local and Roaming folders.
  EXPECT_EQ(targets[1].gateway_config, cache / "Local/Claude-3p/claude_desktop_config.json");
  EXPECT_EQ(targets[1].main_config, cache / "Roaming/Claude/claude_desktop_config.json");
}

TEST(DesktopImportTest, DesktopModels) {
  // Accepted names may carry one prefix and any case, but rejected names include an empty version,
  // a bracket suffix, the older naming order, a doubled prefix and a non-claude name.
  for (const char* yes :
       {"Anthropic/Claude-Sonnet-4-5", "claude-haiku-4-5-beta", "claude-fable-1"}) {
    EXPECT_TRUE(is_desktop_model(yes)) << yes;
  }
  for (const char* no : {"claude-sonnet-", "claude-opus-4-5[1m]", "claude-3-5-sonnet",
                         "anthropic/anthropic/claude-opus-4", "gpt-5"}) {
    EXPECT_FALSE(is_desktop_model(no)) << no;
  }
}

TEST(DesktopImportTest, FreshInstallationGetsFourFiles) {
  TestHome home;
  fs::create_directories(home / "AppData/Roaming/Claude");
  // inferenceModels starts with the chosen model, then keeps the listed models is_desktop_model
  // accepts. gpt-5 and the chosen model's own repeat drop out, but the duplicate claude-haiku-4-5
  // stays.
  ASSERT_TRUE(
      import_claude_desktop("sk-1", "claude-opus-4-5",
                            {"gpt-5", "claude-haiku-4-5", "claude-opus-4-5", "claude-haiku-4-5"},
                            "https://r.example.com"));
  const auto target = desktop_targets().value().front();
  EXPECT_EQ(read_file(target.gateway_entry), json_pretty(Json::parse(R"({
    "inferenceProvider": "gateway",
    "inferenceGatewayBaseUrl": "https://r.example.com",
    "inferenceGatewayApiKey": "sk-1",
    "inferenceGatewayAuthScheme": "bearer",
    "inferenceCredentialKind": "static",
    "modelDiscoveryEnabled": false,
    "toolSearchEnabled": false,
    "inferenceModels": ["claude-opus-4-5", "claude-haiku-4-5", "claude-haiku-4-5"]})")));
  // A fresh index holds a single entry, and appliedId points to it.
  EXPECT_EQ(Json::parse(read_file(target.library_index)),
            Json::parse(R"({"entries":[{"id":")" + kId + R"(","name":"Kovra"}],"appliedId":")" +
                        kId + R"("})"));
  // Each config file gets only deploymentMode set to 3p.
  EXPECT_EQ(read_file(target.gateway_config), "{\n  \"deploymentMode\": \"3p\"\n}\n");
  EXPECT_EQ(read_file(target.main_config), "{\n  \"deploymentMode\": \"3p\"\n}\n");
}

TEST(DesktopImportTest, KeepsOtherEntriesAndTakesOutGatewayKeys) {
  TestHome home;
  const auto target = desktop_targets().value().front();
  write_file(target.library_index,
             R"({"appliedId":"other","entries":[{"id":"other","name":"Theirs","x":1},)"
             R"({"name":"Old","id":")" +
                 kId + R"("}]})");
  write_file(target.gateway_entry, R"({"keep":1,"inferenceModels":["x"]})");
  write_file(
      target.main_config,
      R"({"enterpriseConfig":{"inferenceProvider":"a","other":1,"inferenceGatewayBaseUrl":"b",)"
      R"("inferenceGatewayApiKey":"c","inferenceGatewayAuthScheme":"d","last":2},"deploymentMode":"1p"})");
  write_file(target.gateway_config, R"({"enterpriseConfig":"text"})");
  ASSERT_TRUE(import_claude_desktop("sk-1", "claude-opus-4-5", {}, "https://r.example.com"));

  // appliedId switches to the import's entry, the other entry stays intact, and the old entry with
  // kId is renamed in place, keeping its key order.
  EXPECT_EQ(
      Json::parse(read_file(target.library_index)),
      Json::parse(R"({"appliedId":")" + kId +
                  R"(","entries":[{"id":"other","name":"Theirs","x":1},{"name":"Kovra","id":")" +
                  kId + R"("}]})"));
  const Json entry = Json::parse(read_file(target.gateway_entry));
  // A key the import doesn't own keeps its first place, and inferenceModels is replaced by just
  // the chosen model because the list was empty.
  EXPECT_EQ(entry.begin().key(), "keep");
  EXPECT_EQ(entry["inferenceModels"], Json::array({"claude-opus-4-5"}));
  // Each removal moves the object's last key into the removed key's place.
  EXPECT_EQ(read_file(target.main_config),
            json_pretty(
                Json::parse(R"({"enterpriseConfig":{"last":2,"other":1},"deploymentMode":"3p"})")));
  // An enterpriseConfig that is not an object is left as it is, and deploymentMode is added after
  // it.
  EXPECT_EQ(Json::parse(read_file(target.gateway_config)),
            Json::parse(R"({"enterpriseConfig":"text","deploymentMode":"3p"})"));
}

// Numbers of the app's own, -0 among them, come back in every file as they were written.
TEST(DesktopImportTest, NumbersTheProgramDoesNotOwnKeepTheirText) {
  TestHome home;
  const auto target = desktop_targets().value().front();
  write_file(target.library_index,
             R"({"entries":[{"id":"other","x":-0,"y":1.50}],"appliedId":"other","z":-0})");
  write_file(target.gateway_entry, R"({"keep":-0,"inferenceModels":["x"]})");
  write_file(target.main_config,
             R"({"enterpriseConfig":{"inferenceProvider":"a","n":[-0,1e3]},"zoom":-0})");
  write_file(target.gateway_config, R"({"deploymentMode":"1p","zoom":-0})");
  ASSERT_TRUE(import_claude_desktop("sk-1", "claude-opus-4-5", {}, "https://r.example.com"));

  // The helper prints the parsed file without whitespace, or "not JSON" when parsing fails, so a
  // mismatch shows up as a readable comparison.
  auto compact = [](const fs::path& path) {
    auto value = parse_json(read_file(path));
    return value ? json_compact(*value) : "not JSON";
  };
  // -0 and 1.50 keep their written text, and the import's own entry is appended after the existing
  // one.
  EXPECT_EQ(compact(target.library_index), R"({"entries":[{"id":"other","x":-0,"y":1.50},{"id":")" +
                                               kId + R"(","name":"Kovra"}],"appliedId":")" + kId +
                                               R"(","z":-0})");
  EXPECT_TRUE(compact(target.gateway_entry).starts_with(R"({"keep":-0,)"));
  // inferenceProvider leaves enterpriseConfig, while n keeps [-0,1e3]; the absent deploymentMode
  // is appended at the end.
  EXPECT_EQ(compact(target.main_config),
            R"({"enterpriseConfig":{"n":[-0,1e3]},"zoom":-0,"deploymentMode":"3p"})");
  // An existing deploymentMode is replaced in place and keeps its position.
  EXPECT_EQ(compact(target.gateway_config), R"({"deploymentMode":"3p","zoom":-0})");
}

TEST(DesktopImportTest, AnyUnreadableFileStopsEveryInstallationBeforeWriting) {
  TestHome home;
  const fs::path local = home / "AppData/Local";
  // One package directory makes a second installation.
  fs::create_directories(local / "Packages/Claude_a/LocalCache");
  const auto targets = desktop_targets().value();
  ASSERT_EQ(targets.size(), 2u);
  struct Case {
    std::string index;
    std::string error;  // empty: the JSON reader's text for the second index
  };
  // The cases are an entry without an id, an entry with a numeric id, entries that are not an
  // array, and text that is not JSON.
  const std::vector<Case> cases = {
      {R"({"entries":[{"name":"no id"}]})",
       "Claude 桌面版配置目录里有无法识别的条目，桌面版未修改。"},
      {R"({"entries":[{"id":7}]})", "Claude 桌面版配置目录里有无法识别的条目，桌面版未修改。"},
      {R"({"entries":{}})", "Claude 桌面版配置目录格式无效，桌面版未修改。"},
      {"{", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Only the second installation's index is broken; the first installation is fine, yet nothing
    // anywhere may change.
    write_file(targets[1].library_index, c.index);
    const auto before = snapshot_tree(home.path());
    auto result = import_claude_desktop("sk-1", "claude-opus-4-5", {}, "https://r.example.com");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              c.error.empty()
                  ? targets[1].library_index.string() +
                        " 不是有效的 JSON，为避免覆盖你的配置已停止。请修复或删除后重试。"
                  : c.error);
    EXPECT_EQ(snapshot_tree(home.path()), before);
  }
}

}  // namespace
}  // namespace kovra::config
