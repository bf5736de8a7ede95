/*
 * Lists the files an import writes for each tool, copies them into the tool's backup folder once,
 * and puts them back on request. backup_originals reads manifest.json, adds an entry for each path
 * not yet recorded (with a copy's name, or none when the path is not a plain file) and rewrites
 * the manifest. restore_config replays the entries and then deletes the folder. The manifest is
 * the only record: a copy it does not name is never read back.
 */
#include "config/backup.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/json.h"
#include "base/path_text.h"
#include "base/text.h"
#include "config/backup_manifest.h"
#include "config/files.h"
#include "platform/file_system.h"

namespace kovra::config {

namespace fs = std::filesystem;

namespace {

// The position prefix keeps two files of the same name apart: with two entries recorded, the next
// copy of a settings.json is named "2-settings.json".
std::string copy_name(std::size_t position, const fs::path& path) {
  return std::to_string(position) + "-" + path.filename().string();
}

}  // namespace

Result<std::vector<fs::path>> config_files(Target target) {
  if (target == Target::codex) {
    const fs::path home = TRY(codex_home());
    return std::vector<fs::path>{home / "config.toml", home / "auth.json",
                                 home / "kovra-models.json"};
  }
  const fs::path dir = TRY(claude_config_dir());
  const fs::path home = TRY(home_dir());
  return std::vector<fs::path>{dir / "settings.json", home / ".claude.json"};
}

Result<void> backup_originals(Target target, const std::vector<fs::path>& paths) {
  const fs::path dir = TRY(backup_dir(target));
  const fs::path manifest = dir / "manifest.json";
  // A missing manifest means an empty backup; a damaged one stops the import rather than being
  // replaced by a new record.
  const std::optional<std::string> text = TRY(read_text_file(manifest));
  std::vector<BackupEntry> entries;
  if (text) {
    auto parsed = parse_backup_manifest(*text);
    if (!parsed) return fail("备份记录已损坏，为避免丢失原配置已停止导入。");
    entries = std::move(*parsed);
  }
  // The copies hold the tools' keys: the folder is the owner's alone.
  if (auto made = create_private_folder(dir); !made) {
    return fail(fmt("创建备份目录失败：{}", made.error()));
  }
  std::error_code ec;

  const std::size_t before = entries.size();
  // A path listed twice in `paths` is recorded once, since the second finds the entry the first
  // pushed.
  for (const fs::path& path : paths) {
    const bool recorded = std::any_of(entries.begin(), entries.end(),
                                      [&](const BackupEntry& e) { return e.path == path; });
    if (recorded) continue;
    if (!is_plain_file(path)) {
      entries.push_back({path, std::nullopt});
      continue;
    }
    const std::string name = copy_name(entries.size(), path);
    if (auto copied = platform::copy_file_replace(path, dir / utf8_path(name)); !copied) {
      return fail(fmt("备份 {} 失败：{}", display_path(path), copied.error()));
    }
    entries.push_back({path, name});
  }
  // With nothing new and a manifest already there, nothing is written. An empty list still writes
  // a manifest when none exists, which makes backup_exists true.
  if (entries.size() == before && is_plain_file(manifest)) return {};
  return write_json_file(manifest, TRY(backup_manifest_json(entries)));
}

bool backup_exists(Target target) {
  auto dir = backup_dir(target);
  return dir && is_plain_file(*dir / "manifest.json");
}

Result<std::string> restore_config(Target target) {
  const fs::path dir = TRY(backup_dir(target));
  const std::optional<std::string> text = TRY(read_text_file(dir / "manifest.json"));
  if (!text) return fail("没有找到导入前的备份，无需恢复。");
  auto entries = parse_backup_manifest(*text);
  if (!entries) return fail("备份记录已损坏，未做任何修改。");

  // Entries go back in manifest order. On a failure the loop stops, earlier entries stay restored
  // and the backup remains for a rerun.
  for (const BackupEntry& entry : *entries) {
    if (!entry.saved_as) {
      if (auto removed = platform::remove_entry(entry.path); !removed) {
        return fail(fmt("删除 {} 失败：{}", display_path(entry.path), removed.error()));
      }
      continue;
    }
    auto bytes = read_file_bytes(dir / utf8_path(*entry.saved_as));
    if (!bytes) return fail(fmt("读取备份失败：{}", bytes.error()));
    // Written back through a temporary file and one rename, so that a failure half-way never
    // leaves a tool with a cut-off configuration. A file that was deleted since comes back
    // readable by its owner only, as the import creates the files that hold the key; one that
    // is there keeps its permission bits.
    auto written = write_file_atomic_detailed(entry.path, *bytes, FileSecrecy::secret);
    if (!written) {
      return fail(fmt("恢复 {} 失败：{}", display_path(entry.path), written.error().system_text));
    }
  }
  std::error_code ignored;
  // Errors are ignored here; a folder left behind still holds its manifest, so backup_exists stays
  // true.
  fs::remove_all(dir, ignored);
  return std::string(kRestored);
}

}  // namespace kovra::config
