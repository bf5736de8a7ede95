#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace kovra::platform {

namespace {

tl::unexpected<std::string> errno_failure() { return fail(system_error_text(errno)); }

// Owns a file descriptor.
struct Descriptor {
  int value = -1;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

// Writes the `left` bytes at `data`, going on after short writes; false with errno set.
bool write_all(int fd, const char* data, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Why a file of this kind and size cannot be read whole, or none when it can.
std::optional<std::string> unreadable_kind(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return system_error_text(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::string(kNotRegularFileText);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadSize) return std::string(kFileTooLargeText);
  return std::nullopt;
}

}  // namespace

tl::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  auto failure = [](int error_number) {
    return tl::unexpected(ReadFailure{error_number == ENOENT, system_error_text(error_number)});
  };
  auto refusal = [](std::string reason) {
    return tl::unexpected(ReadFailure{false, std::move(reason)});
  };
  // Looked at before opening, because opening a device can itself do something, and again on
  // the open descriptor, in case the path was replaced in between. Opening without blocking
  // keeps a named pipe without a writer from holding the read forever.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failure(errno);
  if (auto why = unreadable_kind(st)) return refusal(std::move(*why));
  Descriptor file;
  file.value = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.value < 0) return failure(errno);
  if (::fstat(file.value, &st) != 0) return failure(errno);
  if (auto why = unreadable_kind(st)) return refusal(std::move(*why));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.value, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxReadSize) {
      return refusal(kFileTooLargeText);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool is_special_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<unsigned> mode) {
  // A named pipe at the path would block the open until a reader came: open without waiting,
  // and write only into a regular file. A link at the path is refused, never followed.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
             static_cast<mode_t>(mode.value_or(0666)));
  if (fd < 0) return errno_failure();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(std::string(kNotRegularFileText));
  }
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    return fail(system_error_text(saved));
  }
  if (::close(fd) != 0) return errno_failure();
  return {};
}

Result<void> create_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                std::optional<unsigned> bits) {
  // O_EXCL refuses whatever is at the name, a dangling link included, and O_NOFOLLOW says the
  // same of a link once more: what a link leads to is never opened. A file made here is always
  // a regular one, so nothing can block.
  Descriptor file;
  file.value = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(bits.value_or(0666)));
  if (file.value < 0) return errno_failure();
  auto undo = [&](int error) {
    if (file.value >= 0) ::close(std::exchange(file.value, -1));
    ::unlink(path.c_str());
    return fail(system_error_text(error));
  };
  // The bits exactly, whatever the umask; on the descriptor, so that no other entry gets them.
  if (bits && ::fchmod(file.value, static_cast<mode_t>(*bits)) != 0) return undo(errno);
  if (!write_all(file.value, bytes.data(), bytes.size()) || ::fsync(file.value) != 0) {
    return undo(errno);
  }
  if (::close(std::exchange(file.value, -1)) != 0) return undo(errno);
  return {};
}

std::optional<unsigned> permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

std::optional<unsigned> own_permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

Result<void> set_permission_bits(const std::filesystem::path& path, unsigned bits) {
  if (::chmod(path.c_str(), static_cast<mode_t>(bits)) != 0) return errno_failure();
  return {};
}

Result<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
  return {};
}

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return EntryKind::missing;
  return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::other;
}

OwnKind own_entry_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return OwnKind::missing;
  if (S_ISLNK(st.st_mode)) return OwnKind::link;
  if (S_ISDIR(st.st_mode)) return OwnKind::folder;
  return S_ISREG(st.st_mode) ? OwnKind::file : OwnKind::special;
}

Result<void> make_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  const int error = errno;
  // Made by someone else in the meantime.
  if (error == EEXIST && entry_kind(path) == EntryKind::folder) return {};
  return fail(system_error_text(error));
}

Result<void> remove_entry(const std::filesystem::path& path) {
  if (::remove(path.c_str()) != 0 && errno != ENOENT) return errno_failure();
  return {};
}

}  // namespace kovra::platform
