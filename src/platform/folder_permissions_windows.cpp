// Windows keeps access lists, not modes: the doctor saves, resets and puts them back through
// PowerShell and icacls (see system_programs.h), which are always there. The program's own
// keeping of modes is never asked for here, and refuses if it were.
#include "platform/folder_permissions.h"

namespace kovra::platform {

namespace {
constexpr const char* kNotHere = "Windows 的文件夹权限由 icacls 管理";
}  // namespace

Result<std::vector<ItemPermissions>> read_tree_permissions(const std::filesystem::path&) {
  return fail(kNotHere);
}

Result<void> grant_tree_access(const std::filesystem::path&, std::string_view) {
  return fail(kNotHere);
}

bool valid_permission_descriptor(std::string_view) { return false; }

Result<void> restore_tree_permissions(const std::filesystem::path&,
                                      const std::vector<ItemPermissions>&) {
  return fail(kNotHere);
}

}  // namespace kovra::platform
