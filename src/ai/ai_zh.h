// The one-click Chinese plan: the language fixes that the language checks still offer, chosen
// by the model when a GPT key is saved, all of them otherwise.
#pragma once

#include <functional>
#include <vector>

#include "ai/plan.h"
#include "base/json.h"
#include "base/result.h"
#include "doctor/check_item.h"
#include "surface/command.h"

namespace kovra::ai {

// What the plan builds on, replaceable in tests. Both run on the pool for blocking work.
struct AiZhParts {
  // Whether the Claude desktop app runs in its API access mode.
  std::function<bool()> desktop_api_mode;
  // The four language rows.
  std::function<std::vector<doctor::CheckItem>()> language_rows;
};

AiZhParts default_ai_zh_parts();

// Fails only when the language rows cannot be produced.
Result<AiPlan> ai_zh(const AiZhParts& parts);

// The command `ai_zh`.
Result<Json> ai_zh_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::ai
