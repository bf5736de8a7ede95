// The fix `codex_acl_reset`: when the user can no longer write into the Codex home, save the
// permissions of the folder and of everything below it into the fix's record folder
// (`acl.json`, one {p, s} per item), record the fix, then give the user access again. Undo puts
// the saved permissions back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kovra::doctor {

// Whether a user name can be granted access: set, not empty, valid UTF-8, and free of
// " < > | : * ? \ /.
bool usable_user_name(std::string_view name);

// Applies the fix; the answer is the message to show.
Result<std::string> reset_codex_permissions();

// Puts back the permissions saved in the record folder's `acl.json` for `folder`.
Result<void> restore_folder_permissions(const std::string& folder,
                                        const std::filesystem::path& record_folder);

}  // namespace kovra::doctor
