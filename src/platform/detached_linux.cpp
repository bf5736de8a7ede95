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

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail("没有要启动的程序");
  {
    std::lock_guard lock(recorder().mutex);
    if (recorder().file) return append_record(*recorder().file, argv);
  }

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
  if (rc != 0) return fail(fmt("无法启动 {}：{}", argv.front(), std::strerror(rc)));

  // Nobody waits for the program; a thread of its own collects it when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace kovra::platform
