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

}  // namespace
}  // namespace kovra::config
