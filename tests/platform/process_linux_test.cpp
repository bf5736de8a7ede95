/*
 * Checks run_hidden on Linux with scripts written into the fixture's temporary folder: a missing
 * or non-executable program ends as not_started with the system's error text, and kNoTimeLimit
 * lets a slow script finish and report its output and exit code.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process.h"
#include "support/test_support.h"

namespace kovra::platform {
namespace {

using namespace std::chrono_literals;

class RunHiddenTest : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body) {
    auto path = dir_ / name;
    testing::write_script(path, body);
    return path.string();
  }
  testing::TempDir dir_;
};

TEST_F(RunHiddenTest, AProgramThatCannotStartSaysWhy) {
  const auto missing = run_hidden((dir_ / "missing").string(), {}, 1s);
  EXPECT_EQ(missing.end, RunEnd::not_started);
  EXPECT_EQ(missing.failure, "No such file or directory");
  // Written with write_file rather than write_script, so the file exists but cannot be run, which
  // must give a different failure from the missing one.
  testing::write_file(dir_ / "not-executable", "echo x");
  EXPECT_EQ(run_hidden((dir_ / "not-executable").string(), {}, 1s).failure, "Permission denied");
}

TEST_F(RunHiddenTest, WithoutATimeLimitTheRunWaitsForTheEnd) {
  const auto run = run_hidden(script("slow", "sleep 0.3; echo done; exit 4"), {}, kNoTimeLimit);
  EXPECT_EQ(run.end, RunEnd::exited);
  EXPECT_EQ(run.out, "done\n");
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_TRUE(run.failure.empty());
}

}  // namespace
}  // namespace kovra::platform
