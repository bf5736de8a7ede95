/*
 * Runs run_hidden on Windows against a helper child program whose first argument selects what it
 * does, checking that large output on both streams is read whole, arguments arrive unchanged,
 * batch files run, a time-out also ends a grandchild, start failures carry the system's error
 * text, kNoTimeLimit waits, and parallel runs stay apart.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "base/path_text.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "support/monitor_fakes.h"
#include "support/test_support.h"
#include "support/test_system.h"
#include "support/windows_helpers.h"

namespace kovra::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::test_child_program;

// The helper child's path as UTF-8 text, the form run_hidden takes for its program.
std::string child() { return path_utf8(test_child_program()); }

TEST(RunHiddenWindowsTest, CapturesBothStreamsWhole) {
  // More than any pipe holds: both streams must be read while the child writes.
  auto outcome = run_hidden(child(), {"print", "1048576", "300000"}, 30s);
  ASSERT_EQ(outcome.end, RunEnd::exited);
  EXPECT_EQ(outcome.exit_code, 3);
  ASSERT_EQ(outcome.out.size(), 1048576u);
  EXPECT_EQ(outcome.err.size(), 300000u);
  EXPECT_EQ(outcome.out.substr(0, 28), "abcdefghijklmnopqrstuvwxyzab");
  // The expected output is the alphabet repeated, so byte i is 'a' + i % 26: the last of 1048576
  // bytes has index 1048575, and 1048575 % 26 = 1048575 - 26 * 40329 = 21, which is 'v'.
  EXPECT_EQ(outcome.out.back(), static_cast<char>('a' + (1048576 - 1) % 26));
}

TEST(RunHiddenWindowsTest, PassesArgumentsAsTheyAre) {
  // Covers what a Windows command line must quote or escape: spaces, an empty argument, non-ASCII
  // text, an embedded quote and a trailing backslash, which could otherwise be taken as escaping
  // the closing quote.
  const std::vector<std::string> args = {"plain",     "two words",         "",
                                         "中文 参数", R"(quote " inside)", R"(ends with\)"};
  std::vector<std::string> full = {"args"};
  full.insert(full.end(), args.begin(), args.end());
  auto outcome = run_hidden(child(), full, 30s);
  ASSERT_EQ(outcome.end, RunEnd::exited);
  std::string expected;
  // The args mode prints each argument on a line of its own, so the empty argument shows up as an
  // empty line.
  for (const std::string& a : args) expected += a + "\n";
  EXPECT_EQ(outcome.out, expected);
}

TEST(RunHiddenWindowsTest, RunsBatchFiles) {
  testing::TempDir dir;
  const fs::path tool =
      testing::write_fake_tool(dir.path(), "claude", {"2.1.3 (Claude Code)", "warning", false});
  auto outcome = run_hidden(path_utf8(tool), {"--version"}, 30s);
  ASSERT_EQ(outcome.end, RunEnd::exited);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "2.1.3 (Claude Code)\r\n");
  EXPECT_EQ(outcome.err, "warning\r\n");
}

TEST(RunHiddenWindowsTest, ATimeOutEndsTheProgramAndWhatItStarted) {
  testing::TempDir dir;
  const fs::path pid_file = dir / "grandchild.pid";
  const auto started = std::chrono::steady_clock::now();
  // The child leaves its grandchild's pid in pid_file; the run must end as timed_out well within
  // 15 s, and the grandchild must be gone within a further 10 s.
  auto outcome = run_hidden(child(), {"spawn-hang", path_utf8(pid_file)}, 1500ms);
  EXPECT_EQ(outcome.end, RunEnd::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  ASSERT_TRUE(fs::exists(pid_file));
  const unsigned long grandchild = std::stoul(testing::read_file(pid_file));
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_running(grandchild); },
                                  std::chrono::seconds(10)));
}

TEST(RunHiddenWindowsTest, AProgramThatCannotStartSaysWhy) {
  testing::TempDir dir;
  auto missing = run_hidden(path_utf8(dir / "missing.exe"), {}, 5s);
  EXPECT_EQ(missing.end, RunEnd::not_started);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.failure, windows_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(missing.failure.empty());
  // A batch file that is not there, or is a folder, is not started either: cmd.exe, which
  // would run it, would start and only complain on standard error.
  auto missing_batch = run_hidden(path_utf8(dir / "missing.cmd"), {"--version"}, 5s);
  EXPECT_EQ(missing_batch.end, RunEnd::not_started);
  EXPECT_EQ(missing_batch.out + missing_batch.err, "");
  EXPECT_EQ(missing_batch.failure, windows_error_text(ERROR_FILE_NOT_FOUND));
  // A folder named like a batch file is reported as access denied, not as file not found.
  fs::create_directories(dir / "folder.cmd");
  auto folder_batch = run_hidden(path_utf8(dir / "folder.cmd"), {}, 5s);
  EXPECT_EQ(folder_batch.end, RunEnd::not_started);
  EXPECT_EQ(folder_batch.failure, windows_error_text(ERROR_ACCESS_DENIED));
  // A line cmd.exe would split is refused before anything starts.
  const fs::path tool = dir / "tool.cmd";
  testing::write_file(tool, "@echo x\r\n");
  // The newline inside one argument makes run_hidden refuse with its own message rather than a
  // system error text.
  auto refused = run_hidden(path_utf8(tool), {"one\ntwo"}, 5s);
  EXPECT_EQ(refused.end, RunEnd::not_started);
  EXPECT_EQ(refused.failure, "批处理文件的参数里不能有换行");
}

TEST(RunHiddenWindowsTest, WithoutATimeLimitTheRunWaitsForTheEnd) {
  auto outcome = run_hidden(child(), {"later", "300"}, kNoTimeLimit);
  EXPECT_EQ(outcome.end, RunEnd::exited);
  EXPECT_EQ(outcome.out, "done\n");
  EXPECT_EQ(outcome.exit_code, 4);
  EXPECT_TRUE(outcome.failure.empty());
}

TEST(RunHiddenWindowsTest, RunsOnSeveralThreadsAtOnce) {
  // Each run's pipes go to its own child only; otherwise one run would wait for another's child.
  std::vector<std::thread> threads;
  std::vector<RunOutcome> outcomes(6);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    threads.emplace_back([&, i] {
      // Each thread asks for a different length, 1000 + i bytes, so output read from another run's
      // pipe would show up as a wrong size.
      outcomes[i] = run_hidden(child(), {"print", std::to_string(1000 + i), "0"}, 30s);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].end, RunEnd::exited);
    EXPECT_EQ(outcomes[i].out.size(), 1000 + i);
  }
}

}  // namespace
}  // namespace kovra::platform
