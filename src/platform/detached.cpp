/*
 * Routes detached starts through one shared recorder. While record_spawns_to has set a file,
 * spawn_detached, try_spawn_detached and open_with_default_program append the argv as one JSON
 * line and start nothing. Otherwise they hand it to the system's start_detached_process or
 * start_default_program. start_program builds argv from a path and arguments and goes through
 * try_spawn_detached, so it is recorded the same way.
 */
#include "platform/detached.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "platform/detached_start.h"

namespace kovra::platform {

namespace {

struct Recorder {
  std::mutex mutex;
  std::optional<std::filesystem::path> file;
};

// A function-local static, so the recorder is built on first use and is the one that both
// record_spawns_to and record_instead lock.
Recorder& recorder() {
  static Recorder r;
  return r;
}

Result<void> append_record(const std::filesystem::path& file,
                           const std::vector<std::string>& argv) {
  // Append mode keeps earlier lines. A file that cannot be opened leaves the stream failed, which
  // the check below reports as a write failure.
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

std::optional<Result<void>> record_instead(const std::vector<std::string>& argv) {
  std::lock_guard lock(recorder().mutex);
  // The lock is held through the append, so a concurrent record_spawns_to cannot swap the file
  // mid-write and concurrent lines do not interleave.
  if (!recorder().file) return std::nullopt;
  return append_record(*recorder().file, argv);
}

namespace {
constexpr const char* kNothingToStart = "没有要启动的程序";
}  // namespace

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  // An empty argv or empty program name is refused before the recorder is asked, so it is never
  // recorded.
  if (argv.empty() || argv.front().empty()) return fail(kNothingToStart);
  if (auto recorded = record_instead(argv)) return *recorded;
  auto started = start_detached_process(argv);
  if (!started) return fail(fmt("无法启动 {}：{}", argv.front(), started.error().reason));
  return {};
}

tl::expected<void, SpawnFailure> try_spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) {
    return tl::unexpected(SpawnFailure{true, kNothingToStart});
  }
  if (auto recorded = record_instead(argv)) {
    // A failed record write counts as not missing, since no program was looked for.
    if (!*recorded) return tl::unexpected(SpawnFailure{false, recorded->error()});
    return {};
  }
  // The system's SpawnFailure passes through unchanged, keeping the missing flag for callers that
  // try the next program.
  return start_detached_process(argv);
}

Result<void> open_with_default_program(std::string_view target) {
  // The recorded argv is the opener's name followed by the target, for example {"xdg-open",
  // target} on Linux.
  if (auto recorded = record_instead({std::string(default_opener_name()), std::string(target)})) {
    return *recorded;
  }
  auto started = start_default_program(target);
  if (!started) return fail(fmt("无法启动 {}：{}", default_opener_name(), started.error().reason));
  return {};
}

Result<void> start_program(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  auto started = try_spawn_detached(argv);
  // Only the reason is kept; whether the program was missing is dropped.
  if (!started) return fail(started.error().reason);
  return {};
}

}  // namespace kovra::platform
