#include "doctor/permission_reset.h"

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "doctor/fix_records.h"
#include "doctor/saved_permissions.h"
#include "platform/environment.h"
#include "platform/folder_permissions.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kResetFix = "codex_acl_reset";
constexpr const char* kResetTitle = "重置 Codex 文件夹权限";
constexpr const char* kAclFile = "acl.json";

// The account to grant access to: USERNAME as set, else the login name.
std::string current_user_name() {
  if (auto name = platform::env_var("USERNAME")) return *name;
  return platform::account_name();
}

Result<void> save_permissions(const fs::path& home, const fs::path& acl_path) {
  auto items = platform::read_tree_permissions(home);
  if (!items) return fail(fmt("读取权限失败：{}", items.error()));
  TRY(config::write_json_file(acl_path, saved_permissions_json(*items)));
  if (!config::is_plain_file(acl_path)) return fail("没有生成备份文件");
  return {};
}

}  // namespace

bool usable_user_name(std::string_view name) {
  return !name.empty() && is_valid_utf8(name) &&
         name.find_first_of("\"<>|:*?\\/") == std::string_view::npos;
}

Result<std::string> reset_codex_permissions() {
  const fs::path home = TRY(config::codex_home());
  if (!config::is_folder(home)) return fail("没有找到 Codex 配置文件夹 .codex");
  const std::string user = current_user_name();
  if (!usable_user_name(user)) return fail("无法确定当前 Windows 用户名");

  std::vector<FixRecord> records = TRY(load_fix_records());
  FixRecord record = new_fix_record(records, kResetFix, kResetTitle);
  record.acl = config::display_path(home);
  const fs::path folder = TRY(create_record_folder(record));
  if (auto saved = save_permissions(home, folder / kAclFile); !saved) {
    remove_record_folder(folder);
    return fail(fmt("备份原权限失败，没有做任何修改。{}", saved.error()));
  }
  records.insert(records.begin(), record);
  if (auto stored = save_fix_records(records); !stored) {
    remove_record_folder(folder);
    return fail(stored.error());
  }
  // From here on the record exists, so a failed grant can still be undone.
  if (auto granted = platform::grant_tree_access(home, user); !granted) {
    return fail(fmt("修改权限失败：{}。原权限已备份，可在修复记录里撤回", granted.error()));
  }
  return fmt("{}：已完成。请完全退出 Codex 后重新打开", kResetTitle);
}

Result<void> restore_folder_permissions(const std::string& folder, const fs::path& record_folder) {
  const fs::path root = utf8_path(folder);
  // The record only ever saves the Codex home; nothing else is changed back.
  if (root != TRY(config::codex_home())) return fail(kUndoRecordDamaged);
  const std::string text = TRY(read_saved_copy(record_folder / kAclFile));
  auto items = parse_saved_permissions(text, root);
  if (!items) return fail(kUndoRecordDamaged);
  if (auto restored = platform::restore_tree_permissions(root, *items); !restored) {
    return fail(fmt("恢复权限失败：{}", restored.error()));
  }
  return {};
}

}  // namespace kovra::doctor
