// The JSON-with-comments editor on any text: what it reads agrees with a strict JSON reader on
// plain JSON; replacing a value changes only that value's bytes; appending a property only
// inserts text; VS Code's settings edit gives a text with the one property set and every other
// property as it was, or refuses. Never a crash or a hang.
//
// Input: four control bytes (the edit, the property, the value, the name), then the text.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "config/jsonc_document.h"
#include "fuzz_check.h"

namespace kovra::config {
namespace {

using fuzz::pick;

const char* const kValues[] = {
    "true",
    "null",
    "\"zh-CN\"",
    "{\"a\": [1, 2, {}]}",
    "-0.5e+10",
    "\"\\ud83d\\ude00 中文\"",
    " true",
    "tru",
    "1 // comment",
    "[1,]",
    "/* c */ 1",
    "{\"a\": 1,}",
    "\"\\ud800\"",
    "",
    "\"line\nbreak\"",
    "1 2",
};

const char* const kNames[] = {
    "claudeCode.disableLoginPrompt", "", "\"", "a\nb", "中文", "\xff", "editor.fontSize", "a\\b",
};

std::string_view value_text(const JsoncDocument& doc, std::size_t index) {
  const JsoncProperty& p = doc.properties()[index];
  return std::string_view(doc.text()).substr(p.value_begin, p.value_end - p.value_begin);
}

// Whether `inner` can be made from `outer` by deleting bytes: an edit that only inserted.
bool only_inserted(std::string_view inner, std::string_view outer) {
  std::size_t at = 0;
  for (char c : outer) {
    if (at < inner.size() && inner[at] == c) ++at;
  }
  return at == inner.size();
}

// Every property but `changed` has the name and value bytes it had.
void check_others_kept(const JsoncDocument& before, const JsoncDocument& after,
                       std::size_t changed) {
  for (std::size_t i = 0; i < before.properties().size(); ++i) {
    if (i == changed) continue;
    FUZZ_CHECK(after.properties()[i].name == before.properties()[i].name);
    FUZZ_CHECK(value_text(after, i) == value_text(before, i));
  }
}

void check_reading(const std::string& text, const JsoncDocument& doc) {
  for (const JsoncProperty& p : doc.properties()) {
    FUZZ_CHECK(p.name_begin < p.name_end && p.name_end <= p.value_begin);
    FUZZ_CHECK(p.value_begin < p.value_end && p.value_end <= text.size());
    // The name decodes as a JSON string decodes.
    auto name = parse_json(std::string_view(text).substr(p.name_begin, p.name_end - p.name_begin));
    FUZZ_CHECK(name && name->is_string() && name->get<std::string>() == p.name);
    FUZZ_CHECK(
        check_jsonc(std::string_view(text).substr(p.value_begin, p.value_end - p.value_begin)));
  }
}

}  // namespace
}  // namespace kovra::config

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra::config;
  const kovra::fuzz::Input input(data, size);
  if (!input.complete()) return 0;
  const std::string text(input.text());

  auto parsed = JsoncDocument::parse(text);
  // Plain JSON with an object on top is JSON with comments too (the strict reader also skips a
  // byte-order mark, which callers of the editor remove first).
  auto strict = text.starts_with("\xEF\xBB\xBF") ? std::nullopt : kovra::parse_json(text);
  if (strict && strict->is_object()) {
    FUZZ_CHECK(parsed.has_value());
    FUZZ_CHECK(parsed->properties().size() >= strict->size());  // a repeated name counts once
  }
  FUZZ_CHECK(parsed.has_value() <= check_jsonc(text).has_value());

  const std::string_view name = kovra::fuzz::pick(kNames, input.control(3));
  std::string value = kovra::fuzz::pick(kValues, input.control(2));

  if (input.control(0) % 3 == 2) {
    // VS Code's settings file: the edit every caller makes.
    auto edited = edit_vscode_settings(text, name, value);
    if (!edited) return 0;
    auto after = JsoncDocument::parse(*edited);
    FUZZ_CHECK(after.has_value());
    const auto hits = after->find(name);
    FUZZ_CHECK(hits.size() == 1);
    FUZZ_CHECK(value_text(*after, hits[0]) == value);
    if (parsed) {
      check_others_kept(*parsed, *after, hits[0]);
      if (parsed->find(name).empty()) FUZZ_CHECK(only_inserted(text, *edited));
    }
    return 0;
  }
  if (!parsed) return 0;
  JsoncDocument doc = std::move(*parsed);
  check_reading(text, doc);
  const JsoncDocument before = doc;
  const std::size_t count = doc.properties().size();
  // A value of the document itself is a candidate too.
  if (count > 0 && input.control(2) >= 0x80) value = value_text(doc, input.control(1) % count);

  if (input.control(0) % 3 == 0 && count > 0) {
    const std::size_t index = input.control(1) % count;
    const JsoncProperty old = doc.properties()[index];
    if (!doc.replace_value(index, value)) {
      FUZZ_CHECK(doc.text() == text);
      return 0;
    }
    FUZZ_CHECK(doc.text() == text.substr(0, old.value_begin) + value + text.substr(old.value_end));
    FUZZ_CHECK(doc.properties().size() == count);
    check_others_kept(before, doc, index);
    return 0;
  }
  if (!doc.append_property(name, value)) {
    FUZZ_CHECK(doc.text() == text);
    return 0;
  }
  FUZZ_CHECK(doc.properties().size() == count + 1);
  FUZZ_CHECK(doc.properties().back().name == name);
  FUZZ_CHECK(value_text(doc, count) == value);
  check_others_kept(before, doc, count);
  FUZZ_CHECK(only_inserted(text, doc.text()));
  return 0;
}
