// What the systems' implementations of detached starts share: the spawn record, and the start
// itself that each system provides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/detached.h"

namespace kovra::platform {

// While a spawn record is set, appends {"argv": [...]} to it instead of starting anything and
// answers the outcome of that write; none while programs really start.
std::optional<Result<void>> record_instead(const std::vector<std::string>& argv);

// Starts argv[0] with the rest as its arguments and lets it run (no record, argv not empty).
tl::expected<void, SpawnFailure> start_detached_process(const std::vector<std::string>& argv);

// Hands `target` to the system's default program for it (no record).
tl::expected<void, SpawnFailure> start_default_program(std::string_view target);

}  // namespace kovra::platform
