#include "config/toml_document.h"

#include "base/text.h"
#include "config/files.h"
#include "config/toml_syntax.h"

namespace kovra::config {

namespace {

tl::expected<TomlStatePtr, TomlParseError> read_state(std::string text) {
  auto source = std::make_shared<const std::string>(std::move(text));
  TomlParsed parsed;
  TomlReadFailure failure;
  if (!read_toml(source, parsed, failure)) {
    TomlParseError error;
    const TextPosition at = text_position(*source, failure.offset);
    error.line = at.line;
    error.column = at.column;
    error.reason = std::move(failure.reason);
    return tl::unexpected(std::move(error));
  }
  // toml++ reads only texts this reader accepted (its debug build asserts on some malformed
  // headers), and must accept them too: every edit is checked against it later.
  TomlCheck check = check_with_tomlplusplus(*source, parsed.index.resumes);
  if (!check.ok) {
    return tl::unexpected(TomlParseError{check.line, check.column, std::move(check.reason)});
  }
  return std::make_shared<const TomlDocumentState>(
      TomlDocumentState{std::move(source), std::move(parsed.root), std::move(parsed.index)});
}

std::string strip_leading_bom(std::string text) {
  std::size_t at = 0;
  while (text.compare(at, 3, "\xEF\xBB\xBF") == 0) at += 3;
  text.erase(0, at);
  return text;
}

}  // namespace

std::string TomlParseError::position_text() const {
  return fmt("TOML parse error at line {}, column {}", std::to_string(line),
             std::to_string(column));
}

std::string TomlParseError::message() const { return position_text() + "\n" + reason; }

TomlDocument::TomlDocument() : state_(read_state(std::string()).value()) {}

TomlDocument::TomlDocument(std::shared_ptr<const TomlDocumentState> state)
    : state_(std::move(state)) {}

tl::expected<TomlDocument, TomlParseError> TomlDocument::parse(std::string text) {
  auto state = read_state(std::move(text));
  if (!state) return tl::unexpected(std::move(state).error());
  return TomlDocument(std::move(*state));
}

const std::string& TomlDocument::text() const { return *state_->text; }

const TomlValue& TomlDocument::root() const { return state_->root; }

const TomlValue* TomlDocument::find(const TomlKeyPath& path) const {
  return state_->root.find(path);
}

Result<void> TomlDocument::set(const TomlKeyPath& path, const TomlValue& value) {
  TomlStatePtr next = TRY(toml_edit_set(*state_, path, value));
  if (next) state_ = std::move(next);
  return {};
}

Result<void> TomlDocument::remove(const TomlKeyPath& path) {
  TomlStatePtr next = TRY(toml_edit_remove(*state_, path));
  if (next) state_ = std::move(next);
  return {};
}

Result<void> TomlDocument::create_table(const TomlKeyPath& path) {
  TomlStatePtr next = TRY(toml_edit_create_table(*state_, path));
  if (next) state_ = std::move(next);
  return {};
}

tl::expected<TomlDocument, TomlParseError> parse_toml_config(std::optional<std::string> text) {
  return TomlDocument::parse(strip_leading_bom(text ? std::move(*text) : std::string()));
}

Result<TomlDocument> parse_toml_text(const std::optional<std::string>& text,
                                     const std::filesystem::path& path) {
  auto doc = parse_toml_config(text);
  if (!doc) return fail(fmt("{} 格式有误，为避免覆盖你的配置已停止。", display_path(path)));
  return std::move(*doc);
}

std::optional<TomlValue> parse_toml_value(std::string_view text) {
  auto source = std::make_shared<const std::string>(text);
  TomlValue value;
  TomlReadFailure failure;
  std::vector<std::size_t> resumes;
  if (!read_toml_value(source, value, failure, resumes)) return std::nullopt;
  for (auto& at : resumes) at += 4;  // after "v = "
  // The same check as for documents: toml++ must read the value alike.
  TomlValue expected = TomlValue::table();
  expected.set("v", value);
  if (!check_with_tomlplusplus("v = " + *source, resumes, &expected).same) return std::nullopt;
  return value;
}

}  // namespace kovra::config
