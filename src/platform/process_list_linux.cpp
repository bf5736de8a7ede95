// On Linux the process list is /proc: the name is the process's command name (the file name it
// was started by, as the Windows snapshot gives the executable's file name), the image path the
// target of /proc/PID/exe and the owner the real user id of /proc/PID/status.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process_list.h"

namespace kovra::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

std::optional<std::string> command_name(const fs::path& dir) {
  auto text = read_small_file(dir / "comm");
  if (!text) return std::nullopt;
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return text;
}

std::string image_path(const fs::path& dir) {
  std::error_code ec;
  fs::path target = fs::read_symlink(dir / "exe", ec);
  return ec ? std::string() : target.string();
}

// The real user id: the first number of the status file's "Uid:" line.
std::optional<std::uint32_t> real_owner(const fs::path& dir) {
  auto text = read_small_file(dir / "status");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::uint64_t uid = 0;
    if (fields >> uid && uid <= UINT32_MAX) return static_cast<std::uint32_t>(uid);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_pid(const std::string& name) {
  std::uint64_t pid = 0;
  const char* end = name.data() + name.size();
  auto [ptr, ec] = std::from_chars(name.data(), end, pid);
  if (ec != std::errc() || ptr != end || pid == 0) return std::nullopt;
  return pid;
}

fs::path proc_dir(std::uint64_t pid) { return fs::path("/proc") / std::to_string(pid); }

bool same_process(const ProcessInfo& listed) {
  const fs::path dir = proc_dir(listed.pid);
  auto name = command_name(dir);
  return name && *name == listed.name && image_path(dir) == listed.image_path &&
         real_owner(dir) == listed.owner;
}

}  // namespace

std::optional<std::vector<ProcessInfo>> list_processes() {
  std::error_code ec;
  fs::directory_iterator it("/proc", ec);
  if (ec) return std::nullopt;
  std::vector<ProcessInfo> processes;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto pid = parse_pid(it->path().filename().string());
    if (!pid) continue;
    ProcessInfo info;
    info.pid = *pid;
    auto name = command_name(it->path());
    if (!name) continue;  // gone in the meantime
    info.name = std::move(*name);
    info.image_path = image_path(it->path());
    info.owner = real_owner(it->path());
    processes.push_back(std::move(info));
  }
  return processes;
}

bool terminate_process(const ProcessInfo& process) {
  if (process.pid == 0 || process.pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
  const auto pid = static_cast<pid_t>(process.pid);
  // Hold the process by a descriptor first, then check that it is still the listed one: the
  // descriptor keeps naming that process even if its id is reused afterwards.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) {
    if (errno != ENOSYS) return false;
    return same_process(process) && ::kill(pid, SIGKILL) == 0;
  }
  bool ended = false;
  if (same_process(process)) {
    ended = ::syscall(SYS_pidfd_send_signal, static_cast<int>(fd), SIGKILL, nullptr, 0) == 0;
  }
  ::close(static_cast<int>(fd));
  return ended;
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::getuid()); }

std::string_view claude_executable_name() { return "claude"; }

}  // namespace kovra::platform
