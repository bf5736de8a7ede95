/*
 * Writes check rows as compact JSON strings so that a test compares whole rows. row_json and
 * fix_json build the expected rows, and row_text and rows_text turn the program's CheckItem values
 * into the same form through check_item_to_value.
 */
#include "support/check_rows.h"

namespace kovra::testing {

std::string row_json(const char* group, const std::string& title, const char* level,
                     const std::string& detail, const Json& fix, const Json& open) {
  // All six keys are set, and fix and open are null when not given.
  Json value = Json::object();
  value["group"] = group;
  value["title"] = title;
  value["level"] = level;
  value["detail"] = detail;
  value["fix"] = fix;
  value["open"] = open;
  return json_compact(value);
}

Json fix_json(const char* id, const char* label, const Json& params) {
  Json value = Json::object();
  value["id"] = id;
  value["label"] = label;
  value["params"] = params;
  return value;
}

std::string row_text(const doctor::CheckItem& row) {
  return json_compact(doctor::check_item_to_value(row));
}

std::vector<std::string> rows_text(const std::vector<doctor::CheckItem>& rows) {
  std::vector<std::string> out;
  for (const doctor::CheckItem& row : rows) out.push_back(row_text(row));
  return out;
}

}  // namespace kovra::testing
