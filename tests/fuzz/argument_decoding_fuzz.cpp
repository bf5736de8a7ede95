// The dispatcher's argument decoding on any argument text, for command shapes covering every
// argument kind and presence: an error text or an object holding exactly the declared arguments
// with the declared types. Never a crash or a hang.
//
// Input: one control byte (the command shape, a bytes payload, no argument text), then the text.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "fuzz_check.h"
#include "main/dispatcher.h"

namespace kovra::shell {

using surface::ArgKind;
using surface::ArgSpec;
using surface::CommandContext;
using surface::CommandSpec;
using surface::Presence;
using surface::RecordSpec;
using surface::RunMode;
namespace {

// Required string fields only; ImportRequest nests it as an optional record.
const RecordSpec kProvider{
    "Provider",
    {{"name", ArgKind::string}, {"claude_base", ArgKind::string}, {"codex_base", ArgKind::string}}};
// Uses every Presence, so decoding must fill defaults and accept null where a field is optional.
const RecordSpec kRequest{"ImportRequest",
                          {{"key", ArgKind::string},
                           {"claude_model", ArgKind::string, Presence::optional},
                           {"models", ArgKind::string_list, Presence::defaults_to_list},
                           {"note", ArgKind::string, Presence::defaults_to_text},
                           {"provider", ArgKind::record, Presence::optional, &kProvider}}};

// Returns the decoded arguments unchanged, so the dispatcher's reply can be compared with what
// decode_arguments gave.
Result<Json> echo(const Json& args, const CommandContext&) { return args; }

// Shapes cover no arguments, u64 and boolean, target, an optional string and a required record
// with defaulted fields, in both run modes; built once on first use.
const std::vector<CommandSpec>& shapes() {
  static const std::vector<CommandSpec> table = {
      {"none", {}, RunMode::window, echo},
      {"monitor_start",
       {{"interval", ArgKind::u64}, {"killCli", ArgKind::boolean}},
       RunMode::task,
       echo},
      {"list_history", {{"target", ArgKind::target}}, RunMode::window, echo},
      {"run_checks", {{"key", ArgKind::string, Presence::optional}}, RunMode::task, echo},
      {"import_config",
       {{"req", ArgKind::record, Presence::required, &kRequest},
        {"keys", ArgKind::string_list, Presence::defaults_to_list},
        {"text", ArgKind::string, Presence::defaults_to_text}},
       RunMode::window,
       echo},
  };
  return table;
}

// Declared ahead because a record field can itself be a record.
bool matches(const ArgSpec& spec, const Json& value);

bool matches_record(const RecordSpec& record, const Json& value) {
  // The field count must match exactly, so an extra key fails.
  if (!value.is_object() || value.size() != record.fields.size()) return false;
  for (const ArgSpec& field : record.fields) {
    auto it = value.find(std::string(field.name));
    if (it == value.end() || !matches(field, *it)) return false;
  }
  return true;
}

bool matches(const ArgSpec& spec, const Json& value) {
  // Null passes only for an optional argument; defaulted ones must already hold their default
  // after decoding.
  if (value.is_null()) return spec.presence == Presence::optional;
  switch (spec.kind) {
    case ArgKind::string:
      return value.is_string();
    case ArgKind::u64:
      return value.is_number_unsigned();
    case ArgKind::boolean:
      return value.is_boolean();
    case ArgKind::target:
      return value == "claude" || value == "codex";
    case ArgKind::string_list:
      if (!value.is_array()) return false;
      for (const Json& item : value) {
        if (!item.is_string()) return false;
      }
      return true;
    case ArgKind::record:
      return matches_record(*spec.record, value);
  }
  return false;
}

}  // namespace
}  // namespace kovra::shell

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra::shell;
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The control byte's remainder by the table's five entries picks the shape: 0x47 gives 71 % 5 =
  // 1, monitor_start.
  const CommandSpec& spec = shapes()[control % shapes().size()];

  // As the dispatcher does it: text that is not JSON counts as null.
  std::optional<kovra::Json> args;
  // Bit 0x40 set means the call carries no argument text, passed on as a null pointer, unlike text
  // that parses to JSON null.
  if ((control & 0x40) == 0) {
    args = parse_call_arguments(text);
    if (!args) args = kovra::Json(nullptr);
  }
  // Bit 0x80 is the bytes payload flag, given alike to decoding and to the call.
  auto decoded = decode_arguments(spec, args ? &*args : nullptr, (control & 0x80) != 0);
  if (!decoded) {
    // Every refusal starts with this prefix.
    FUZZ_CHECK(decoded.error().rfind("invalid args `", 0) == 0);
    return 0;
  }
  // A success holds exactly the declared arguments, each of its declared type.
  FUZZ_CHECK(decoded->is_object() && decoded->size() == spec.args.size());
  for (const ArgSpec& arg : spec.args) {
    auto it = decoded->find(std::string(arg.name));
    FUZZ_CHECK(it != decoded->end() && matches(arg, *it));
  }
  // The whole call answers exactly what the body answered.
  CommandCall call{std::string(spec.name), std::nullopt, (control & 0x80) != 0, {}, nullptr};
  if ((control & 0x40) == 0) call.args_text = std::string(text);
  auto reply = Dispatcher::run(spec, call);
  // Dispatcher::run must succeed wherever decoding did, answering the compact JSON of the decoded
  // object.
  FUZZ_CHECK(reply.has_value() && *reply == kovra::json_compact(*decoded));
  return 0;
}
