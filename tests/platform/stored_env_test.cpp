/*
 * Checks read_stored_environment and stored_env_value against the file stores under a test home:
 * the user store is the .conf files in .platform/environment.d, and the machine store is the
 * single .platform/environment file. Both give nullopt when nothing is there.
 */
#include "platform/stored_env.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace kovra::platform {
namespace {

using testing::TestHome;
using testing::write_file;

// Flattens the variables to name and value pairs for comparison; an absent store gives an empty
// list, so the nullopt cases are checked separately.
std::vector<std::pair<std::string, std::string>> pairs(
    const std::optional<std::vector<StoredVariable>>& variables) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!variables) return out;
  for (const StoredVariable& v : *variables) out.emplace_back(v.name, v.value);
  return out;
}

TEST(StoredEnvTest, UserStoreReadsConfFilesInNameOrderAndTheFirstNameWins) {
  TestHome home;
  const auto dir = home / ".platform" / "environment.d";
  EXPECT_EQ(read_stored_environment(EnvScope::user), std::nullopt);  // no store at all

  write_file(dir / "20-tools.conf",
             "# tools\n"
             "PATH=/opt/b:/opt/c\n"
             "export OPENAI_BASE_URL=\"https://relay\"\n"
             "\n"
             "not an assignment\n"
             "EDITOR='vim'\r\n");
  write_file(dir / "10-proxy.conf", "https_proxy=http://127.0.0.1:7890\nPath=/first\n");
  write_file(dir / "30-ignored.txt", "IGNORED=1\n");
  write_file(dir / "40-bad.conf", "BAD\xff=1\nLAST=  spaced  \n");

  // 10-proxy.conf is read before 20-tools.conf, so its Path comes first and the later PATH is
  // dropped because names compare without case. Comments, blank lines, lines without an
  // assignment, the .txt file and the name that is not UTF-8 are skipped, while export, quotes, a
  // CRLF ending and outer spaces are stripped.
  EXPECT_EQ(pairs(read_stored_environment(EnvScope::user)),
            (std::vector<std::pair<std::string, std::string>>{
                {"https_proxy", "http://127.0.0.1:7890"},
                {"Path", "/first"},
                {"OPENAI_BASE_URL", "https://relay"},
                {"EDITOR", "vim"},
                {"LAST", "spaced"},
            }));
  EXPECT_EQ(stored_env_value(EnvScope::user, "Path"), "/first");
  EXPECT_EQ(stored_env_value(EnvScope::user, "PATH"), "/first");
  EXPECT_EQ(stored_env_value(EnvScope::user, "MISSING"), std::nullopt);
}

TEST(StoredEnvTest, MachineStoreIsOneFile) {
  TestHome home;
  EXPECT_EQ(read_stored_environment(EnvScope::machine), std::nullopt);
  EXPECT_EQ(stored_env_value(EnvScope::machine, "PATH"), std::nullopt);
  write_file(home / ".platform" / "environment",
             "PATH=\"/usr/local/bin:/usr/bin\"\nCLAUDE_CODE_USE_BEDROCK=1\n");
  EXPECT_EQ(pairs(read_stored_environment(EnvScope::machine)),
            (std::vector<std::pair<std::string, std::string>>{{"PATH", "/usr/local/bin:/usr/bin"},
                                                              {"CLAUDE_CODE_USE_BEDROCK", "1"}}));
  EXPECT_EQ(stored_env_value(EnvScope::machine, "Path"), "/usr/local/bin:/usr/bin");
}

}  // namespace
}  // namespace kovra::platform
