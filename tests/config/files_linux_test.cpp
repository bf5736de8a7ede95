// The atomic writer's Linux half: permission bits and symbolic links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/files.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

bool has_temporary_file(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().string().find("kovra-tmp") != std::string::npos) return true;
  }
  return false;
}

TEST(WriteFileAtomicTest, KeepsPermissionBitsAndCreatesSecretsPrivate) {
  TempDir dir;
  const fs::path credentials = dir / "auth.json";
  write_file(credentials, "{}");
  ::chmod(credentials.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(credentials, "{\"k\":1}"));
  EXPECT_EQ(mode_of(credentials), 0600u);

  const fs::path script = dir / "run.sh";
  write_file(script, "x");
  ::chmod(script.c_str(), 0750);
  ASSERT_TRUE(write_file_atomic(script, "y"));
  EXPECT_EQ(mode_of(script), 0750u);

  ASSERT_TRUE(write_file_atomic(dir / "token.dat", "secret", FileSecrecy::secret));
  EXPECT_EQ(mode_of(dir / "token.dat"), 0600u);
}

TEST(WriteFileAtomicTest, WritesThroughALinkAndKeepsTheLink) {
  TempDir dir;
  write_file(dir / "real" / "settings.json", "old");
  fs::create_directories(dir / "config");
  fs::create_symlink("../real/settings.json", dir / "config" / "settings.json");
  ASSERT_TRUE(write_file_atomic(dir / "config" / "settings.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "config" / "settings.json"));
  EXPECT_EQ(read_file(dir / "real" / "settings.json"), "new");
  EXPECT_FALSE(has_temporary_file(dir / "config"));
  EXPECT_FALSE(has_temporary_file(dir / "real"));
}

// A link at the temporary name is removed as the entry it is, never followed: the file or
// folder it leads to keeps its content and bits and nothing is made where it points, and the
// tool's file is a plain file of its own afterwards, not a link.
TEST(WriteFileAtomicTest, ALinkAtTheTemporaryNameIsNeverFollowed) {
  struct Case {
    const char* name;
    const char* leads_to;  // below the user's folder
  };
  const Case cases[] = {
      {"link to a file", "notes/victim.txt"},
      {"link to nothing", "notes/absent.txt"},
      {"link to a folder", "project"},
  };
  const std::string key = "{\"OPENAI_API_KEY\": \"sk-0123456789\"}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir user;
    write_file(user / "notes" / "victim.txt", "my notes\n");
    ::chmod((user / "notes" / "victim.txt").c_str(), 0644);
    write_file(user / "project" / "main.c", "int main() {}\n");
    const fs::path codex = user / "home" / ".codex";
    write_file(codex / "auth.json", "{}");
    const auto before = testing::snapshot_tree(user.path());
    fs::create_symlink(user / c.leads_to, codex / "auth.kovra-tmp");

    ASSERT_TRUE(write_file_atomic(codex / "auth.json", key, FileSecrecy::secret));
    EXPECT_FALSE(fs::is_symlink(codex / "auth.json"));
    EXPECT_EQ(read_file(codex / "auth.json"), key);
    EXPECT_FALSE(fs::exists(fs::symlink_status(codex / "auth.kovra-tmp")));
    // Everything of the user's as it was, the victim's bits too; nothing made where the
    // dangling link pointed.
    std::vector<std::pair<std::string, std::string>> now = testing::snapshot_tree(user.path());
    std::erase_if(now, [](const auto& entry) { return entry.first == "home/.codex/auth.json"; });
    auto expected = before;
    std::erase_if(expected,
                  [](const auto& entry) { return entry.first == "home/.codex/auth.json"; });
    EXPECT_EQ(now, expected);
    EXPECT_EQ(mode_of(user / "notes" / "victim.txt"), 0644u);
  }
}

}  // namespace
}  // namespace kovra::config
