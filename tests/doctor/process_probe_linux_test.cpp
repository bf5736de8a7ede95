/*
 * Tests run_with_timeout on Linux with shell scripts written into a temporary directory. The cases
 * check the answer for various outputs and exit codes, starts that fail, large output, and a
 * program that hangs along with the children it started.
 */
#include "doctor/process_probe.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace kovra::doctor {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_script;

class RunWithTimeoutTest : public ::testing::Test {
 protected:
  // Writes the body as an executable script and returns its path as text for run_with_timeout.
  std::string script(const std::string& name, const std::string& body) {
    auto path = dir_ / name;
    write_script(path, body);
    return path.string();
  }
  TempDir dir_;
};

TEST_F(RunWithTimeoutTest, AnswersTrimmedOutputPreferringStandardOutput) {
  struct Case {
    const char* body;
    std::optional<std::string> answer;
  };
  // Standard output is preferred over standard error, and standard error is used when standard
  // output is empty. A nonzero exit with no output answers an empty string, not nullopt. An
  // invalid byte becomes U+FFFD. Both arguments arrive as separate argv entries, with the space
  // kept inside the second.
  const std::vector<Case> cases = {
      {"echo '  2.1.3 (Claude Code)  '; echo warn >&2", "2.1.3 (Claude Code)"},
      {"echo 'codex-cli 0.5.0' >&2", "codex-cli 0.5.0"},
      {"exit 3", ""},
      {"echo 'tool: not found' >&2; exit 127", ""},
      {"printf 'a\\377b'", "a\uFFFDb"},
      {"cat; echo got-eof", "got-eof"},  // standard input is at its end at once
      {"echo \"$1|$2\"", "--version|two words"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto program = script("tool" + std::to_string(i++), c.body);
    EXPECT_EQ(run_with_timeout(program, {"--version", "two words"}), c.answer);
  }
}

// nullopt is answered only when the program cannot start, whether it is missing or not executable.
TEST_F(RunWithTimeoutTest, AProgramThatCannotStartGivesNone) {
  EXPECT_EQ(run_with_timeout((dir_ / "missing").string(), {}), std::nullopt);
  testing::write_file(dir_ / "not-executable", "echo x");
  EXPECT_EQ(run_with_timeout((dir_ / "not-executable").string(), {}), std::nullopt);
}

TEST_F(RunWithTimeoutTest, ReadsLargeOutputWhileTheProgramRuns) {
  // This writes 1048576 bytes plus a newline, which trimming removes. The 5-second bound shows the
  // output is read while the program runs.
  auto program = script("big", "head -c 1048576 /dev/zero | tr '\\0' a; echo");
  const auto start = std::chrono::steady_clock::now();
  auto out = run_with_timeout(program, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 1048576u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(RunWithTimeoutTest, KillsAHangingProgramAndWhatItStartedAfterEightSeconds) {
  const auto pid_file = dir_ / "child.pid";
  // The background sleep writes its pid so the test can check that the child is gone after the
  // kill.
  auto program = script("hang", "sleep 60 & echo $! > '" + pid_file.string() + "'; sleep 60");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_with_timeout(program, {}), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  // The kill comes at the eight-second limit; ten seconds leaves room for the cleanup.
  EXPECT_GE(took, 8s);
  EXPECT_LT(took, 10s);
  const pid_t child = std::stoi(testing::read_file(pid_file));
  // The background child was in the same group and is gone (or a zombie being reaped).
  bool gone = false;
  // Polls up to 50 times at 100 ms: kill(pid, 0) failing means gone, and a zombie state in
  // /proc/<pid>/stat counts as gone too.
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = ::kill(child, 0) != 0;
    if (!gone) {
      auto stat = testing::read_file("/proc/" + std::to_string(child) + "/stat");
      gone = stat.find(") Z ") != std::string::npos;
    }
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace kovra::doctor
