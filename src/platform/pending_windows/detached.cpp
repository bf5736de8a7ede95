// TEMPORARY stand-in, compiled only while src/platform/detached_windows.cpp does not exist yet
// (another branch writes it): starts nothing and says so. Spawn records work as on every system,
// so the test bridge's --record-spawns behaves as it will.
#include <fstream>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "platform/detached.h"

namespace kovra::platform {

namespace {

constexpr const char* kNotYet = "Windows 版暂不能启动程序";

struct Recorder {
  std::mutex mutex;
  std::optional<std::filesystem::path> file;
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

}  // namespace

void record_spawns_to(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(recorder().mutex);
  recorder().file = std::move(file);
}

tl::expected<void, SpawnFailure> try_spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return tl::unexpected(SpawnFailure{true, kNotYet});
  std::lock_guard lock(recorder().mutex);
  if (!recorder().file) return tl::unexpected(SpawnFailure{false, kNotYet});
  std::ofstream out(*recorder().file, std::ios::binary | std::ios::app);
  out << json_compact(Json{{"argv", argv}}) << '\n';
  out.flush();
  if (!out)
    return tl::unexpected(SpawnFailure{false, fmt("写入 {} 失败", recorder().file->string())});
  return {};
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  auto started = try_spawn_detached(argv);
  if (!started) return fail(started.error().reason);
  return {};
}

ConsoleShell console_shell() { return ConsoleShell::powershell; }

Result<void> open_console(const std::vector<std::string>&) { return fail(kNotYet); }

Result<void> start_program(const std::string&) { return fail(kNotYet); }

Result<void> start_store_app(const std::string&) { return fail(kNotYet); }

}  // namespace kovra::platform
