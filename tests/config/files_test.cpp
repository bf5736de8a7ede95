#include "config/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "base/path_text.h"
#include "platform/file_system.h"
#include "support/test_support.h"
#include "support/test_system.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

bool has_temporary_file(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().string().find("kovra-tmp") != std::string::npos) return true;
  }
  return false;
}

TEST(ReadTextFileTest, MissingFileIsNoneAndOtherFailuresNameThePath) {
  TempDir dir;
  EXPECT_EQ(read_text_file(dir / "absent.txt").value(), std::nullopt);

  write_file(dir / "bad.txt", "ok\xC3\x28");
  auto bad = read_text_file(dir / "bad.txt");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("读取 " + (dir / "bad.txt").string() + " 失败："))
      << bad.error();

  auto folder = read_text_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("读取 ")) << folder.error();

  write_file(dir / "good.txt", "中文\r\n");
  EXPECT_EQ(read_text_file(dir / "good.txt").value(), "中文\r\n");
}

// An object whose value `deep` is nested in arrays so that the file is `depth` levels deep.
std::string nested(std::size_t depth) {
  return "{\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(ReadJsonFileTest, ReadsObjectsAndRefusesEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> object;  // none: refused as not valid JSON
  };
  const std::vector<Case> cases = {
      {"two byte-order marks then blanks", "\xEF\xBB\xBF\xEF\xBB\xBF \n\t", "{}"},
      {"blank", "   \n", "{}"},
      {"byte-order mark before an object", "\xEF\xBB\xBF{\"b\":1,\"a\":2}", R"({"b":1,"a":2})"},
      {"null", "null", std::nullopt},
      {"array", "[]", std::nullopt},
      {"number", "1", std::nullopt},
      {"half an object", "{\"a\": 1,", std::nullopt},
      {"trailing comma", "{\"a\": 1,}", std::nullopt},
      {"comment", "// c\n{}", std::nullopt},
      // Found by tests/fuzz/jsonc_edit_fuzz: the JSON reader stopped at a NUL byte, so the
      // rest of such a file was silently dropped (and lost at the next write).
      {"an object, a NUL and more", std::string("{\"a\": 1}\0{\"kept\": true}", 23), std::nullopt},
      {"a NUL after blanks", std::string("{}\n\0", 4), std::nullopt},
      // Nesting: everything done with a value afterwards (copies, output) recurses.
      {"nested to the limit", nested(kJsonMaxDepth), nested(kJsonMaxDepth)},
      {"nested one level deeper", nested(kJsonMaxDepth + 1), std::nullopt},
      {"nested 100,000 levels", nested(100000), std::nullopt},
      {"brackets inside strings do not count", "{\"a\": \"" + std::string(100000, '[') + "\\\"{\"}",
       "{\"a\":\"" + std::string(100000, '[') + "\\\"{\"}"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "settings.json";
    write_file(path, c.text);
    auto result = read_json_file(path);
    if (c.object) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(json_compact(*result), *c.object);  // key order of the text kept
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(),
                path.string() + " 不是有效的 JSON，为避免覆盖你的配置已停止。请修复或删除后重试。");
    }
  }
  EXPECT_EQ(read_json_file(dir / "missing.json").value(), Json::object());
}

TEST(ReadJsonFileTest, InvalidUtf8IsAReadErrorNotTheRefusal) {
  TempDir dir;
  write_file(dir / "a.json", "{\"k\": \"\xFF\"}");
  auto result = read_json_file(dir / "a.json");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("读取 ")) << result.error();
}

TEST(TemporarySiblingTest, ReplacesTheExtensionAfterTheLastNonLeadingDot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"settings.json", "settings.kovra-tmp"}, {".claude.json", ".claude.kovra-tmp"},
      {"config.toml", "config.kovra-tmp"},     {".env", ".env.kovra-tmp"},
      {"AGENTS", "AGENTS.kovra-tmp"},          {"a.b.c", "a.b.kovra-tmp"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(temporary_sibling(fs::path("/x") / utf8_path(name)),
              fs::path("/x") / utf8_path(expected))
        << name;
  }
}

TEST(WriteFileAtomicTest, CreatesParentsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(has_temporary_file(target.parent_path()));
  ASSERT_TRUE(write_file_atomic(target, "newer"));
  EXPECT_EQ(read_file(target), "newer");
  EXPECT_FALSE(has_temporary_file(target.parent_path()));
}

TEST(WriteFileAtomicTest, AFailedRenameKeepsTheOldContentAndRemovesTheTemporaryFile) {
  TempDir dir;
  // A non-empty folder where the file should be: the rename cannot replace it.
  const fs::path target = dir / "settings.json";
  write_file(target / "inside.txt", "old");
  auto result = write_file_atomic(target, "new");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("写入 " + target.string() + " 失败：")) << result.error();
  EXPECT_EQ(read_file(target / "inside.txt"), "old");
  EXPECT_FALSE(has_temporary_file(dir.path()));
}

