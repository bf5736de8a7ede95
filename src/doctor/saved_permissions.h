// The permissions the folder-permission fix saves before it changes them (`acl.json` in the
// fix's record folder): one {p, s} per item, the folder first, written by the program (modes)
// or by PowerShell (access lists). Undo takes back only items of that folder with descriptors
// of the kind that was written.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/folder_permissions.h"

namespace kovra::doctor {

// The file's JSON: a list of {p: the item's path, s: its descriptor}.
Json saved_permissions_json(const std::vector<platform::ItemPermissions>& items);

// The saved items, or none when the text is not such a list, a descriptor is not one this
// system wrote or a path is not `root` or an item below it.
std::optional<std::vector<platform::ItemPermissions>> parse_saved_permissions(
    std::string_view text, const std::filesystem::path& root);

// The access lists PowerShell saved: `ConvertTo-Json` of {p, s}, a list or, for a folder with
// nothing in it, one object; a leading byte-order mark allowed. None unless every `s` is an
// access section ("D:" and SDDL) and every `p` names `root` or an item below it, compared
// without ASCII case as Windows compares names.
std::optional<std::vector<platform::ItemPermissions>> parse_saved_access_lists(
    std::string_view text, const std::filesystem::path& root);

}  // namespace kovra::doctor
