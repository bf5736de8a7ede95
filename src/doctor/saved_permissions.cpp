#include "doctor/saved_permissions.h"

#include "base/path_text.h"
#include "config/files.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

// `path` names `root` or an item below it, without going up on the way.
bool lies_within(const fs::path& path, const fs::path& root) {
  if (!path.is_absolute()) return false;
  auto item = path.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;  // after a trailing separator
    if (item == path.end() || *item != part) return false;
    ++item;
  }
  for (; item != path.end(); ++item) {
    if (*item == ".." || *item == ".") return false;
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
    if (!path || !descriptor || !platform::valid_permission_descriptor(*descriptor) ||
        !lies_within(utf8_path(*path), root)) {
      return std::nullopt;
    }
    items.push_back({utf8_path(*path), *descriptor});
  }
  return items;
}

}  // namespace kovra::doctor
