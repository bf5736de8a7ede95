/*
 * Writes and reads back the per-item permission records kept before a folder's permissions change.
 * saved_permissions_json writes one {p, s} object per item. parse_saved_permissions reads that
 * format back, and parse_saved_access_lists reads the variant written by PowerShell. Both readers
 * are all-or-nothing: one entry with a missing field, a descriptor of the wrong kind or a path
 * outside the root rejects the whole text. They differ in how names are compared with the root and
 * which descriptors they accept.
 */
#include "doctor/saved_permissions.h"

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

enum class NameCase { exact, ascii_insensitive };

// The insensitive mode compares the parts' UTF-8 text ignoring ASCII case only, so letters outside
// A to Z must still match exactly.
bool same_name(const fs::path& a, const fs::path& b, NameCase name_case) {
  if (name_case == NameCase::exact) return a == b;
  return equal_ignoring_ascii_case(path_utf8(a), path_utf8(b));
}

// `path` names `root` or an item below it, without going up on the way.
bool lies_within(const fs::path& path, const fs::path& root, NameCase name_case) {
  // Matches the root's parts against the path's leading parts, then forbids "." and ".." in the
  // rest. Example: with root "/data/proj" (parts "/", "data", "proj"), "/data/proj/src/a.txt" lies
  // within, "/data/proj/../x" fails on "..", and a relative path fails at once.
  if (!path.is_absolute()) return false;
  auto item = path.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;  // after a trailing separator
    if (item == path.end() || !same_name(*item, part, name_case)) return false;
    ++item;
  }
  for (; item != path.end(); ++item) {
    if (*item == ".." || *item == ".") return false;
  }
  return true;
}

// The access section of a security descriptor in SDDL: "D:" and then flags and entries, all
// printable ASCII.
bool access_section(std::string_view sddl) {
  // substr is safe on shorter text, so an empty or one-character descriptor simply fails the
  // comparison.
  if (sddl.substr(0, 2) != "D:") return false;
  for (char c : sddl) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

Json saved_permissions_json(const std::vector<platform::ItemPermissions>& items) {
  Json list = Json::array();
  for (const platform::ItemPermissions& item : items) {
    list.push_back(Json{{"p", config::display_path(item.path)}, {"s", item.descriptor}});
  }
  return list;
}

std::optional<std::vector<platform::ItemPermissions>> parse_saved_permissions(
    std::string_view text, const fs::path& root) {
  auto list = parse_json(text);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<platform::ItemPermissions> items;
  for (const Json& entry : *list) {
    auto path = json_string_member(entry, "p");
    auto descriptor = json_string_member(entry, "s");
    // Any bad entry rejects the whole list, so no subset of the file is ever handed back for
    // restoring.
    if (!path || !descriptor || !platform::valid_permission_descriptor(*descriptor) ||
        !lies_within(utf8_path(*path), root, NameCase::exact)) {
      return std::nullopt;
    }
    items.push_back({utf8_path(*path), *descriptor});
  }
  return items;
}

std::optional<std::vector<platform::ItemPermissions>> parse_saved_access_lists(
    std::string_view text, const fs::path& root) {
  while (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  auto saved = parse_json(text);
  if (!saved) return std::nullopt;
  // ConvertTo-Json writes a single object instead of a one-element array when there is one item,
  // so an object is wrapped into a list of one.
  const Json list = saved->is_object() ? Json::array({*saved}) : *saved;
  if (!list.is_array()) return std::nullopt;
  std::vector<platform::ItemPermissions> items;
  for (const Json& entry : list) {
    auto path = json_string_member(entry, "p");
    auto descriptor = json_string_member(entry, "s");
    if (!path || !descriptor || !access_section(*descriptor) ||
        !lies_within(utf8_path(*path), root, NameCase::ascii_insensitive)) {
      return std::nullopt;
    }
    items.push_back({utf8_path(*path), *descriptor});
  }
  return items;
}

}  // namespace kovra::doctor
