#include "platform/detached.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/text.h"
#include "platform/detached_start.h"

extern char** environ;

namespace kovra::platform {

std::string_view default_opener_name() { return "xdg-open"; }

tl::expected<void, SpawnFailure> start_default_program(std::string_view target) {
  return start_detached_process({"xdg-open", std::string(target)});
}

tl::expected<void, SpawnFailure> start_detached_process(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: closing the program's terminal or group never reaches the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, raw[0], &actions, &attributes, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return tl::unexpected(SpawnFailure{rc == ENOENT, std::strerror(rc)});

  // Nobody waits for the program; a thread of its own collects it when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

ConsoleShell console_shell() { return ConsoleShell::bash; }

Result<void> open_console(const std::vector<std::string>& shell_args) {
  struct Terminal {
    const char* program;
    const char* run;  // the option after which the command and its arguments follow
  };
  static constexpr Terminal kTerminals[] = {
      {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"}, {"xterm", "-e"}};
  // A terminal that is there but cannot be started gives way to the next one; its reason is
  // told when none starts.
  std::optional<std::string> first_reason;
  for (const Terminal& terminal : kTerminals) {
    std::vector<std::string> argv = {terminal.program, terminal.run, "bash"};
    argv.insert(argv.end(), shell_args.begin(), shell_args.end());
    auto started = try_spawn_detached(argv);
    if (started) return {};
    if (!started.error().missing && !first_reason) first_reason = started.error().reason;
  }
  return fail(first_reason.value_or(
      "找不到终端程序（x-terminal-emulator、gnome-terminal、konsole、xterm）"));
}

}  // namespace kovra::platform
