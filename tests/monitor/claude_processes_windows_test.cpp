// The monitor closing real processes: the test helper started under the paths of Claude's
// installations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/path_text.h"
#include "monitor/claude_processes.h"
#include "monitor/monitor_seam.h"
#include "platform/process_list.h"
#include "support/monitor_fakes.h"
#include "support/test_support.h"
#include "support/windows_helpers.h"

namespace kovra::monitor {
namespace {

namespace fs = std::filesystem;

TEST(ClaudeProcessesWindowsTest, ClosesTheUsersClaudeProcessesAndNothingElse) {
  testing::TempDir dir;
  testing::Sleeper desktop_app(dir / "AppData/Local/AnthropicClaude/app-0.9/claude.exe");
  testing::Sleeper command_line(dir / "bin/claude.exe");
  testing::Sleeper helper(dir / "AnthropicClaude/helper.exe");
  testing::Sleeper foreign_owner(dir / "other/claude.exe");
  const std::map<std::uint64_t, fs::path> ours = {
      {desktop_app.pid(), dir / "AppData/Local/AnthropicClaude/app-0.9/claude.exe"},
      {command_line.pid(), dir / "bin/claude.exe"},
      {helper.pid(), dir / "AnthropicClaude/helper.exe"},
      {foreign_owner.pid(), dir / "other/claude.exe"}};

  // The real snapshot, cut down to the test's own processes (nothing else on the machine may be
  // touched), with one of them reported as another account's and this program itself added.
  const auto listed = [&] {
    std::vector<platform::ProcessInfo> mine;
    // Held in a variable: the loop must not walk a temporary list that is already gone.
    const auto all = platform::list_processes();
    for (const auto& p : all.value()) {
      if (ours.count(p.pid) != 0) mine.push_back(p);
    }
    return mine;
  };
  // A process that has only just started may not show its image path yet.
  ASSERT_TRUE(testing::eventually([&] {
    const auto mine = listed();
    return mine.size() == ours.size() && std::all_of(mine.begin(), mine.end(), [&](const auto& p) {
             return p.image_path == path_utf8(fs::path(ours.at(p.pid)).make_preferred());
           });
  }));
  std::vector<std::uint64_t> asked;
  MonitorSeam seam;
  seam.list_processes = [&] {
    auto mine = listed();
    for (auto& p : mine) {
      if (p.pid == foreign_owner.pid()) p.owner = platform::current_user_id() + 1;
    }
    platform::ProcessInfo self;
    self.pid = platform::current_process_id();
    self.name = "claude.exe";
    self.image_path = path_utf8(dir / "AnthropicClaude/claude.exe");
    self.owner = platform::current_user_id();
    mine.push_back(self);
    return std::optional(mine);
  };
  seam.terminate_process = [&](const platform::ProcessInfo& p) {
    asked.push_back(p.pid);
    const bool ended = platform::terminate_process(p);
    EXPECT_TRUE(ended) << p.pid << " " << p.name << " " << p.image_path;
    return ended;
  };
  set_seam_for_testing(seam);
  testing::ScopedEnv real_mode("KOVRA_HOME", std::nullopt);

  // Without killCli only the desktop app goes, with exit code 1.
  ClosingResult first = close_claude_processes(false);
  EXPECT_TRUE(first.ran);
  EXPECT_EQ(first.count, 1u);
  EXPECT_EQ(asked, std::vector<std::uint64_t>{desktop_app.pid()});
  EXPECT_EQ(desktop_app.ended(), 1u);
  EXPECT_TRUE(command_line.running());

  // With it the command line goes too; the helper of another name, the other account's process
  // and this program stay.
  asked.clear();
  ClosingResult second = close_claude_processes(true);
  EXPECT_EQ(second.count, 1u);
  EXPECT_EQ(asked, std::vector<std::uint64_t>{command_line.pid()});
  EXPECT_EQ(command_line.ended(), 1u);
  EXPECT_TRUE(helper.running());
  EXPECT_TRUE(foreign_owner.running());
  set_seam_for_testing({});
}

}  // namespace
}  // namespace kovra::monitor
