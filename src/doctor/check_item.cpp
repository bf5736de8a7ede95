/*
 * Builds the doctor's rows and turns them into JSON for the front end. check_item makes a bare
 * row, and with_fix and with_open return a copy that also carries a fix or a view to open. The
 * _to_value functions write each row as an object with all six keys, and check_items_to_text gives
 * the compact text of a whole list in its original order.
 */
#include "doctor/check_item.h"

namespace kovra::doctor {

const char* level_text(CheckLevel level) {
  switch (level) {
    case CheckLevel::ok:
      return "ok";
    case CheckLevel::info:
      return "info";
    case CheckLevel::warn:
      return "warn";
    case CheckLevel::err:
      return "err";
  }
  // Reached only for a value outside the four enumerators, such as one cast from 7, which is then
  // reported at the most serious level.
  return "err";
}

CheckItem check_item(std::string group, std::string title, CheckLevel level, std::string detail) {
  return CheckItem{std::move(group),  std::move(title), level,
                   std::move(detail), std::nullopt,     std::nullopt};
}

FixAction fix_action(std::string id, std::string label, Json params) {
  return FixAction{std::move(id), std::move(label), std::move(params)};
}

CheckItem with_fix(CheckItem item, FixAction fix) {
  item.fix = std::move(fix);
  return item;
}

CheckItem with_open(CheckItem item, std::string view) {
  item.open = std::move(view);
  return item;
}

Json json_string(std::string_view text) { return Json(std::string(text)); }

Json fix_action_to_value(const std::optional<FixAction>& fix) {
  // No fix gives null, so check_item_to_value still writes the "fix" key.
  if (!fix) return nullptr;
  Json value = Json::object();
  value["id"] = fix->id;
  value["label"] = fix->label;
  value["params"] = fix->params;
  return value;
}

Json check_item_to_value(const CheckItem& item) {
  Json value = Json::object();
  value["group"] = item.group;
  value["title"] = item.title;
  value["level"] = level_text(item.level);
  value["detail"] = item.detail;
  value["fix"] = fix_action_to_value(item.fix);
  // A row without a view also writes "open", as null.
  value["open"] = item.open ? Json(*item.open) : Json(nullptr);
  return value;
}

Json check_items_to_value(const std::vector<CheckItem>& items) {
  Json list = Json::array();
  for (const CheckItem& item : items) list.push_back(check_item_to_value(item));
  return list;
}

std::string check_items_to_text(const std::vector<CheckItem>& items) {
  return json_compact(check_items_to_value(items));
}

}  // namespace kovra::doctor
