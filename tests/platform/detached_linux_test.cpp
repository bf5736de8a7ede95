#include "platform/detached.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/thread.h"
#include "support/test_support.h"

namespace kovra::platform {
namespace {

using namespace std::chrono_literals;

bool wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 800; ++i) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

TEST(Detached, StartsAProgramInASessionOfItsOwnWithoutWaiting) {
  testing::TempDir dir;
  const auto out = dir / "out";
  const auto script = dir / "child.sh";
  const auto go = dir / "go";
  // Waits (up to 10 s) for the test to say go, which it does only after spawn_detached has
  // returned; then reports whether it got the go, whether it leads a session of its own, what
  // its standard input is, and the argument it got.
  testing::write_script(script,
                        "i=0; while [ ! -e \"$3\" ] && [ $i -lt 400 ]; do sleep 0.025; "
                        "i=$((i+1)); done\n"
                        "got=$(test -e \"$3\" && echo go)\n"
                        "leader=$(test \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ && echo yes)\n"
                        "stdin=$(readlink /proc/$$/fd/0)\n"
                        "printf '%s|%s|%s|%s' \"$got\" \"$leader\" \"$stdin\" \"$1\" > \"$2.tmp\"\n"
                        "mv \"$2.tmp\" \"$2\"\n");
  ASSERT_TRUE(spawn_detached({script.string(), "a b;$(id)", out.string(), go.string()}));
  testing::write_file(go, "");
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(testing::read_file(out), "go|yes|/dev/null|a b;$(id)");
}

TEST(Detached, AMissingProgramFailsWithTheReason) {
  auto started = spawn_detached({"/nonexistent/kovra-no-such-program"});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("/nonexistent/kovra-no-such-program"), std::string::npos);
  EXPECT_FALSE(spawn_detached({}));
}

TEST(Detached, TheRecorderTakesEveryStartInsteadOfStartingIt) {
  testing::TempDir dir;
  const auto record = dir / "spawns.jsonl";
  const auto marker = dir / "ran";
  record_spawns_to(record);
  ASSERT_TRUE(spawn_detached({"/bin/sh", "-c", "touch " + marker.string()}));
  ASSERT_TRUE(spawn_detached({"x-terminal-emulator", "-e", "引号\"和\\"}));
  // A record that cannot be written is an error, not a start.
  record_spawns_to(dir.path());
  EXPECT_FALSE(spawn_detached({"/bin/sh", "-c", "touch " + marker.string()}));
  record_spawns_to(std::nullopt);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(testing::read_file(record),
            "{\"argv\":[\"/bin/sh\",\"-c\",\"touch " + marker.string() +
                "\"]}\n{\"argv\":[\"x-terminal-emulator\",\"-e\",\"引号\\\"和\\\\\"]}\n");
}

TEST(ThreadWithStack, RunsTheWorkAndWaitsForIt) {
  int seen = 0;
  ASSERT_TRUE(run_on_thread_with_stack(8 * 1024 * 1024, [&seen] {
    // Most of the stack in one frame: fine with 8 MiB.
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    seen = big[0] + big[sizeof big - 1];
  }));
  EXPECT_EQ(seen, 3);
}

TEST(ThreadWithStack, AThreadThatCannotBeCreatedIsAnError) {
  bool ran = false;
  auto result = run_on_thread_with_stack(1, [&ran] { ran = true; });
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace kovra::platform
