// Decoding of command arguments from the page's JSON, with the texts the page receives when
// an argument cannot be decoded.
#include <cstdint>
#include <limits>

#include "base/text.h"
#include "main/dispatcher.h"

namespace kovra::shell {

using surface::ArgKind;
using surface::ArgSpec;
using surface::CommandSpec;
using surface::Presence;
using surface::RecordSpec;

namespace {

// An object in which some name appeared twice is replaced, while it is parsed, by a binary
// value holding that name. JSON text never yields a binary value, so no argument text can make
// or fake the mark, and no member name is taken from the page's own names.
Json duplicate_mark(const std::string& name) {
  // The name's bytes become the binary value; duplicate_name turns them back into text for the
  // error.
  return Json::binary(std::vector<std::uint8_t>(name.begin(), name.end()));
}

bool is_duplicate_mark(const Json& value) { return value.is_binary(); }

std::string duplicate_name(const Json& mark) {
  const auto& bytes = mark.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

// Fills the `invalid type: <this>, expected ...` message: 5 gives integer `5`, and a string is
// shown with its JSON quotes.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
      return fmt("integer `{}`", std::to_string(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return fmt("integer `{}`", std::to_string(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
      return fmt("floating point `{}`", json_compact(value));
    case Json::value_t::string:
      return fmt("string {}", json_compact(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
    case Json::value_t::binary:  // an object that named a member twice
      return "map";
    default:
      return "value";
  }
}

tl::unexpected<std::string> wrong_type(const Json& value, std::string_view expected) {
  return fail(fmt("invalid type: {}, expected {}", describe(value), expected));
}

Result<Json> decode_value(const ArgSpec& spec, const Json& value);

Result<Json> decode_record(const RecordSpec& record, const Json& value) {
  const std::string expected = fmt("struct {}", record.name);
  // An object that repeated a name arrives as the mark, so the error names the repeated field
  // rather than reporting a wrong type.
  if (is_duplicate_mark(value)) return fail(fmt("duplicate field `{}`", duplicate_name(value)));
  Json out = Json::object();
  if (value.is_object()) {
    // Only the record's declared fields are read; members the record does not declare are dropped,
    // not rejected.
    for (const ArgSpec& field : record.fields) {
      const std::string name(field.name);
      auto member = value.find(name);
      if (member == value.end()) {
        // A missing member gets the default its presence rule names; only a required field fails.
        switch (field.presence) {
          case Presence::required:
            return fail(fmt("missing field `{}`", field.name));
          case Presence::optional:
          case Presence::optional_trailing:
            out[name] = nullptr;
            break;
          case Presence::defaults_to_list:
            out[name] = Json::array();
            break;
          case Presence::defaults_to_text:
            out[name] = "";
            break;
        }
        continue;
      }
      out[name] = TRY(decode_value(field, *member));
    }
    return out;
  }
  // A record may also come as an array, matched to its fields by position.
  if (value.is_array()) {
    const std::size_t count = record.fields.size();
    for (std::size_t i = 0; i < count; ++i) {
      const ArgSpec& field = record.fields[i];
      const std::string name(field.name);
      // Past the array's end only the defaulting rules and optional_trailing fill in. A
      // two-element array for a record whose third field is required or plain optional gives
      // invalid length 2.
      if (i >= value.size()) {
        if (field.presence == Presence::defaults_to_list) {
          out[name] = Json::array();
          continue;
        }
        if (field.presence == Presence::defaults_to_text) {
          out[name] = "";
          continue;
        }
        if (field.presence == Presence::optional_trailing) {
          out[name] = nullptr;
          continue;
        }
        return fail(fmt("invalid length {}, expected {} with {} elements", std::to_string(i),
                        expected, std::to_string(count)));
      }
      out[name] = TRY(decode_value(field, value[i]));
    }
    // Checked after every field is decoded, so an error inside a field is reported before a
    // too-long array.
    if (value.size() > count) {
      return fail(
          fmt("invalid length {}, expected fewer elements in array", std::to_string(value.size())));
    }
    return out;
  }
  return wrong_type(value, expected);
}

Result<Json> decode_value(const ArgSpec& spec, const Json& value) {
  // Null means absent only for the two optional rules; a null for a required or defaulting field
  // falls through to the type checks and fails.
  if (value.is_null() &&
      (spec.presence == Presence::optional || spec.presence == Presence::optional_trailing)) {
    return Json(nullptr);
  }
  switch (spec.kind) {
    case ArgKind::string:
      if (!value.is_string()) return wrong_type(value, "a string");
      return value;
    case ArgKind::u64:
      if (value.is_number_unsigned()) return value;
      // A non-negative signed integer is stored as unsigned; a negative or a float is rejected, so
      // -1 gives invalid type: integer `-1`, expected u64.
      if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return Json(static_cast<std::uint64_t>(value.get<std::int64_t>()));
      }
      return wrong_type(value, "u64");
    case ArgKind::boolean:
      if (!value.is_boolean()) return wrong_type(value, "a boolean");
      return value;
    case ArgKind::target:
      if (!value.is_string()) return wrong_type(value, "enum Target");
      // Only these two names pass; any other string is named in the error.
      if (value == "claude" || value == "codex") return value;
      return fail(
          fmt("unknown variant `{}`, expected `claude` or `codex`", value.get<std::string>()));
    case ArgKind::string_list: {
      if (!value.is_array()) return wrong_type(value, "a sequence");
      // Every item must be a string; the first item that is not is the one described in the error.
      for (const Json& item : value) {
        if (!item.is_string()) return wrong_type(item, "a string");
      }
      return value;
    }
    case ArgKind::record:
      return decode_record(*spec.record, value);
  }
  // Reached only for a kind the switch does not list.
  return wrong_type(value, "a value");
}

}  // namespace

std::optional<Json> parse_call_arguments(std::string_view text) {
  JsonReadOptions options;
  // Numbers as the library reads them: the texts of argument errors name them so.
  options.keep_number_text = false;
  // The reader calls this on a repeated name, with the object being built and its nesting depth.
  options.on_repeated_name = [](Json& object, const std::string& name, std::size_t depth) {
    // The argument object itself is a map of arguments, read by name: only the records inside
    // it refuse a name given twice.
    if (depth > 0) object = duplicate_mark(name);
  };
  return parse_json(text, options);
}

Result<Json> decode_arguments(const CommandSpec& spec, const Json* args, bool bytes_payload) {
  Json out = Json::object();
  for (const ArgSpec& arg : spec.args) {
    const std::string name(arg.name);
    auto reject = [&](const std::string& message) {
      return fail(fmt("invalid args `{}` for command `{}`: {}", arg.name, spec.name, message));
    };
    // A bytes payload carries no named values, so the first declared argument rejects it; a
    // command with no arguments still succeeds with an empty object.
    if (bytes_payload) {
      return reject(
          fmt("command {} expected a value for key {} but the IPC call used a bytes "
              "payload",
              spec.name, arg.name));
    }
    const Json* member = nullptr;
    // Arguments that are absent or not an object count as an empty map, so every argument falls to
    // its missing rule.
    if (args != nullptr && args->is_object()) {
      if (auto it = args->find(name); it != args->end()) member = &*it;
    }
    if (member == nullptr) {
      if (arg.presence == Presence::required) {
        return reject(fmt("command {} missing required key {}", spec.name, arg.name));
      }
      // Missing optional arguments become null and the defaulting ones their defaults, so the
      // result holds a key for each declared argument.
      out[name] = arg.presence == Presence::defaults_to_list   ? Json::array()
                  : arg.presence == Presence::defaults_to_text ? Json("")
                                                               : Json(nullptr);
      continue;
    }
    auto decoded = decode_value(arg, *member);
    // The decoder's message is wrapped with the argument and command names.
    if (!decoded) return reject(decoded.error());
    out[name] = std::move(*decoded);
  }
  return out;
}

}  // namespace kovra::shell
