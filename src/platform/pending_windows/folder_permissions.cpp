// TEMPORARY stand-in, compiled only while src/platform/folder_permissions_windows.cpp does not
// exist yet (another branch writes it): reads and changes no access list and says so.
#include "platform/folder_permissions.h"

namespace kovra::platform {

namespace {
constexpr const char* kNotYet = "Windows 版暂不能读取或修改文件夹权限";
}  // namespace

Result<std::vector<ItemPermissions>> read_tree_permissions(const std::filesystem::path&) {
  return fail(kNotYet);
}

Result<void> grant_tree_access(const std::filesystem::path&, std::string_view) {
  return fail(kNotYet);
}

bool valid_permission_descriptor(std::string_view) { return false; }

Result<void> restore_tree_permissions(const std::filesystem::path&,
                                      const std::vector<ItemPermissions>&) {
  return fail(kNotYet);
}

}  // namespace kovra::platform
