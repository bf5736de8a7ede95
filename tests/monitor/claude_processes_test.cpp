#include "monitor/claude_processes.h"

#include <gtest/gtest.h>

#include "monitor/monitor_seam.h"
#include "platform/process_list.h"
#include "support/monitor_fakes.h"
#include "support/test_support.h"

namespace kovra::monitor {
namespace {

namespace fs = std::filesystem;

TEST(ClaudeProcessesTest, RecognisesTheDesktopAppFolders) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"(C:\Program Files\WindowsApps\Claude_1.0_x64\app\claude.exe)", true},
      {R"(C:\Users\u\AppData\Local\AnthropicClaude\app-0.9\claude.exe)", true},
      {R"(C:\Users\u\AppData\Local\Programs\Claude\claude.exe)", true},
      {"/home/u/.local/share/AnthropicClaude/app/claude", true},
      {R"(C:\Users\u\.local\bin\claude.exe)", false},
      {R"(C:\Users\u\AnthropicClaudeX\claude.exe)", false},
      {"/usr/local/bin/claude", false},
      {"", false},
  };
  for (const auto& [path, inside] : cases) {
    EXPECT_EQ(in_desktop_app_folder(path), inside) << path;
  }
}

TEST(ClaudeProcessesTest, TestModeLooksAtNoProcess) {
  testing::TestHome home;
  bool listed = false;
  MonitorSeam seam;
  seam.list_processes = [&] {
    listed = true;
    return std::optional<std::vector<platform::ProcessInfo>>();
  };
  set_seam_for_testing(seam);
  const ClosingResult result = close_claude_processes(true);
  EXPECT_FALSE(result.ran);
  EXPECT_EQ(result.count, 0u);
  EXPECT_FALSE(listed);
  set_seam_for_testing({});
}

}  // namespace
}  // namespace kovra::monitor
