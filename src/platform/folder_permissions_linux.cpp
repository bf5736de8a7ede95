/*
 * Reads, widens and restores the mode bits of a folder tree with stat, lstat and chmod. One
 * pre-order walk visits each item below the root by its own lstat status, skipping links and
 * entries that vanish. The root itself is examined with stat, so a root that is a link is
 * followed. A descriptor is the low twelve mode bits as four octal digits, which restore checks
 * before parsing. Grant and restore go on past a failing chmod and keep only the first failure.
 */
#include "platform/folder_permissions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "platform/file_system.h"

namespace kovra::platform {

namespace fs = std::filesystem;

namespace {

// The permission, setuid, setgid and sticky bits; the file-type bits above them are dropped.
constexpr unsigned kModeBits = 07777;

std::string failure_text(const fs::path& path, int error_number) {
  return path.string() + ": " + system_error_text(error_number);
}

std::string descriptor_text(unsigned mode) {
  char text[8];
  // Example: a mode of 0100644 gives "0644"; a masked value never needs more than four digits, so
  // the eight bytes always suffice.
  std::snprintf(text, sizeof text, "%04o", mode & kModeBits);
  return text;
}

// Pre-order walk below `folder`, links not entered; `visit` sees each item's own status.
template <class Visit>
void walk_below(const fs::path& folder, Visit& visit) {
  std::error_code ec;
  // A folder that cannot be opened, or whose listing fails part way, ends its loop quietly: its
  // remaining contents are skipped without an error.
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    struct stat st {};
    // An entry removed since it was listed fails lstat and is skipped like a link.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    visit(path, st);
    // The visit runs before the recursion, so grant_tree_access gives a folder its search bit
    // before its contents are listed.
    if (S_ISDIR(st.st_mode)) walk_below(path, visit);
  }
}

}  // namespace

Result<std::vector<ItemPermissions>> read_tree_permissions(const fs::path& root) {
  struct stat st {};
  // The only failure: everything below the root is skipped silently when it cannot be examined.
  if (::stat(root.c_str(), &st) != 0) return fail(failure_text(root, errno));
  std::vector<ItemPermissions> items{{root, descriptor_text(st.st_mode)}};
  auto visit = [&](const fs::path& path, const struct stat& item) {
    items.push_back({path, descriptor_text(item.st_mode)});
  };
  walk_below(root, visit);
  return items;
}

Result<void> grant_tree_access(const fs::path& root, std::string_view) {
  std::optional<std::string> first_failure;
  auto grant = [&](const fs::path& path, const struct stat& item) {
    // Example: a folder at 0500 becomes 0700 and a file at 0444 becomes 0644; existing bits are
    // kept, and an item already holding them is left untouched.
    const unsigned wanted = S_ISDIR(item.st_mode) ? 0700u : 0600u;
    const unsigned mode = item.st_mode & kModeBits;
    if ((mode & wanted) == wanted) return;
    if (::chmod(path.c_str(), mode | wanted) != 0 && !first_failure) {
      first_failure = failure_text(path, errno);
    }
  };
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return fail(failure_text(root, errno));
  grant(root, st);
  walk_below(root, grant);
  if (first_failure) return fail(*first_failure);
  return {};
}

bool valid_permission_descriptor(std::string_view descriptor) {
  if (descriptor.size() != 4) return false;
  for (char c : descriptor) {
    if (c < '0' || c > '7') return false;
  }
  return true;
}

Result<void> restore_tree_permissions(const fs::path& root,
                                      const std::vector<ItemPermissions>& items) {
  std::optional<std::string> first_failure;
  for (const ItemPermissions& item : items) {
    const bool is_root = item.path == root;
    struct stat st {};
    const int examined = is_root ? ::stat(item.path.c_str(), &st) : ::lstat(item.path.c_str(), &st);
    // Items gone since they were read, or replaced by a link, are left alone.
    if (examined != 0 || S_ISLNK(st.st_mode)) continue;
    // A descriptor that fails the check is reported for its item as EINVAL.
    int error_number = EINVAL;
    if (valid_permission_descriptor(item.descriptor)) {
      const auto mode = static_cast<mode_t>(std::stoul(item.descriptor, nullptr, 8));
      error_number = ::chmod(item.path.c_str(), mode) == 0 ? 0 : errno;
    }
    if (error_number != 0 && !first_failure) first_failure = failure_text(item.path, error_number);
  }
  if (first_failure) return fail(*first_failure);
  return {};
}

}  // namespace kovra::platform
