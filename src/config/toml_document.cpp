/*
 * TomlDocument is a copy-on-write handle over a shared TomlDocumentState, which holds the source
 * text, the parsed root, an optional position index and pending splices. Reads go straight to the
 * state, but every edit first calls own(), which clones a shared state, so copies never see each
 * other's edits. The current text is built from the source and the pending splices on first
 * request, then cached. parse_toml_config also keeps the last parsed document while any
 * TomlReadingShare is alive.
 */
#include "config/toml_document.h"

#include "base/text.h"
#include "config/files.h"
#include "config/toml_syntax.h"

namespace kovra::config {

namespace {

// Reads a text; with `with_index`, also where everything stands, which every edit needs.
tl::expected<std::shared_ptr<TomlDocumentState>, TomlParseError> read_state(std::string text,
                                                                            bool with_index) {
  auto source = std::make_shared<const std::string>(std::move(text));
  TomlParsed parsed;
  TomlReadFailure failure;
  if (!read_toml(*source, parsed, failure, with_index)) {
    TomlParseError error;
    // read_toml reports a byte offset, which is turned into line and column here.
    const TextPosition at = text_position(*source, failure.offset);
    error.line = at.line;
    error.column = at.column;
    error.reason = std::move(failure.reason);
    return tl::unexpected(std::move(error));
  }
  auto state = std::make_shared<TomlDocumentState>();
  state->adopt(std::move(source), std::move(parsed), with_index);
  return state;
}

std::string strip_leading_bom(std::string text) {
  std::size_t at = 0;
  while (text.compare(at, 3, "\xEF\xBB\xBF") == 0) at += 3;
  text.erase(0, at);
  return text;
}

}  // namespace

std::shared_ptr<const std::string> TomlDocumentState::current_source() const {
  // With no pending splices the text as read is still current, so no lock or copy is needed.
  if (pending.empty()) return text;
  std::lock_guard lock(current_mutex);
  // Built once and kept until adopt resets it; the mutex lets concurrent readers of a const state
  // share one build.
  if (!current) current = std::make_shared<const std::string>(apply_toml_splices(*text, pending));
  return current;
}

void TomlDocumentState::adopt(std::shared_ptr<const std::string> source, TomlParsed&& parsed,
                              bool with_index) {
  root = std::move(parsed.root);
  marks.header_lines = std::move(parsed.index.header_lines);
  resumes = std::move(parsed.index.resumes);
  newline = parsed.index.newline;
  body_begin = parsed.index.body_begin;
  // Without with_index the index is dropped, while header lines, resumes, newline and body start
  // are kept in either case.
  if (with_index) {
    index = std::make_unique<TomlIndex>(std::move(parsed.index));
  } else {
    index.reset();
  }
  text = std::move(source);
  // A new text makes earlier splices meaningless, so pending, taken and the cached current text
  // are all cleared.
  pending.clear();
  taken.clear();
  std::lock_guard lock(current_mutex);
  current.reset();
}

std::shared_ptr<TomlDocumentState> TomlDocumentState::clone() const {
  auto copy = std::make_shared<TomlDocumentState>();
  copy->text = text;
  copy->root = TomlAccess::share(root);
  if (index) copy->index = std::make_unique<TomlIndex>(*index);
  copy->marks = marks;
  copy->resumes = resumes;
  copy->newline = newline;
  copy->body_begin = body_begin;
  copy->pending = pending;
  copy->taken = taken;
  copy->unchecked = unchecked;
  copy->broken = broken;
  std::lock_guard lock(current_mutex);
  copy->current = current;
  return copy;
}

std::string TomlParseError::position_text() const {
  return fmt("TOML parse error at line {}, column {}", std::to_string(line),
             std::to_string(column));
}

std::string TomlParseError::message() const { return position_text() + "\n" + reason; }

TomlDocument::TomlDocument() : state_(read_state(std::string(), false).value()) {}

TomlDocument::TomlDocument(std::shared_ptr<TomlDocumentState> state) : state_(std::move(state)) {}

tl::expected<TomlDocument, TomlParseError> TomlDocument::parse(std::string text) {
  auto state = read_state(std::move(text), false);
  if (!state) return tl::unexpected(std::move(state).error());
  return TomlDocument(std::move(*state));
}

TomlDocumentState& TomlDocument::own() {
  // Edits go to a private clone whenever this handle is not the only owner, for example a document
  // handed out by parse_toml_config while its cache also holds it.
  if (state_.use_count() > 1) state_ = state_->clone();
  return *state_;
}

const std::string& TomlDocument::text() const {
  if (state_->pending.empty()) return *state_->text;
  return *state_->current_source();
}

const TomlValue& TomlDocument::root() const { return state_->root; }

const TomlValue* TomlDocument::find(const TomlKeyPath& path) const {
  return state_->root.find(path);
}

Result<void> TomlDocument::set(const TomlKeyPath& path, const TomlValue& value) {
  return toml_edit_set(own(), path, value);
}

Result<void> TomlDocument::remove(const TomlKeyPath& path) { return toml_edit_remove(own(), path); }

Result<void> TomlDocument::create_table(const TomlKeyPath& path) {
  return toml_edit_create_table(own(), path);
}

Result<void> TomlDocument::check() { return toml_check(own()); }

namespace {

struct SharedReading {
  std::mutex mutex;
  int shares = 0;
  std::optional<TomlDocument> last;
};

SharedReading& shared_reading() {
  static SharedReading reading;
  return reading;
}

}  // namespace

TomlReadingShare::TomlReadingShare() {
  auto& shared = shared_reading();
  std::lock_guard lock(shared.mutex);
  ++shared.shares;
}

TomlReadingShare::~TomlReadingShare() {
  auto& shared = shared_reading();
  std::lock_guard lock(shared.mutex);
  // When the last share ends, the cached document is released.
  if (--shared.shares == 0) shared.last.reset();
}

tl::expected<TomlDocument, TomlParseError> parse_toml_config(std::optional<std::string> text) {
  std::string body = strip_leading_bom(text ? std::move(*text) : std::string());
  auto& shared = shared_reading();
  {
    std::lock_guard lock(shared.mutex);
    // The cached document is reused only while a share is alive and the text after BOM removal is
    // byte for byte the same. The returned copy shares its state, so an edit by the caller clones
    // it rather than changing the cache.
    if (shared.shares > 0 && shared.last && shared.last->text() == body) return *shared.last;
  }
  auto doc = TomlDocument::parse(std::move(body));
  if (doc) {
    std::lock_guard lock(shared.mutex);
    // Parse errors are never cached, and nothing is cached while no share is alive.
    if (shared.shares > 0) shared.last = *doc;
  }
  return doc;
}

Result<TomlDocument> parse_toml_text(const std::optional<std::string>& text,
                                     const std::filesystem::path& path) {
  // Read for editing: where everything stands is read at once rather than by the first edit.
  auto state = read_state(strip_leading_bom(text.value_or(std::string())), true);
  // The parse error's position is not passed on; the message names only the file.
  if (!state) return fail(fmt("{} 格式有误，为避免覆盖你的配置已停止。", display_path(path)));
  return TomlDocument(std::move(*state));
}

std::optional<TomlValue> parse_toml_value(std::string_view text) {
  TomlValue value;
  TomlReadFailure failure;
  std::vector<std::size_t> resumes;
  if (!read_toml_value(text, value, failure, resumes)) return std::nullopt;
  for (auto& at : resumes) at += 4;  // after "v = "
  // The same check as for documents: toml++ must read the value alike.
  TomlValue expected = TomlValue::table();
  expected.set("v", value);
  if (!check_with_tomlplusplus("v = " + std::string(text), resumes, &expected).same) {
    return std::nullopt;
  }
  // The raw texts are copies of their own: `text` may go before the value.
  TomlAccess::detach(value);
  return value;
}

}  // namespace kovra::config
