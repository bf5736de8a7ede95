// The answers of the fake service's model (POST /v1/responses): built from the recorded
// request, so that a plan can pick among exactly the fixes the program offered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "support/fake_service.h"

namespace kovra::testing {

using ModelAnswer = FakeMakerService::ModelAnswer;

// The fix ids the request offered: the `enum` of its submit_plan schema (empty without one).
Json offered_fix_ids(const RecordedRequest& request);

// 200 with a message item, then one submit_plan call with these arguments (given as an object,
// sent as JSON text), and `usage`.
FakeReply model_plan_reply(const Json& arguments, const Json& usage);

// The reply of one kind to a request.
FakeReply model_reply(ModelAnswer kind, const RecordedRequest& request);

// The kind by its name in the enumeration ("plan", "payment_required", ...).
std::optional<ModelAnswer> model_answer_named(std::string_view name);

}  // namespace kovra::testing
