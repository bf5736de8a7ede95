#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/detached.h"
#include "support/test_support.h"

namespace kovra::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;

bool wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 800; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

TEST(Console, TheFirstTerminalThatStartsRunsBashWithEachArgumentSeparate) {
  testing::TempDir dir;
  ScopedEnv path("PATH", dir.path().string());
  // There but not startable: the next terminal takes over.
  testing::write_file(dir / "x-terminal-emulator", "#!/bin/sh\n");
  const auto out = dir / "args";
  testing::write_script(dir / "gnome-terminal", "printf '%s\\n' \"$@\" > \"" + out.string() +
                                                    ".tmp\"\n/bin/mv \"" + out.string() +
                                                    ".tmp\" \"" + out.string() + "\"");
  ASSERT_TRUE(open_console({"-lc", "\"$1\"", "kovra", "a b'$(id)"}));
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(testing::read_file(out), "--\nbash\n-lc\n\"$1\"\nkovra\na b'$(id)\n");
}

TEST(Console, NoTerminalOrOnlyBrokenOnesIsAnErrorWithTheReason) {
  testing::TempDir dir;
  ScopedEnv path("PATH", dir.path().string());
  auto none = open_console({"-lc", "true"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "找不到终端程序（x-terminal-emulator、gnome-terminal、konsole、xterm）");
  testing::write_file(dir / "konsole", "#!/bin/sh\n");
  auto broken = open_console({"-lc", "true"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Permission denied");
}

TEST(Console, ProgramsStartByPathWithTheirArguments) {
  testing::TempDir dir;
  const auto out = dir / "ran";
  testing::write_script(dir / "prog", "printf '%s|' \"$#\" \"$@\" > \"" + out.string() +
                                          ".tmp\"\n/bin/mv \"" + out.string() + ".tmp\" \"" +
                                          out.string() + "\"");
  ASSERT_TRUE(start_program((dir / "prog").string()));
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(testing::read_file(out), "0|");
  std::filesystem::remove(out);
  ASSERT_TRUE(start_program((dir / "prog").string(), {"a b", "", "$(id)"}));
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(testing::read_file(out), "3|a b||$(id)|");
  EXPECT_EQ(start_program((dir / "missing").string()).error(), "No such file or directory");
}

}  // namespace
}  // namespace kovra::platform
