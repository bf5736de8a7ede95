// The second opinion on every TOML text the editor reads or writes: toml++ (header-only, without
// exceptions) reads the same text, and its tree is turned into TomlValue so that the two
// readings can be compared. Only this file includes toml++.
#include <toml++/toml.h>

#include <cstdio>

#include "base/text.h"
#include "config/toml_syntax.h"

namespace kovra::config {

namespace {

TomlDate date_of(const toml::date& d) {
  return TomlDate{static_cast<int>(d.year), static_cast<int>(d.month), static_cast<int>(d.day)};
}

TomlTime time_of(const toml::time& t) {
  return TomlTime{static_cast<int>(t.hour), static_cast<int>(t.minute), static_cast<int>(t.second),
                  t.nanosecond};
}

// Declared ahead because convert and convert_table call each other.
TomlValue convert(const toml::node& node);

TomlValue convert_table(const toml::table& table) {
  TomlValue out = TomlValue::table();
  for (const auto& [key, child] : table) out.set(std::string(key.str()), convert(child));
  return out;
}

// toml++ bounds nesting itself (TOML_MAX_NESTED_VALUES), so this recursion is shallow.
TomlValue convert(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return convert_table(*node.as_table());
    case toml::node_type::array: {
      TomlValue out = TomlValue::array();
      for (const auto& item : *node.as_array()) out.push_back(convert(item));
      return out;
    }
    case toml::node_type::string:
      return TomlValue::string(node.as_string()->get());
    case toml::node_type::integer:
      return TomlValue::integer(node.as_integer()->get());
    case toml::node_type::floating_point:
      return TomlValue::floating(node.as_floating_point()->get());
    case toml::node_type::boolean:
      return TomlValue::boolean(node.as_boolean()->get());
    case toml::node_type::date: {
      TomlDateTime dt;
      dt.date = date_of(node.as_date()->get());
      return TomlValue::date_time(TomlType::local_date, dt);
    }
    case toml::node_type::time: {
      TomlDateTime dt;
      dt.time = time_of(node.as_time()->get());
      return TomlValue::date_time(TomlType::local_time, dt);
    }
    case toml::node_type::date_time: {
      const toml::date_time& v = node.as_date_time()->get();
      TomlDateTime dt;
      dt.date = date_of(v.date);
      dt.time = time_of(v.time);
      // With an offset the value becomes an offset date-time carrying the offset in minutes;
      // otherwise it is a local date-time.
      if (v.offset) {
        dt.offset_minutes = v.offset->minutes;
        return TomlValue::date_time(TomlType::offset_date_time, dt);
      }
      return TomlValue::date_time(TomlType::local_date_time, dt);
    }
    // A none node yields an empty table, as does any type the switch leaves unnamed.
    case toml::node_type::none:
      break;
  }
  return TomlValue::table();
}

// The text with the characters at `resumes` written as \u or \U escapes.
std::string escape_resumes(std::string_view text, const std::vector<std::size_t>& resumes) {
  std::string out;
  out.reserve(text.size() + resumes.size() * 8);
  // `at` marks the end of what has been copied so far. The positions in `resumes` must be
  // ascending, none before `at`, and each at the lead byte of a multi-byte character.
  std::size_t at = 0;
  for (std::size_t pos : resumes) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The length comes from the lead byte alone: 0xF0 and up means four bytes, 0xE0 and up three,
    // anything else two.
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const char32_t cp = utf8_decode(text.substr(pos, len)).front();
    char buf[16];
    std::snprintf(buf, sizeof buf, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(cp));
    out.append(text, at, pos - at);
    out += buf;
    at = pos + len;
  }
  out.append(text, at, std::string::npos);
  return out;
}

// Whether toml++'s node holds exactly `value`, walking both trees together (no copy is made;
// scalars are compared through their TomlValue form, which is cheap to make).
bool same(const toml::node& node, const TomlValue& value) {
  if (const toml::table* table = node.as_table()) {
    // Equal sizes, plus every toml++ key being found in `value`, means the two key sets match
    // exactly.
    if (!value.is_table() || value.entries().size() != table->size()) return false;
    for (const auto& [key, child] : *table) {
      const TomlValue* mine = value.get(key.str());
      if (!mine || !same(child, *mine)) return false;
    }
    return true;
  }
  if (const toml::array* array = node.as_array()) {
    if (!value.is_array() || value.items().size() != array->size()) return false;
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (!same(*array->get(i), value.items()[i])) return false;
    }
    return true;
  }
  // Scalars and date-times are compared as converted values, through TomlValue's equality.
  return convert(node) == value;
}

}  // namespace

TomlCheck check_with_tomlplusplus(std::string_view text, const std::vector<std::size_t>& resumes,
                                  const TomlValue* expected) {
  TomlCheck check;
  std::string escaped;
  // The escaped copy is made only when there is something to escape; otherwise toml++ reads the
  // text itself.
  if (!resumes.empty()) escaped = escape_resumes(text, resumes);
  toml::parse_result result = toml::parse(resumes.empty() ? text : std::string_view(escaped));
  if (!result) {
    const auto& error = result.error();
    check.line = error.source().begin.line;
    check.column = error.source().begin.column;
    // The position and reason are toml++'s, counted in the text it actually read, which is the
    // escaped copy when `resumes` was not empty.
    check.reason = std::string(error.description());
    return check;
  }
  check.ok = true;
  // Without an expected tree, same is false even though the text parsed.
  check.same = expected && same(result.table(), *expected);
  return check;
}

std::optional<TomlValue> tomlplusplus_tree(std::string_view text,
                                           const std::vector<std::size_t>& resumes) {
  // The tree is built from the escaped text, so toml++ decodes each escape back into the character
  // it replaced.
  const std::string escaped = escape_resumes(text, resumes);
  toml::parse_result result = toml::parse(std::string_view(escaped));
  if (!result) return std::nullopt;
  // A parse error gives none; no position or reason is kept.
  return convert_table(result.table());
}

}  // namespace kovra::config
