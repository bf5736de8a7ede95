// Files through the wide Win32 functions, so that every path reaches the system as the UTF-16
// it is. Windows has no permission bits: a file's are 0444 when it carries the read-only
// attribute and 0666 otherwise (folders 0777), and setting bits without the owner's write bit
// sets that attribute. A new file is private to its user through the profile folder's access
// list, which it inherits.
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/file_system.h"
#include "platform/wide_text.h"

namespace kovra::platform {

namespace {

tl::unexpected<std::string> last_error_failure() {
  return fail(windows_error_text(::GetLastError()));
}

// Owns a file handle.
struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
  }
};

// Writes all the bytes at the file's position and flushes them to the disk: the system's error
// code of the first step that failed, else 0.
DWORD write_and_flush(HANDLE file, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr)) return ::GetLastError();
    data += written;
    left -= written;
  }
  return ::FlushFileBuffers(file) ? 0 : ::GetLastError();
}

bool missing_error(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

}  // namespace

tl::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  auto failure = [] {
    const DWORD error = ::GetLastError();
    return tl::unexpected(ReadFailure{missing_error(error), windows_error_text(error)});
  };
  auto refusal = [](const char* reason) {
    return tl::unexpected(ReadFailure{false, std::string(reason)});
  };
  Handle file;
  file.value = ::CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.value == INVALID_HANDLE_VALUE) return failure();
  // A device or a pipe reached through a name (NUL, COM1, a pipe's path) is no file to read.
  if (::GetFileType(file.value) != FILE_TYPE_DISK) return refusal(kNotRegularFileText);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.value, &size)) return failure();
  if (static_cast<std::uint64_t>(size.QuadPart) > kMaxReadSize) return refusal(kFileTooLargeText);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.value, buffer, sizeof buffer, &n, nullptr)) return failure();
    if (n == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + n > kMaxReadSize) return refusal(kFileTooLargeText);
    bytes.append(buffer, n);
  }
  return bytes;
}

bool is_special_file(const std::filesystem::path& path) {
  // Files and folders are all that a path on a disk can name; the rest are devices.
  Handle entry;
  entry.value = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry.value == INVALID_HANDLE_VALUE) return false;
  return ::GetFileType(entry.value) != FILE_TYPE_DISK;
}

Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<unsigned> mode) {
  // The entry at the name itself is opened, a link or junction too, and emptied only once it is
  // known to be a plain file: what a link leads to is never reached.
  Handle file;
  file.value =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file.value == INVALID_HANDLE_VALUE) return last_error_failure();
  if (::GetFileType(file.value) != FILE_TYPE_DISK) return fail(std::string(kNotRegularFileText));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.value, &info)) return last_error_failure();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return fail(windows_error_text(ERROR_CANT_RESOLVE_FILENAME));
  }
  if (!::SetEndOfFile(file.value)) return last_error_failure();
  if (const DWORD error = write_and_flush(file.value, bytes))
    return fail(windows_error_text(error));
  ::CloseHandle(file.value);
  file.value = INVALID_HANDLE_VALUE;
  if (mode && (*mode & 0200u) == 0) return set_permission_bits(path, *mode);
  return {};
}

Result<void> create_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                std::optional<unsigned> bits) {
  // CREATE_NEW refuses whatever is at the name, and FILE_FLAG_OPEN_REPARSE_POINT keeps a link
  // or junction there from being followed: what it leads to is never opened.
  Handle file;
  file.value = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file.value == INVALID_HANDLE_VALUE) return last_error_failure();
  // A device name (NUL, COM1) opens the device, whatever the disposition; nothing was made.
  if (::GetFileType(file.value) != FILE_TYPE_DISK) return fail(std::string(kNotRegularFileText));
  // Through the handle, so that it is this file that goes, whatever is at the name by now.
  auto undo = [&](DWORD error) {
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(file.value, FileDispositionInfo, &gone, sizeof gone);
    return fail(windows_error_text(error));
  };
  if (const DWORD error = write_and_flush(file.value, bytes)) return undo(error);
  // Bits without the owner's write bit are the read-only attribute (zero times: unchanged).
  if (bits && (*bits & 0200u) == 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    if (!::SetFileInformationByHandle(file.value, FileBasicInfo, &basic, sizeof basic)) {
      return undo(::GetLastError());
    }
  }
  return {};
}

std::optional<unsigned> permission_bits(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0777u;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
}

// Windows reports a link's own attributes only through the handle of the link itself.
std::optional<unsigned> own_permission_bits(const std::filesystem::path& path) {
  Handle entry;
  entry.value = ::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry.value == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(entry.value, &info)) return std::nullopt;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0777u;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
}

Result<void> set_permission_bits(const std::filesystem::path& path, unsigned bits) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error_failure();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
  const DWORD wanted = (bits & 0200u) ? (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})
                                      : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted != attributes && !::SetFileAttributesW(path.c_str(), wanted)) {
    return last_error_failure();
  }
  return {};
}

Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // While another thread or program replaces or reads the same target, Windows refuses the
  // replace for a moment (access denied, sharing violation) where POSIX would let the later
  // rename win: try again for up to a second.
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD error = ::GetLastError();
    // A folder in the target's place is refused with the same error, for good.
    const DWORD target = ::GetFileAttributesW(to.c_str());
    const bool folder = target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_DIRECTORY);
    const bool busy =
        !folder && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                    error == ERROR_LOCK_VIOLATION);
    if (!busy || attempt == kAttempts) return fail(windows_error_text(error));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

EntryKind entry_kind(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::other;
}

// The attributes of the entry itself: GetFileAttributesW does not follow a reparse point.
OwnKind own_entry_kind(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return OwnKind::missing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return OwnKind::link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OwnKind::folder;
  return is_special_file(path) ? OwnKind::special : OwnKind::file;
}

// Through CreateDirectoryW rather than std::filesystem, whose errors here are the C runtime's
// English words instead of the system's message in the user's language.
Result<void> make_folder(const std::filesystem::path& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  const DWORD error = ::GetLastError();
  // Made by someone else in the meantime.
  if (error == ERROR_ALREADY_EXISTS && entry_kind(path) == EntryKind::folder) return {};
  return fail(windows_error_text(error));
}

Result<void> remove_entry(const std::filesystem::path& path) {
  // The entry's own attributes: a link to a folder is removed as a folder, the link alone.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (missing_error(error)) return {};
    return fail(windows_error_text(error));
  }
  // Windows deletes no read-only file. A link's own attribute is left alone: clearing it by
  // name could reach what the link leads to.
  const bool plain_file = !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  if (plain_file && (attributes & FILE_ATTRIBUTE_READONLY)) {
    (void)::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str())
                                                               : ::DeleteFileW(path.c_str());
  if (!removed) {
    const DWORD error = ::GetLastError();
    if (!missing_error(error)) return fail(windows_error_text(error));
  }
  return {};
}

}  // namespace kovra::platform
