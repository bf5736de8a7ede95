// Reading and writing configuration files: the same two readers and one atomic writer for
// every module.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace kovra::config {

// The whole file as UTF-8 text; none when it does not exist. Any other failure, invalid UTF-8
// included, is "读取 {} 失败：{}".
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path);

// The whole file's bytes, whatever they are; the error is the system's own text alone (a
// missing file too).
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text; the error is the system's own text alone (a missing file too),
// or the one for invalid UTF-8.
Result<std::string> read_file_text(const std::filesystem::path& path);

// The refusal for a JSON file that is not an object.
std::string not_valid_json_message(const std::filesystem::path& path);

// A JSON object: a missing or blank file is the empty object; leading byte-order marks are
// dropped; anything but an object is refused with not_valid_json_message.
Result<Json> read_json_file(const std::filesystem::path& path);

// Whether the file holds a secret (a key or a token). `secret`: a new file is readable by its
// owner only, a replaced file keeps the permission bits it had (a tool's file, whose bits are
// the user's choice). `own_secret`: one of the program's own files, owner-only whatever an
// older copy had. A plain file gets the usual bits when new and keeps its bits when replaced.
enum class FileSecrecy { plain, secret, own_secret };

// The sibling used while writing `path`: its extension replaced by `kovra-tmp`.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Replaces the file's whole content through a synced temporary sibling and one rename. A link
// stays a link: the file it points to is replaced. After a failure the target is as it was and
// no temporary file of this write is left.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               FileSecrecy secrecy = FileSecrecy::plain);

// The same write for callers that word the failure themselves: the usual message and the
// system's own text inside it.
struct WriteError {
  std::string message;
  std::string system_text;
};
tl::expected<void, WriteError> write_file_atomic_detailed(const std::filesystem::path& path,
                                                          std::string_view bytes,
                                                          FileSecrecy secrecy = FileSecrecy::plain);

// The last steps of every replacing write: `bytes` go into a new file made at `temporary`,
// which then replaces `target` in one rename, so that what lands in the target's place is always
// that new plain file. Nothing found at `temporary` is written into: a file, a link (never what
// it leads to) or an empty folder there is removed first; a folder with something in it, a pipe
// or a device stays and the write fails. `bits`: the new file's permission bits, else the usual.
// Failures name the temporary file (making it) or the target (the rename); a failed rename
// removes the temporary file.
tl::expected<void, WriteError> replace_through_temporary(const std::filesystem::path& temporary,
                                                         const std::filesystem::path& target,
                                                         std::string_view bytes,
                                                         std::optional<unsigned> bits);

// Pretty JSON (two spaces, key order kept, UTF-8 unescaped, final newline), written atomically.
Result<void> write_json_file(const std::filesystem::path& path, const Json& value,
                             FileSecrecy secrecy = FileSecrecy::plain);

// Removes the file that a write to `path` created, where there was none before. A write goes
// through a link to the file the link leads to, so that file goes and the user's link stays as
// it was (dangling again). Nothing there is no failure; the error is the system's own text.
Result<void> remove_created_file(const std::filesystem::path& path);

// Creates the folder with its missing ancestors and makes the folder itself readable by its
// owner only (also when it was there already). The error is the system's own text.
Result<void> create_private_folder(const std::filesystem::path& folder);

// File-system attribute tests, links followed; a path that cannot be examined is neither.
bool is_folder(const std::filesystem::path& path);
bool is_plain_file(const std::filesystem::path& path);

// Text for a path inside a message.
std::string display_path(const std::filesystem::path& path);

// The path as the text a record stores, which must name the same path when read back; a path
// that is not valid Unicode has no such text: "path contains invalid UTF-8 characters".
Result<std::string> stored_path_text(const std::filesystem::path& path);

}  // namespace kovra::config
