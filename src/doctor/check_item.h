// One finding of the doctor: a row with a group, a title, a level, an explanation and at most
// one offer (a fix button or a page of the front end).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kovra::doctor {

// In rising seriousness; also the level of an exit-IP route and of a whole exit-IP report.
enum class CheckLevel : std::uint8_t { ok = 0, info = 1, warn = 2, err = 3 };

// "ok", "info", "warn" or "err".
const char* level_text(CheckLevel level);

// The button of a row: a fix of the fix registry with its label and parameters.
struct FixAction {
  std::string id;
  std::string label;
  Json params;  // null, or an object with the one key `path` or `url`
};

struct CheckItem {
  std::string group;
  std::string title;
  CheckLevel level = CheckLevel::ok;
  std::string detail;
  std::optional<FixAction> fix;
  std::optional<std::string> open;  // a view id of the front end
};

// The sections the doctor writes.
inline constexpr const char* kGroupClients = "客户端";
inline constexpr const char* kGroupConfig = "配置";
inline constexpr const char* kGroupLanguage = "语言";
inline constexpr const char* kGroupEnvironment = "环境变量";
inline constexpr const char* kGroupNetwork = "网络";
inline constexpr const char* kGroupService = "服务";

// The views a row may open.
inline constexpr const char* kViewImport = "import";
inline constexpr const char* kViewProxy = "proxy";
inline constexpr const char* kViewInstall = "install";
inline constexpr const char* kViewVersion = "version";
inline constexpr const char* kViewLaunch = "launch";

// A row without a fix and without a view.
CheckItem check_item(std::string group, std::string title, CheckLevel level, std::string detail);

FixAction fix_action(std::string id, std::string label, Json params = nullptr);

// The same row offering a fix, or a view.
CheckItem with_fix(CheckItem item, FixAction fix);
CheckItem with_open(CheckItem item, std::string view);

// A JSON string holding the text.
Json json_string(std::string_view text);

// {id, label, params}, or null for no fix.
Json fix_action_to_value(const std::optional<FixAction>& fix);

// {group, title, level, detail, fix, open}: every key always written, none as null.
Json check_item_to_value(const CheckItem& item);
Json check_items_to_value(const std::vector<CheckItem>& items);

// The compact JSON text of a list (no spaces, UTF-8 unescaped).
std::string check_items_to_text(const std::vector<CheckItem>& items);

}  // namespace kovra::doctor
