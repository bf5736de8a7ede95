#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

tl::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& path) {
  auto failure = [](int error_number) {
    return tl::unexpected(ReadFailure{error_number == ENOENT, system_error_text(error_number)});
  };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return failure(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    bytes.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) return failure(error);
  return bytes;
}

Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<unsigned> mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        static_cast<mode_t>(mode.value_or(0666)));
  if (fd < 0) return errno_failure();
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    return fail(system_error_text(saved));
  }
  if (::close(fd) != 0) return errno_failure();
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

// The copy is made here rather than by std::filesystem::copy_file, which reports a failed write
// (a full disk among them) as a plain input/output error.
Result<void> copy_file_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  Descriptor in;
  in.value = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.value < 0) return errno_failure();
  struct stat st {};
  if (::fstat(in.value, &st) != 0) return errno_failure();
  if (S_ISDIR(st.st_mode)) return fail(system_error_text(EISDIR));
  Descriptor out;
  out.value = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out.value < 0) return errno_failure();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.value, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (n == 0) break;
    if (!write_all(out.value, buffer, static_cast<std::size_t>(n))) return errno_failure();
  }
  const int fd = out.value;
  out.value = -1;
  if (::close(fd) != 0) return errno_failure();
  return {};
}

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return EntryKind::missing;
  return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::other;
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
