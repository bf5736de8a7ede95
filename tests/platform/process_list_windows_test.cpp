#include <gtest/gtest.h>

#include "base/path_text.h"
#include "platform/process_list.h"
#include "support/monitor_fakes.h"
#include "support/test_support.h"
#include "support/windows_helpers.h"

namespace kovra::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProcessListWindowsTest, FindsAStartedProcessAndEndsOnlyTheListedOne) {
  testing::TempDir dir;
  const fs::path program = dir / "AnthropicClaude" / "应用" / "claude.exe";
  testing::Sleeper sleeper(program);
  std::optional<ProcessInfo> entry;
  // A process that has only just started may not show its image path yet: it counts as found
  // once its id is listed with its own image. (The list is held in a variable of its own: a
  // loop over `list_processes().value()` would walk a list already destroyed.)
  const std::string shown = path_utf8(fs::path(program).make_preferred());
  ASSERT_TRUE(testing::eventually([&] {
    const auto listed = list_processes();
    for (const ProcessInfo& p : listed.value()) {
      if (p.pid == sleeper.pid() && p.image_path == shown) entry = p;
    }
    return entry.has_value();
  })) << "process "
      << sleeper.pid() << " of " << shown << " not listed; listed as: " << [&] {
           std::string seen;
           const auto listed = list_processes();
           for (const ProcessInfo& p : listed.value()) {
             if (p.pid == sleeper.pid()) seen += "[" + p.image_path + "]";
           }
           return seen;
         }();
  EXPECT_EQ(entry->name, "claude.exe");
  EXPECT_EQ(entry->owner, current_user_id());
  EXPECT_NE(entry->owner, std::nullopt);

  // An id that now names another program, or another account's process, is left alone.
  ProcessInfo stale = *entry;
  stale.image_path = R"(C:\Program Files\Other\claude.exe)";
  EXPECT_FALSE(terminate_process(stale));
  ProcessInfo foreign = *entry;
  foreign.owner = current_user_id() + 1;
  EXPECT_FALSE(terminate_process(foreign));
  EXPECT_TRUE(sleeper.running());

  EXPECT_TRUE(terminate_process(*entry));
  EXPECT_EQ(sleeper.ended(), 1u);
  EXPECT_EQ(claude_executable_name(), "claude.exe");
}

}  // namespace
}  // namespace kovra::platform
