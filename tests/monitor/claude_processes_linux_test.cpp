// The monitor closing real processes: copies of `sleep` started under the paths of Claude's
// installations.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "monitor/claude_processes.h"
#include "monitor/monitor_seam.h"
#include "platform/process_list.h"
#include "support/monitor_fakes.h"
#include "support/test_support.h"

namespace kovra::monitor {
namespace {

namespace fs = std::filesystem;

// A copy of `sleep` started under a chosen path, so that the process list shows that path.
class Dummy {
 public:
  explicit Dummy(const fs::path& program) {
    char* argv[] = {const_cast<char*>("claude"), const_cast<char*>("300"), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      throw std::runtime_error("cannot start " + program.string());
    }
    pid_ = pid;
  }
  // Started under another account (only possible for root).
  Dummy(const fs::path& program, uid_t account) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgid(account) != 0 || ::setuid(account) != 0) ::_exit(126);
      ::execl(program.c_str(), "claude", "300", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Dummy() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::uint64_t pid() const { return static_cast<std::uint64_t>(pid_); }
  // True once it ended by a kill; false while it still runs.
  bool killed() {
    if (reaped_) return true;
    int status = 0;
    const bool ended = testing::eventually(
        [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5));
    if (!ended) return false;
    reaped_ = true;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  bool running() { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

fs::path install_sleep(const fs::path& as) {
  fs::create_directories(as.parent_path());
  fs::copy_file("/bin/sleep", as);
  fs::permissions(as, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
  return as;
}

TEST(ClaudeProcessesTest, ClosesTheUsersClaudeProcessesAndNothingElse) {
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  const fs::path desktop = install_sleep(dir / "AppData/Local/AnthropicClaude/app-0.9/claude");
  const fs::path cli = install_sleep(dir / "bin/claude");
  const fs::path other_name = install_sleep(dir / "AnthropicClaude/helper");

  Dummy desktop_app(desktop), command_line(cli), helper(other_name), foreign_owner(cli);
  std::optional<Dummy> other_user;
  if (::geteuid() == 0) other_user.emplace(cli, 65534);
  std::set<std::uint64_t> ours = {desktop_app.pid(), command_line.pid(), helper.pid(),
                                  foreign_owner.pid()};
  if (other_user) ours.insert(other_user->pid());

  // The real list, cut down to the test's own processes (nothing else on this machine may be
  // touched), with two rows it must leave alone: this program itself, and a process that the
  // list reports as another account's.
  const auto listed = [&] {
    std::vector<platform::ProcessInfo> mine;
    const auto all = platform::list_processes();
    for (const auto& p : all.value()) {
      if (ours.count(p.pid) != 0) mine.push_back(p);
    }
    return mine;
  };
  ASSERT_TRUE(testing::eventually([&] {
    auto mine = listed();
    return mine.size() == ours.size() &&
           std::all_of(mine.begin(), mine.end(), [](const auto& p) { return !p.name.empty(); }) &&
           (!other_user || std::any_of(mine.begin(), mine.end(), [&](const auto& p) {
             return p.pid == other_user->pid() && p.name == "claude";
           }));
  }));
  for (const auto& p : listed()) {
    if (p.pid == desktop_app.pid()) {
      EXPECT_EQ(p.name, "claude");
      EXPECT_EQ(p.image_path, desktop.string());
      EXPECT_EQ(p.owner, platform::current_user_id());
    }
    if (other_user && p.pid == other_user->pid()) {
      EXPECT_EQ(p.owner, 65534u);
    }
  }

  std::vector<std::uint64_t> asked;
  MonitorSeam seam;
  seam.list_processes = [&] {
    auto mine = listed();
    for (auto& p : mine) {
      if (p.pid == foreign_owner.pid()) p.owner = platform::current_user_id() + 1;
    }
    platform::ProcessInfo self;
    self.pid = platform::current_process_id();
    self.name = "Claude";
    self.image_path = (dir / "AnthropicClaude/claude").string();
    self.owner = platform::current_user_id();
    mine.push_back(self);
    return std::optional(mine);
  };
  seam.terminate_process = [&](const platform::ProcessInfo& p) {
    asked.push_back(p.pid);
    return platform::terminate_process(p);
  };
  set_seam_for_testing(seam);
  testing::ScopedEnv real_mode("KOVRA_HOME", std::nullopt);

  // Without killCli only the desktop app goes.
  ClosingResult first = close_claude_processes(false);
  EXPECT_TRUE(first.ran);
  EXPECT_EQ(first.count, 1u);
  EXPECT_EQ(asked, std::vector<std::uint64_t>{desktop_app.pid()});
  EXPECT_TRUE(desktop_app.killed());
  EXPECT_TRUE(command_line.running());

  // With it the command line goes too; the other account's process, the helper of another name
  // and this program stay.
  asked.clear();
  ClosingResult second = close_claude_processes(true);
  EXPECT_TRUE(second.ran);
  EXPECT_EQ(second.count, 1u);
  EXPECT_EQ(asked, std::vector<std::uint64_t>{command_line.pid()});
  EXPECT_TRUE(command_line.killed());
  EXPECT_TRUE(helper.running());
  EXPECT_TRUE(foreign_owner.running());
  if (other_user) {
    EXPECT_TRUE(other_user->running());
  }
  set_seam_for_testing({});
}

TEST(ProcessListTest, TerminatesOnlyTheProcessThatWasListed) {
  testing::TempDir dir;
  const fs::path program = install_sleep(dir / "bin/claude");
  Dummy dummy(program);
  std::optional<platform::ProcessInfo> entry;
  ASSERT_TRUE(testing::eventually([&] {
    const auto all = platform::list_processes();
    for (const auto& p : all.value()) {
      if (p.pid == dummy.pid() && p.name == "claude") entry = p;
    }
    return entry.has_value();
  }));
  // The id now names a different program: it is left alone.
  platform::ProcessInfo stale = *entry;
  stale.image_path = "/usr/bin/claude";
  EXPECT_FALSE(platform::terminate_process(stale));
  EXPECT_TRUE(dummy.running());
  EXPECT_TRUE(platform::terminate_process(*entry));
  EXPECT_TRUE(dummy.killed());
}

}  // namespace
}  // namespace kovra::monitor
