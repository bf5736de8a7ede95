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
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return fail(system_error_text(saved));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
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

Result<void> copy_file_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace kovra::platform
