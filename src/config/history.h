// The import history: the last 10 successful imports of each tool (key, models, provider), so
// that one can be listed and applied again. Full keys stay in the file; the list the page gets
// shows them masked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "config/history_file.h"
#include "config/paths.h"
#include "config/providers.h"

namespace kovra::config {

inline constexpr std::size_t kHistoryPerTool = 10;

// Records one successful import at the front of the tool's list (the same import recorded
// before moves there).
Result<void> add_history(Target target, const std::string& key, const std::string& model,
                         const std::vector<std::string>& models, const Provider& provider);

// Commands.
Result<Json> list_history(Target target);
Result<std::string> apply_history(Target target, const std::string& id);

}  // namespace kovra::config
