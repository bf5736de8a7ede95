// A named pipe, a device or a huge file where a tool's file is expected: every read and write
// gives up at once with the file's own failure text, and the thing stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "account/saved_account.h"
#include "base/path_text.h"
#include "config/files.h"
#include "support/command_call.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::TempDir;
using testing::TestHome;

struct SpecialKind {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::function<bool(const fs::path&)> still_there;
};

const std::vector<SpecialKind>& special_kinds() {
  static const std::vector<SpecialKind> kinds = {
      {"named pipe",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
      {"link to /dev/zero",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::create_symlink("/dev/zero", p);
       },
       [](const fs::path& p) {
         return fs::is_symlink(fs::symlink_status(p)) && fs::read_symlink(p) == "/dev/zero";
       }},
  };
  return kinds;
}

std::string read_failure(const fs::path& path, std::string_view why) {
  return "读取 " + path_utf8(path) + " 失败：" + std::string(why);
}

TEST(SpecialFilesTest, ReadsAndWritesRefuseWithoutWaiting) {
  for (const SpecialKind& kind : special_kinds()) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    const fs::path path = dir / "settings.json";
    kind.make(path);
    EXPECT_EQ(read_text_file(path).error(), read_failure(path, "不是普通文件"));
    EXPECT_EQ(read_json_file(path).error(), read_failure(path, "不是普通文件"));
    EXPECT_EQ(read_file_bytes(path).error(), "不是普通文件");
    auto written = write_file_atomic_detailed(path, "{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().system_text, "不是普通文件");
    EXPECT_TRUE(kind.still_there(path));
    EXPECT_FALSE(fs::exists(dir / "settings.kovra-tmp"));
  }
}

TEST(SpecialFilesTest, ATemporaryNameTakenByAPipeIsNotOpened) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "config.kovra-tmp").c_str(), 0600), 0);
  auto written = write_file_atomic_detailed(dir / "config.toml", "a = 1\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message,
            "写入 " + path_utf8(dir / "config.kovra-tmp") + " 失败：不是普通文件");
  EXPECT_FALSE(fs::exists(dir / "config.toml"));
}

TEST(SpecialFilesTest, AFilePastTheLimitIsNotRead) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  testing::write_file(path, "a = 1\n");
  fs::resize_file(path, (64u << 20) + 1);
  EXPECT_EQ(read_text_file(path).error(), read_failure(path, "文件大于 64 MB"));
  fs::resize_file(path, 64u << 20);
  EXPECT_TRUE(read_file_bytes(path));
}

// The window's commands run one at a time: one that waited on a pipe would hold every later one.
TEST(SpecialFilesTest, EveryCommandAnswersAndTheQueueMovesOn) {
  for (const SpecialKind& kind : special_kinds()) {
    for (const char* name : {".env", "config.toml", "auth.json"}) {
      SCOPED_TRACE(std::string(kind.name) + " as " + name);
      TestHome home;
      const fs::path path = home / ".codex" / name;
      kind.make(path);
      EXPECT_TRUE(call_command("detect_proxy", "{}"));
      const auto fixed = call_command(
          "apply_fix", R"({"id": "codex_proxy", "params": {"url": "http://127.0.0.1:7890"}})");
      if (std::string_view(name) == ".env") {
        EXPECT_EQ(fixed.error(), read_failure(path, "不是普通文件"));
      }
      const auto imported = call_command("import_config", R"({"req":["sk-1",null,"gpt-5",[]]})");
      ASSERT_TRUE(imported) << imported.error();
      // The import does not read `.env`; it reads `config.toml` first and copies `auth.json`
      // before writing anything.
      const Json result = Json::parse(*imported).at(0);
      if (std::string_view(name) == ".env") {
        EXPECT_EQ(result["ok"], true);
      } else {
        EXPECT_EQ(result["message"], std::string_view(name) == "auth.json"
                                         ? "备份 " + path_utf8(path) + " 失败：不是普通文件"
                                         : read_failure(path, "不是普通文件"));
      }
      // The status reads config.toml too, and answers with its read failure.
      const auto status = call_command("status", "{}");
      if (std::string_view(name) == "config.toml") {
        EXPECT_EQ(status.error(), read_failure(path, "不是普通文件"));
      } else {
        EXPECT_TRUE(status) << status.error();
      }
      EXPECT_TRUE(call_command("list_fixes", "{}"));
      EXPECT_TRUE(kind.still_there(path));
    }
  }
}

// The program's own sign-in file: such a thing in its place reads as signed out, and a sign-in
// saved afterwards takes the place whole.
TEST(SpecialFilesTest, TheSignInFileIsNotWaitedOn) {
  for (const SpecialKind& kind : special_kinds()) {
    SCOPED_TRACE(kind.name);
    TestHome home;
    const fs::path path = *account::account_file_path();
    kind.make(path);
    EXPECT_EQ(account::load_saved_account(), std::nullopt);
    const account::Saved saved{"token", "a@b.c", "sk-gpt", std::nullopt};
    ASSERT_TRUE(account::save_account(saved));
    EXPECT_EQ(account::load_saved_account(), saved);
  }
}

}  // namespace
}  // namespace kovra::config
