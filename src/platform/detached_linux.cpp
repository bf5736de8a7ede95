#include "platform/detached.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "base/text.h"

extern char** environ;

namespace kovra::platform {

namespace {

struct Recorder {
  std::mutex mutex;
  std::optional<std::filesystem::path> file;
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

Result<void> append_record(const std::filesystem::path& file,
                           const std::vector<std::string>& argv) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << json_compact(Json{{"argv", argv}}) << '\n';
  out.flush();
  if (!out) return fail(fmt("写入 {} 失败", file.string()));
  return {};
}

}  // namespace

void record_spawns_to(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(recorder().mutex);
  recorder().file = std::move(file);
}

namespace {

// While a spawn record is set, the start is written there instead: the outcome of that write.
// None when programs really start.
std::optional<Result<void>> record_instead(const std::vector<std::string>& argv) {
  std::lock_guard lock(recorder().mutex);
  if (!recorder().file) return std::nullopt;
  return append_record(*recorder().file, argv);
}

tl::expected<void, SpawnFailure> start_process(const std::vector<std::string>& argv) {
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

constexpr const char* kNothingToStart = "没有要启动的程序";

}  // namespace

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail(kNothingToStart);
  if (auto recorded = record_instead(argv)) return *recorded;
  auto started = start_process(argv);
  if (!started) return fail(fmt("无法启动 {}：{}", argv.front(), started.error().reason));
  return {};
}

tl::expected<void, SpawnFailure> try_spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) {
    return tl::unexpected(SpawnFailure{true, kNothingToStart});
  }
  if (auto recorded = record_instead(argv)) {
    if (!*recorded) return tl::unexpected(SpawnFailure{false, recorded->error()});
    return {};
  }
  return start_process(argv);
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

Result<void> start_program(const std::string& path) {
  auto started = try_spawn_detached({path});
  if (!started) return fail(started.error().reason);
  return {};
}

Result<void> start_store_app(const std::string&) { return fail("本系统不能启动应用商店版的应用"); }

}  // namespace kovra::platform
