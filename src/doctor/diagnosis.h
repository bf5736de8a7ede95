// Explains an error text that Codex or Claude Code printed, without any network request: fixed
// rules look for known phrases and answer one finding per matched rule, with a fix or a page
// to offer where one applies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "doctor/diagnosis_rules.h"
#include "surface/command.h"

namespace kovra::doctor {

// {title, cause, fix, open}: every key always written, none as null.
Json diagnosis_to_value(const Diagnosis& diagnosis);
Json diagnoses_to_value(const std::vector<Diagnosis>& diagnoses);

// Every matched rule's finding(s), in the rules' order; empty when nothing matched. Looks for
// Git Bash, scans the local proxies and reads Codex's configuration only when a rule about
// them matched. Never fails.
std::vector<Diagnosis> local_diagnosis(std::string_view text);

// The command `diagnose`.
Result<Json> diagnose_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::doctor
