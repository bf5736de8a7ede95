// The permissions the folder-permission fix saves before it changes them (`acl.json` in the
// fix's record folder): one {p, s} per item, the folder first. Undo takes back only items of
// that folder with descriptors this system writes.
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

}  // namespace kovra::doctor