TEST(WriteFileAtomicTest, AReadOnlyFileThatCannotBeReplacedLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "config.toml";
  write_file(target, "old");
  ASSERT_TRUE(platform::set_permission_bits(target, 0444u));
  {
    // Held open by a reader that shares no deletion (the C library's way on Windows), the file
    // cannot be replaced there; here the rename replaces it all the same.
    std::ifstream reader(target);
    auto result = write_file_atomic(target, "new");
#ifdef _WIN32
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("写入 " + path_utf8(target) + " 失败："))
        << result.error();
#else
    ASSERT_TRUE(result) << result.error();
#endif
  }
  EXPECT_EQ(read_file(target), kWindows ? "old" : "new");
  EXPECT_EQ(platform::permission_bits(target), 0444u);
  // The temporary file took the target's bits; it is gone all the same, and blocks no later
  // write.
  EXPECT_FALSE(has_temporary_file(dir.path()));
  ASSERT_TRUE(platform::set_permission_bits(target, 0644u));
  ASSERT_TRUE(write_file_atomic(target, "newer"));
  EXPECT_EQ(read_file(target), "newer");
  EXPECT_FALSE(has_temporary_file(dir.path()));
}

TEST(WriteFileAtomicTest, AFailedTemporaryWriteNamesTheTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "config.toml";
  write_file(target, "old");
  fs::create_directories(dir / "config.kovra-tmp" / "blocker");  // cannot be opened as a file
  auto result = write_file_atomic(target, "new");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("写入 " + (dir / "config.kovra-tmp").string() + " 失败："))
      << result.error();
  EXPECT_EQ(read_file(target), "old");
}

// What an earlier write cut short left at the temporary name is never written into: the write
// makes a new file, whose bits are the target's own. A folder with something in it may be the
// user's: it stays as it is and the write fails in the system's words.
TEST(WriteFileAtomicTest, WhatIsLeftAtTheTemporaryNameMakesWayOrStops) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  };
  const Case cases[] = {
      {"stale file", [](const fs::path& p) { write_file(p, "{\"OPENAI_API_KEY\": \"sk-ol"); }},
      {"stale read-only file",
       [](const fs::path& p) {
         write_file(p, "x");
         ASSERT_TRUE(platform::set_permission_bits(p, 0444u));
       }},
      {"empty folder", [](const fs::path& p) { fs::create_directories(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir / "auth.json";
    write_file(target, "{}");
    ASSERT_TRUE(platform::set_permission_bits(target, 0600u));
    c.plant(dir / "auth.kovra-tmp");
    ASSERT_TRUE(write_file_atomic(target, "{\"OPENAI_API_KEY\": \"sk-new\"}", FileSecrecy::secret));
    EXPECT_EQ(read_file(target), "{\"OPENAI_API_KEY\": \"sk-new\"}");
    EXPECT_EQ(platform::own_entry_kind(target), platform::OwnKind::file);
    EXPECT_EQ(platform::permission_bits(target), testing::shown_file_bits(0600u));
    EXPECT_FALSE(has_temporary_file(dir.path()));
  }

  TempDir dir;
  const fs::path target = dir / "config.toml";
  write_file(target, "old");
  const fs::path temporary = dir / "config.kovra-tmp";
  write_file(temporary / "notes.txt", "mine");
  auto result = write_file_atomic(target, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "写入 " + path_utf8(temporary) + " 失败：" + testing::folder_not_empty_text());
  EXPECT_EQ(read_file(temporary / "notes.txt"), "mine");
  EXPECT_EQ(read_file(target), "old");
}

TEST(WriteFileAtomicTest, AParentBelowAPlainFileCannotBeCreated) {
  TempDir dir;
  write_file(dir / "plain", "x");
  auto result = write_file_atomic(dir / "plain" / "sub" / "a.json", "{}");
  ASSERT_FALSE(result);
  // In the system's own words (on Windows its message in the user's language, never the C
  // runtime's English).
  EXPECT_EQ(result.error(), "创建目录 " + (dir / "plain" / "sub").string() + " 失败：" +
                                testing::make_folder_error_text(dir / "plain" / "sub"));
  EXPECT_EQ(create_private_folder(dir / "plain" / "sub" / "deeper").error(),
            testing::make_folder_error_text(dir / "plain" / "sub"));
}

TEST(WriteJsonFileTest, PrettyPrintsWithKeyOrderAndUnescapedText) {
  TempDir dir;
  Json value = Json::object();
  value["z"] = "中文";
  value["a"] = Json::array({1, 2});
  value["m"] = Json::object({{"k", nullptr}});
  value["e"] = Json::object();
  ASSERT_TRUE(write_json_file(dir / "out.json", value));
  EXPECT_EQ(
      read_file(dir / "out.json"),
      "{\n  \"z\": \"中文\",\n  \"a\": [\n    1,\n    2\n  ],\n  \"m\": {\n    \"k\": null\n  "
      "},\n  \"e\": {}\n}\n");
}

}  // namespace
}  // namespace kovra::config
