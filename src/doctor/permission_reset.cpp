#include "doctor/permission_reset.h"

#include <optional>

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "doctor/checked_run.h"
#include "doctor/fix_records.h"
#include "doctor/powershell_commands.h"
#include "doctor/saved_permissions.h"
#include "platform/environment.h"
#include "platform/folder_permissions.h"
#include "platform/system_programs.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kResetFix = "codex_acl_reset";
constexpr const char* kResetTitle = "重置 Codex 文件夹权限";
constexpr const char* kAclFile = "acl.json";
constexpr const char* kPowerShell = "powershell.exe";
constexpr const char* kIcacls = "icacls.exe";

// The account to grant access to: USERNAME as set, else the login name.
std::string current_user_name() {
  if (auto name = platform::env_var("USERNAME")) return *name;
  return platform::account_name();
}

// Windows keeps access lists, which the system's own programs save, reset and put back. Where
// they are missing, the program keeps the items' modes itself.
struct AclPrograms {
  fs::path powershell;
  fs::path icacls;
};

std::optional<AclPrograms> acl_programs() {
  auto powershell = platform::system_program(kPowerShell);
  auto icacls = platform::system_program(kIcacls);
  if (!powershell || !icacls) return std::nullopt;
  return AclPrograms{*powershell, *icacls};
}

Result<void> save_permissions(const fs::path& home, const fs::path& acl_path,
                              const std::optional<AclPrograms>& programs) {
  if (programs) {
    TRY(run_checked(kPowerShell, programs->powershell,
                    powershell_hidden_args(acl_save_command(config::display_path(home),
                                                            config::display_path(acl_path)))));
  } else {
    auto items = platform::read_tree_permissions(home);
    if (!items) return fail(fmt("读取权限失败：{}", items.error()));
    TRY(config::write_json_file(acl_path, saved_permissions_json(*items)));
  }
  if (!config::is_plain_file(acl_path)) return fail("没有生成备份文件");
  return {};
}

// Resets the tree to inherited permissions and gives the user full control.
Result<void> give_access(const fs::path& home, const std::string& user,
                         const std::optional<AclPrograms>& programs) {
  if (programs) {
    const std::string folder = config::display_path(home);
    TRY(run_checked(kIcacls, programs->icacls, icacls_reset_args(folder)));
    return run_checked(kIcacls, programs->icacls, icacls_grant_args(folder, user));
  }
  if (auto granted = platform::grant_tree_access(home, user); !granted) {
    return fail(fmt("修改权限失败：{}", granted.error()));
  }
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

  const auto programs = acl_programs();
  std::vector<FixRecord> records = TRY(load_fix_records());
  FixRecord record = new_fix_record(records, kResetFix, kResetTitle);
  record.acl = TRY(config::stored_path_text(home));
  const fs::path folder = TRY(create_record_folder(record));
  if (auto saved = save_permissions(home, folder / kAclFile, programs); !saved) {
    remove_record_folder(folder);
    return fail(fmt("备份原权限失败，没有做任何修改。{}", saved.error()));
  }
  records.insert(records.begin(), record);
  if (auto stored = save_fix_records(records); !stored) {
    remove_record_folder(folder);
    return fail(stored.error());
  }
  // From here on the record exists, so a failed reset can still be undone.
  if (auto given = give_access(home, user, programs); !given) {
    return fail(fmt("{}。原权限已备份，可在修复记录里撤回", given.error()));
  }
  return fmt("{}：已完成。请完全退出 Codex 后重新打开", kResetTitle);
}

Result<void> restore_folder_permissions(const std::string& folder, const fs::path& record_folder) {
  const fs::path root = utf8_path(folder);
  // The record only ever saves the Codex home; nothing else is changed back. When the home is
  // another folder now (CODEX_HOME changed), the record is sound but no longer applies.
  const fs::path home = TRY(config::codex_home());
  if (root != home) {
    return fail(
        fmt("Codex 配置文件夹已不是 {}（现在是 {}），保存的权限属于原来的文件夹，未做任何修改。",
            folder, config::display_path(home)));
  }
  const fs::path acl_path = record_folder / kAclFile;
  const std::string text = TRY(read_saved_copy(acl_path));
  if (const auto programs = acl_programs()) {
    // PowerShell reads the file itself; it gets it only when every entry is of this folder.
    if (!parse_saved_access_lists(text, root)) return fail(kUndoRecordDamaged);
    return run_checked(kPowerShell, programs->powershell,
                       powershell_hidden_args(acl_restore_command(config::display_path(acl_path))));
  }
  auto items = parse_saved_permissions(text, root);
  if (!items) return fail(kUndoRecordDamaged);
  if (auto restored = platform::restore_tree_permissions(root, *items); !restored) {
    return fail(fmt("恢复权限失败：{}", restored.error()));
  }
  return {};
}

}  // namespace kovra::doctor
