// One request to the service's model: the task, what the local checks found and the fixes it
// may choose, answered through the forced function tool `submit_plan`. Every failure becomes
// one Chinese notice that the caller shows under its local plan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"

namespace kovra::ai {

// The model the plans are made with.
inline constexpr const char* kPlanModel = "gpt-6.1-sol";

// A fix the model may choose; also one fix of a plan, where `reason` may be the model's own.
struct FixCandidate {
  std::string id;  // a fix of the fix registry; unique within one list
  std::string label;
  Json params;  // null, or the fix's parameters
  std::string reason;

  bool operator==(const FixCandidate&) const = default;
};

// A chosen fix as the model names it: (id, reason).
using PlanChoice = std::pair<std::string, std::string>;

struct AiReply {
  std::string summary;  // trimmed
  std::vector<PlanChoice> choices;
  std::uint64_t tokens = 0;
};

// The model's answer, or the notice that says why there is none.
using AiOutcome = std::variant<AiReply, std::string>;

// The text the model reads: the task, the findings and the fixes it may choose.
std::string ai_message(std::string_view task, const std::vector<std::string>& lines,
                       const std::vector<FixCandidate>& candidates);

// The whole request body, keys in the order the service expects.
Json ai_request_body(std::string_view task, const std::vector<std::string>& lines,
                     const std::vector<FixCandidate>& candidates);

// (id, reason) of every element of the model's `fixes` that is an object with a text `id`;
// the reason is empty unless it is a text. Nothing is trimmed or compared with the candidates.
std::vector<PlanChoice> read_plan_choices(const Json& fixes);

// The reading of an answer that arrived: its status and its body as received.
AiOutcome read_ai_answer(long status, std::string_view body);

// Sends the request with the saved GPT key and reads the answer. Never throws; a failure is
// a notice.
AiOutcome ai_request(const std::string& key, std::string_view task,
                     const std::vector<std::string>& lines,
                     const std::vector<FixCandidate>& candidates);

}  // namespace kovra::ai
