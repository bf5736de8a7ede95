// Check rows written out as the page receives them, for comparing whole rows in tests.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "doctor/check_item.h"

namespace kovra::testing {

// One row as compact JSON, every key in its place.
std::string row_json(const char* group, const std::string& title, const char* level,
                     const std::string& detail, const Json& fix = nullptr,
                     const Json& open = nullptr);

// The `fix` member of a row.
Json fix_json(const char* id, const char* label, const Json& params = nullptr);

// Rows as compact JSON, so that a failing comparison shows them whole.
std::string row_text(const doctor::CheckItem& row);
std::vector<std::string> rows_text(const std::vector<doctor::CheckItem>& rows);

}  // namespace kovra::testing
