#include "config/files.h"

#include <system_error>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/file_system.h"

namespace kovra::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace

std::string display_path(const fs::path& path) { return path_utf8(path); }

Result<std::string> stored_path_text(const fs::path& path) {
  std::string text = path_utf8(path);
  if (!is_valid_utf8(text) || utf8_path(text) != path) {
    return fail("path contains invalid UTF-8 characters");
  }
  return text;
}

Result<std::optional<std::string>> read_text_file(const fs::path& path) {
  auto read_error = [&](const std::string& why) {
    return fail(fmt("读取 {} 失败：{}", display_path(path), why));
  };
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    if (bytes.error().missing) return std::optional<std::string>();
    return read_error(bytes.error().reason);
  }
  if (!is_valid_utf8(*bytes)) return read_error(std::string(kNotUtf8));
  return std::optional<std::string>(std::move(*bytes));
}

Result<std::string> read_file_bytes(const fs::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return fail(bytes.error().reason);
  return std::move(*bytes);
}

Result<std::string> read_file_text(const fs::path& path) {
  std::string bytes = TRY(read_file_bytes(path));
  if (!is_valid_utf8(bytes)) return fail(std::string(kNotUtf8));
  return bytes;
}

std::string not_valid_json_message(const fs::path& path) {
  return fmt("{} 不是有效的 JSON，为避免覆盖你的配置已停止。请修复或删除后重试。",
             display_path(path));
}

Result<Json> read_json_file(const fs::path& path) {
  std::optional<std::string> text = TRY(read_text_file(path));
  if (!text) return Json::object();
  std::string_view rest = *text;
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (starts_with(rest, kBom)) rest.remove_prefix(kBom.size());
  if (trim_unicode(rest).empty()) return Json::object();
  auto value = parse_json(rest);
  if (!value || !value->is_object()) return fail(not_valid_json_message(path));
  return std::move(*value);
}

fs::path temporary_sibling(const fs::path& path) {
  const std::string name = path_utf8(path.filename());
  const auto dot = name.rfind('.');
  std::string temp_name = (dot == std::string::npos || dot == 0)
                              ? name + ".kovra-tmp"
                              : name.substr(0, dot) + ".kovra-tmp";
  return path.parent_path() / utf8_path(temp_name);
}

namespace {

// The file a chain of links ends at (the path itself when it is no link).
fs::path link_destination(fs::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(path, ec); ++hops) {
    fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

tl::unexpected<WriteError> write_failure(const fs::path& path, std::string system_text) {
  return tl::unexpected(
      WriteError{fmt("写入 {} 失败：{}", display_path(path), system_text), system_text});
}

// Makes way for a new file at the temporary name. What is there was left by an earlier write
// cut short, or put there by someone else: it is never written into. A file, a link (never what
// it leads to) or an empty folder is removed; a folder with something in it may be somebody's
// work and stays, and so does a pipe or a device: the write fails instead.
Result<void> clear_temporary_name(const fs::path& temporary) {
  switch (platform::own_entry_kind(temporary)) {
    case platform::OwnKind::missing:
      return {};
    case platform::OwnKind::special:
      return fail(std::string(platform::kNotRegularFileText));
    case platform::OwnKind::file:
    case platform::OwnKind::link:
    case platform::OwnKind::folder:
      break;
  }
  return platform::remove_entry(temporary);
}

}  // namespace

tl::expected<void, WriteError> replace_through_temporary(const fs::path& temporary,
                                                         const fs::path& target,
                                                         std::string_view bytes,
                                                         std::optional<unsigned> bits) {
  if (auto cleared = clear_temporary_name(temporary); !cleared) {
    return write_failure(temporary, cleared.error());
  }
  if (auto written = platform::create_file_synced(temporary, bytes, bits); !written) {
    return write_failure(temporary, written.error());
  }
  if (auto renamed = platform::rename_replace(temporary, target); !renamed) {
    (void)platform::remove_entry(temporary);
    return write_failure(target, renamed.error());
  }
  return {};
}

tl::expected<void, WriteError> write_file_atomic_detailed(const fs::path& requested,
                                                          std::string_view bytes,
                                                          FileSecrecy secrecy) {
  const fs::path path = link_destination(requested);
  // A named pipe or a device in the file's place (a secret manager's mount, a link to
  // /dev/null) is neither opened nor replaced by a file.
  if (platform::is_special_file(path)) return write_failure(path, platform::kNotRegularFileText);
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto made = platform::create_folders(parent); !made) {
      return tl::unexpected(WriteError{
          fmt("创建目录 {} 失败：{}", display_path(parent), made.error()), made.error()});
    }
  }
  // A replaced file keeps its bits unless it is one of the program's own secrets; a new secret
  // is its owner's alone.
  std::optional<unsigned> bits;
  if (secrecy != FileSecrecy::own_secret) bits = platform::permission_bits(path);
  if (!bits && secrecy != FileSecrecy::plain) bits = 0600u;
  return replace_through_temporary(temporary_sibling(path), path, bytes, bits);
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, FileSecrecy secrecy) {
  auto written = write_file_atomic_detailed(path, bytes, secrecy);
  if (!written) return fail(std::move(written.error().message));
  return {};
}

Result<void> write_json_file(const fs::path& path, const Json& value, FileSecrecy secrecy) {
  return write_file_atomic(path, json_pretty(value), secrecy);
}

Result<void> remove_created_file(const fs::path& path) {
  const fs::path created = link_destination(path);
  return platform::remove_entry(created);
}

Result<void> create_private_folder(const fs::path& folder) {
  TRY(platform::create_folders(folder));
  return platform::set_permission_bits(folder, 0700u);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace kovra::config
