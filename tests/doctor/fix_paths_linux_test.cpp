// A home folder whose name is not valid Unicode: a fix whose record could not name its files is
// refused before anything is changed, as the import refuses such paths.
#include <gtest/gtest.h>

#include "support/command_call.h"
#include "support/test_support.h"

namespace kovra::doctor {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

TEST(FixPathsTest, AHomeNameThatIsNotUnicodeIsRefusedBeforeAnyChange) {
  testing::TestHome home;
  const fs::path odd = home.path() / fs::path(std::string("home-\xff"));
  fs::create_directories(odd / ".codex");
  testing::write_file(odd / ".codex" / ".env", "ALL_PROXY=a\n");
  testing::ScopedEnv odd_home("KOVRA_HOME", odd.string());
  const auto before = testing::snapshot_tree(home.path());
  EXPECT_EQ(call_command("apply_fix",
                         R"({"id": "codex_proxy", "params": {"url": "http://127.0.0.1:7890"}})")
                .error(),
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(testing::snapshot_tree(home.path()), before);
  EXPECT_EQ(call_command("list_fixes", "{}").value(), "[]");
}

}  // namespace
}  // namespace kovra::doctor
