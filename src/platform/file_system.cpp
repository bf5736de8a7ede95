#include <system_error>

#include "platform/file_system.h"

namespace kovra::platform {

Result<void> create_folders(const std::filesystem::path& requested) {
  std::filesystem::path path = requested;
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "a/b/"
  if (entry_kind(path) == EntryKind::folder) return {};
  // Only a missing parent is made; of one that is a plain file, the folder's own creation says
  // what the system says.
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path && entry_kind(parent) == EntryKind::missing) {
    TRY(create_folders(parent));
  }
  return make_folder(path);
}

std::string system_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

}  // namespace kovra::platform
