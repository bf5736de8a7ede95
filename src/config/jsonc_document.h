// The JSON-with-comments editor, for VS Code's user settings.json.
//
// A JsoncDocument is the text of a JSON file that may hold // line comments, /* block */
// comments and trailing commas (in objects and arrays), whose top-level value is an object. It
// lists the root object's properties with their names decoded (escapes resolved) and where their
// values stand in the text, and it edits by replacing bytes: replacing one property's value
// changes only that value's bytes; appending a property adds it as the object's last property in
// the file's own layout. Every other byte (comments, blank lines, indentation, CRLF) stays.
//
//   auto doc = JsoncDocument::parse(text);                 // tl::expected<…, JsoncError>
//   auto hits = doc->find("claudeCode.disableLoginPrompt");  // indexes into properties()
//   doc->replace_value(hits[0], "true");                   // or:
//   doc->append_property("claudeCode.disableLoginPrompt", "true");
//   write_file_atomic(path, doc->text());
//
// Appending follows the object's layout: in a multi-line object the property goes on its own
// line after the last property (after that line's comments), with the last property's
// indentation, a comma added after the old last value (or, when the file ends its last property
// with a trailing comma, the new property gets one too); in a one-line object it goes after the
// last property, separated as the others are; an empty object gets the property on its own
// line, indented by four spaces. New line breaks use the file's own line ending.
//
// The reader is iterative (no recursion), so any depth of nesting reads in linear time. Strict
// JSON otherwise: double-quoted strings with JSON escapes (no lone surrogates), JSON numbers,
// true/false/null, valid UTF-8.
//
// For VS Code's settings file with its refusals and texts, use edit_vscode_settings below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/result.h"

namespace kovra::config {

enum class JsoncFault : std::uint8_t {
  syntax,         // not JSON with comments
  no_value,       // nothing but white space and comments
  trailing_text,  // more text after the value
  not_object,     // the top-level value is not an object
};

struct JsoncError {
  JsoncFault fault = JsoncFault::syntax;
  std::size_t offset = 0;  // byte offset of the fault
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in characters
  std::string reason;      // a short English description
};

// One property of the root object.
struct JsoncProperty {
  std::string name;            // decoded
  std::size_t name_begin = 0;  // the quoted name's bytes
  std::size_t name_end = 0;
  std::size_t value_begin = 0;  // the value's bytes (an object or array whole)
  std::size_t value_end = 0;
};

class JsoncDocument {
 public:
  // Reads a text whose top-level value is an object; any other text is refused with the fault.
  static tl::expected<JsoncDocument, JsoncError> parse(std::string text);

  const std::string& text() const { return text_; }
  const std::vector<JsoncProperty>& properties() const { return properties_; }
  // Indexes of the root properties whose decoded name is exactly `name`, in order.
  std::vector<std::size_t> find(std::string_view name) const;

  // Replaces the value of root property `index` by `value_json` (one JSON value).
  Result<void> replace_value(std::size_t index, std::string_view value_json);
  // Appends `"name": value_json` as the last property of the root object.
  Result<void> append_property(std::string_view name, std::string_view value_json);

 private:
  JsoncDocument() = default;
  Result<void> adopt(std::string text, std::size_t changed, std::string_view name,
                     std::string_view value_json);

  std::string text_;
  std::vector<JsoncProperty> properties_;
  std::size_t open_ = 0;   // the root object's '{'
  std::size_t close_ = 0;  // and its '}'
};

// Checks a whole text as one JSON-with-comments value of any type.
tl::expected<void, JsoncError> check_jsonc(std::string_view text);

// Sets a root property of VS Code's settings.json text to `value_json`: every leading U+FEFF is
// dropped, a blank text counts as "{}", the one property of that name gets the value, or a new
// one is appended. Refusals (the file is then left as it is):
//   not an object, comment-only, broken: "VS Code 设置文件格式有误，VS Code 未修改。"
//   the name twice in the root object:   "VS Code 设置里有重复的 {}，VS Code 未修改。"
//   an edit that does not read back:     "无法解析 VS Code 设置，VS Code 未修改。"
// Answers the new text.
Result<std::string> edit_vscode_settings(std::string_view text, std::string_view name,
                                         std::string_view value_json);

}  // namespace kovra::config
