/*
 * Builds the fake model service's replies. model_reply maps each ModelAnswer to an HTTP reply,
 * ranging from a well-formed plan through error statuses, a non-JSON page and malformed tool
 * calls. Plan replies read the fix ids offered in the request's first tool schema and ask for all
 * of them. model_answer_named turns a test's name for an answer into its ModelAnswer.
 */
#include "support/fake_model.h"

#include <array>
#include <utility>

namespace kovra::testing {

namespace {

// A name not listed here makes model_answer_named return nullopt.
constexpr std::array<std::pair<std::string_view, ModelAnswer>, 9> kNames = {{
    {"plan", ModelAnswer::plan},
    {"payment_required", ModelAnswer::payment_required},
    {"quota_401", ModelAnswer::quota_401},
    {"forbidden", ModelAnswer::forbidden},
    {"server_error", ModelAnswer::server_error},
    {"not_json", ModelAnswer::not_json},
    {"no_call", ModelAnswer::no_call},
    {"two_calls", ModelAnswer::two_calls},
    {"object_arguments", ModelAnswer::object_arguments},
}};

Json message_item(const char* text) {
  return Json{{"type", "message"},
              {"role", "assistant"},
              {"content", Json::array({Json{{"type", "output_text"}, {"text", text}}})}};
}

// arguments is stored as given: usually a JSON string, and an object in the object_arguments case.
Json plan_call(Json arguments) {
  return Json{{"type", "function_call"},
              {"call_id", "call_1"},
              {"name", "submit_plan"},
              {"arguments", std::move(arguments)}};
}

Json usual_usage() {
  return Json{{"input_tokens", 812}, {"output_tokens", 96}, {"total_tokens", 908}};
}

// Every offered fix, each with a reason of the model's own.
Json all_offered(const RecordedRequest& request) {
  Json fixes = Json::array();
  // The ids come from offered_fix_ids, so a request without that schema gets a plan with an empty
  // fixes array.
  for (const Json& id : offered_fix_ids(request)) {
    fixes.push_back(Json{{"id", id}, {"reason", "模型认为需要修复"}});
  }
  return Json{{"summary", "  发现了需要修复的问题。修复后请完全退出并重启客户端。  "},
              {"fixes", std::move(fixes)}};
}

FakeReply model_output(Json output) {
  return FakeReply::json(200, Json{{"id", "resp_1"},
                                   {"object", "response"},
                                   {"output", std::move(output)},
                                   {"usage", usual_usage()}});
}

}  // namespace

Json offered_fix_ids(const RecordedRequest& request) {
  const Json body = request.json();
  // This is the enum of the id property of the fixes items in the first tool's parameters. A body
  // that is not an object, lacks this path, or holds no array there yields [].
  const Json::json_pointer pointer("/tools/0/parameters/properties/fixes/items/properties/id/enum");
  if (!body.is_object() || !body.contains(pointer) || !body.at(pointer).is_array()) {
    return Json::array();
  }
  return body.at(pointer);
}

FakeReply model_plan_reply(const Json& arguments, const Json& usage) {
  Json answer{{"id", "resp_1"},
              {"object", "response"},
              {"output", Json::array({Json{{"type", "reasoning"}, {"summary", Json::array()}},
                                      message_item("好的"), plan_call(arguments.dump())})}};
  // With null usage the usage key is left out entirely.
  if (!usage.is_null()) answer["usage"] = usage;
  return FakeReply::json(200, answer);
}

FakeReply model_reply(ModelAnswer kind, const RecordedRequest& request) {
  switch (kind) {
    case ModelAnswer::plan:
      return model_plan_reply(all_offered(request), usual_usage());
    case ModelAnswer::payment_required:
      return FakeReply::json(402, Json{{"error", {{"message", "payment required"}}}});
    case ModelAnswer::quota_401:
      return FakeReply::json(401,
                             Json{{"error", {{"message", "You exceeded your current Quota"}}}});
    case ModelAnswer::forbidden:
      return FakeReply::json(403, Json{{"error", {{"message", "forbidden"}}}});
    case ModelAnswer::server_error:
      return FakeReply::text(500, "upstream failure");
    case ModelAnswer::not_json:
      return FakeReply::text(200, "<html><body>gateway</body></html>", "text/html");
    case ModelAnswer::no_call:
      return model_output(Json::array({message_item("我没有调用工具")}));
    case ModelAnswer::two_calls:
      // The first call's arguments are a JSON text cut off midway; the second call carries a full
      // plan.
      return model_output(
          Json::array({plan_call("{\"summary\": \"cut"), plan_call(all_offered(request).dump())}));
    case ModelAnswer::object_arguments:
      return model_output(Json::array({plan_call(all_offered(request))}));
  }
  // This line is reached only for a kind that none of the listed cases covers.
  return FakeReply::text(500, "unknown answer");
}

std::optional<ModelAnswer> model_answer_named(std::string_view name) {
  for (const auto& [known, kind] : kNames) {
    if (known == name) return kind;
  }
  return std::nullopt;
}

}  // namespace kovra::testing
