/*
 * Runs a program hidden through posix_spawn. Its standard input comes from /dev/null, its two
 * output streams go into pipes, and it runs in a process group of its own. The parent loop reaps
 * the child with WNOHANG, polls the pipes for a short while and drains them without blocking. The
 * loop ends once the child has exited and both pipes have reached their end. If the deadline
 * passes first, the whole group is killed.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "platform/file_system.h"

extern char** environ;

namespace kovra::platform {

namespace {

// Each close sets its end to -1, so an early close_write and the later destructor never close the
// same descriptor twice; O_CLOEXEC leaves the child only the copies placed on 1 and 2.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = fds[0];
    write_end = fds[1];
    return true;
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
};

// Reads what is available; answers false once the pipe reached its end.
bool drain(int fd, std::string& into) {
  // Returns true when the pipe would block and may bring more, and false at end of file or on any
  // other read error.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

RunOutcome run_hidden(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds limit, std::chrono::milliseconds poll_interval) {
  RunOutcome outcome;
  Pipe out, err;
  if (!out.open() || !err.open()) {
    outcome.failure = system_error_text(errno);
    return outcome;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a time-out also ends what the program started.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Ignored signals stay ignored across exec, so SIGPIPE is set back to its default for the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno, so rc is the value to
  // describe.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    outcome.failure = system_error_text(rc);
    return outcome;
  }
  // The parent's write ends must close, or the pipes never reach end of file and the loop never
  // ends.
  out.close_write();
  err.close_write();
  ::fcntl(out.read_end, F_SETFL, O_NONBLOCK);
  ::fcntl(err.read_end, F_SETFL, O_NONBLOCK);

  // max() stands for no limit, because now() + milliseconds::max() would overflow.
  const auto deadline = limit == kNoTimeLimit ? std::chrono::steady_clock::time_point::max()
                                              : std::chrono::steady_clock::now() + limit;
  bool out_open = true, err_open = true, exited = false;
  int status = 0;
  for (;;) {
    if (!exited) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) exited = true;
    }
    if (exited && !out_open && !err_open) break;
    const auto now = std::chrono::steady_clock::now();
    // kill(-pid) signals the whole group. A child that has not yet been reaped is waited for, and
    // the result keeps the output read so far, with timed_out and an exit_code of -1.
    if (now > deadline) {
      ::kill(-pid, SIGKILL);
      if (!exited) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.end = RunEnd::timed_out;
        return outcome;
      }
      // The program ended but something it started still holds the pipes: keep what came.
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out.read_end, POLLIN, 0};
    if (err_open) fds[count++] = {err.read_end, POLLIN, 0};
    // The wait is the smaller of poll_interval and the time left plus 1 ms, so the loop lands past
    // the deadline. For example, with 40 ms and 12.5 ms left, the cast gives 12 and the wait is 13
    // ms.
    const auto wait = std::min<std::chrono::milliseconds>(
        poll_interval, limit == kNoTimeLimit
                           ? poll_interval
                           : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                 std::chrono::milliseconds(1));
    // With both pipes at their end there is nothing to poll, so the loop only sleeps until waitpid
    // sees the exit.
    if (count > 0) {
      ::poll(fds, count, static_cast<int>(wait.count()));
    } else {
      ::usleep(static_cast<useconds_t>(wait.count() * 1000));
    }
    if (out_open) out_open = drain(out.read_end, outcome.out);
    if (err_open) err_open = drain(err.read_end, outcome.err);
  }
  outcome.end = RunEnd::exited;
  // A child ended by a signal gives -1.
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Here programs already write UTF-8, so only invalid bytes change, each becoming U+FFFD.
std::string console_output_text(std::string_view bytes) { return utf8_lossy(bytes); }

}  // namespace kovra::platform
