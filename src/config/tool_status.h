// The tools' status for the page: installed or not, connected to the service or a saved
// provider, with which model and (masked) key, whether a backup exists. Reads files only.
#pragma once

#include "base/json.h"
#include "base/result.h"

namespace kovra::config {

// Two records, Claude Code first, then Codex.
Result<Json> tool_status();

}  // namespace kovra::config
