// The rules of the local diagnosis: known phrases of the error texts that Codex and Claude Code
// print, each answered by a finding with an explanation and, where one applies, a fix or a page
// to offer. Only two rules depend on the machine; they ask it through `DiagnosisMachine`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/check_item.h"

namespace kovra::doctor {

struct Diagnosis {
  std::string title;
  std::string cause;
  std::optional<FixAction> fix;
  std::optional<std::string> open;  // a view id of the front end
};

// What the rules need to know about this machine. Each question is asked only when a rule about
// it matched, and at most once per text.
struct DiagnosisMachine {
  std::function<std::optional<std::string>()> git_bash;  // the display path of Git Bash
  std::function<std::optional<std::string>()> suggested_proxy;
  std::function<bool()> codex_custom_provider;
  std::string service_host;  // named in the advice about name resolution
};

// Every matched rule's finding(s), in the rules' order; empty when nothing matched or the text
// is blank. Matching ignores case (full Unicode lower-casing) and word boundaries.
std::vector<Diagnosis> match_diagnosis_rules(std::string_view text,
                                             const DiagnosisMachine& machine);

}  // namespace kovra::doctor
