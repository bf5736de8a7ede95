// File operations the portable code cannot express: durable writes with controlled
// permission bits, rename over an existing file, and reading link targets. Errors are the
// system's own text, which callers put inside their messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kovra::platform {

// A read that failed: whether the file (or a folder on its way) does not exist, and the
// system's description.
struct ReadFailure {
  bool missing = false;
  std::string reason;
};

// Largest file the readers take: far beyond any configuration file, small enough that a file
// read whole never exhausts memory.
inline constexpr std::uint64_t kMaxReadSize = 64ull << 20;

// Reasons for refusing a path that is there but cannot be read or written as a file.
inline constexpr const char* kNotRegularFileText = "不是普通文件";
inline constexpr const char* kFileTooLargeText = "文件大于 64 MB";

// The whole file's bytes. Only a regular file (links followed) is read: a named pipe, a device or
// a socket in a file's place is refused without waiting on it (kNotRegularFileText), as is a
// file past kMaxReadSize (kFileTooLargeText), so a read always ends and stays bounded.
tl::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path);

// Whether something other than a regular file or a folder is at the path (links followed): a
// named pipe, a device, a socket. Such a thing is never opened for writing nor replaced.
bool is_special_file(const std::filesystem::path& path);

// Creates (or empties) `path`, writes `bytes` and flushes them to the disk. A new file gets
// `mode` when given (for example 0600 for a credential), else the usual default. Anything but a
// regular file at the path is refused without waiting on it, and so is a link (or junction):
// what it leads to is never opened.
Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<unsigned> mode);

// Creates `path` as a new file, writes `bytes` and flushes them to the disk. Nothing that is
// already at the path is opened: a file, a folder or a link there (dangling or not, a junction
// on Windows) fails the call with the system's text, and the place a link leads to is never
// reached. With `bits` the file gets exactly these permission bits (whatever the umask), set on
// the open file; without, the usual default. When writing fails after the file was made, the
// file is removed again.
Result<void> create_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                std::optional<unsigned> bits);

// The permission bits of an existing file (links followed), or none.
std::optional<unsigned> permission_bits(const std::filesystem::path& path);

// Sets the permission bits of a file or folder (links followed).
Result<void> set_permission_bits(const std::filesystem::path& path, unsigned bits);

// The permission bits of the entry itself (a link is not followed), or none.
std::optional<unsigned> own_permission_bits(const std::filesystem::path& path);

// Renames `from` over `to`, replacing `to` in one step.
Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the folder and the missing folders above it; a folder that is there is fine. The error
// is what the system says of the first folder it could not make.
Result<void> create_folders(const std::filesystem::path& path);

// What is at a path (links followed).
enum class EntryKind { missing, folder, other };
EntryKind entry_kind(const std::filesystem::path& path);

// What the path itself names, a link not followed: a link is any entry that leads elsewhere (a
// symbolic link; on Windows also a junction or another reparse point), `special` a named pipe,
// a device or a socket.
enum class OwnKind { missing, file, folder, link, special };
OwnKind own_entry_kind(const std::filesystem::path& path);

// Makes the one folder (its parent must exist); one that is there already is fine.
Result<void> make_folder(const std::filesystem::path& path);

// Removes a file, a link or junction (the entry itself, never what it leads to) or an empty
// folder; nothing there is fine. A folder with anything in it stays, and the error is the
// system's text. On Windows a read-only file is removed too.
Result<void> remove_entry(const std::filesystem::path& path);

// Text of the system error with this number.
std::string system_error_text(int error_number);

}  // namespace kovra::platform
