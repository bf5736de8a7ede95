// The one-click check of the home view: the whole check run, the user's own description of a
// problem diagnosed by the local rules, and the model's choice among the fixes they offer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/plan.h"
#include "base/json.h"
#include "base/result.h"
#include "doctor/check_item.h"
#include "surface/command.h"

namespace kovra::ai {

// What the check builds on, replaceable in tests.
struct AiCheckParts {
  // The whole check run, without a key of its own to test.
  std::function<Result<std::vector<doctor::CheckItem>>()> run_checks;
  // The local rules over a description: its findings as a JSON array (possibly empty).
  std::function<Json(const std::string& text)> diagnose;
};

AiCheckParts default_ai_check_parts();

// The first 4000 characters of the text.
std::string cut_description(std::string_view text);

// The plan for the machine and the description (none, or blank, when the user wrote nothing).
// Fails only with the check run's error.
Result<AiPlan> ai_check(const std::optional<std::string>& text, const AiCheckParts& parts);

// The command `ai_check`.
Result<Json> ai_check_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::ai
