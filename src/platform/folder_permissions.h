// The permissions of a folder tree: read them down, give the user back access to every item,
// and put saved permissions back. On this system a permission is the item's mode, written as
// four octal digits; links are neither followed nor changed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kovra::platform {

struct ItemPermissions {
  std::filesystem::path path;
  std::string descriptor;  // this system's text for the item's permissions
};

// The folder itself and then every file and folder below it at any depth, hidden ones
// included. Links below the folder are left out and not entered; a folder that cannot be listed
// is recorded without its contents. Fails only when the folder itself cannot be examined.
Result<std::vector<ItemPermissions>> read_tree_permissions(const std::filesystem::path& root);

// Gives the user read and write access (and entry into folders) to the folder and every item
// below it, folders before their contents, links untouched. `user` names the account on systems
// that grant by name; here the owner of each item is the one granted. Goes on past an item that
// cannot be changed and then fails with the first one ("PATH: reason").
Result<void> grant_tree_access(const std::filesystem::path& root, std::string_view user);

// Whether a descriptor is one this system wrote.
bool valid_permission_descriptor(std::string_view descriptor);

// Puts saved permissions back on the items of the tree at `root` (the folder itself as
// `read_tree_permissions` examined it, links followed; every other item only when it is still
// no link). Items that are gone are left alone. Goes on past an item that cannot be changed and
// then fails with the first one ("PATH: reason").
Result<void> restore_tree_permissions(const std::filesystem::path& root,
                                      const std::vector<ItemPermissions>& items);

}  // namespace kovra::platform
