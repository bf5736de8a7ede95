// The format-keeping TOML editor, for other programs' configuration (Codex's config.toml).
//
// A TomlDocument is the text of a TOML 1.0 file together with what it says. Reading never
// changes the text: `text()` of a document that was not edited is the input byte for byte
// (comments, blank lines, CRLF, quoting, number forms, a leading byte-order mark). An edit
// replaces only the bytes that hold what it changes and leaves every other byte alone.
//
// Reading:
//   auto doc = parse_toml_text(read_text_file(path).value(), path);  // Result<TomlDocument>
//   const TomlValue* p = doc->find({"model_provider"});               // typed reads: toml_value.h
//   for (const TomlEntry& e : doc->root().entries()) ...              // the root table's items
//
// Editing (each call edits the document in memory; the caller checks it and writes `text()`):
//   doc.set({"model"}, TomlValue::string("gpt-5"));      // a value in its place, or a new key
//   doc.set({"desktop", "localeOverride"}, TomlValue::string("zh-CN"));
//   doc.remove({"windows", "sandbox"});                   // nothing there: success, no change
//   doc.set({"model_providers", "kovra"}, table);         // replaces the entry wholesale
//   TRY(doc.check());                                     // before the text is written
//
// Where a new key goes:
//   - a root key: after the last root key-value line, before the first [header] (and before the
//     comment lines directly above that header); in an empty file, the first line;
//   - a key of a table with a header: after that table's last key-value line;
//   - a key of a table made by dotted keys (a.b = 1): another dotted line after the table's last
//     dotted line, with the same indentation and key prefix;
//   - a key of an inline table: a new entry at the end of its braces;
//   - a key of a table only named by deeper headers ([a.b] names a): a new [a] section before
//     the first of them;
//   - a new table (also for a key whose tables do not exist yet): a new [a.b] section after the
//     last section of its parent's family ([a], [a.x], ...), or at the end of the file when the
//     parent is the root; tables on the way that do not exist yet get no header of their own.
//   New lines use the file's own line ending (CRLF when its first line ends so) and the
//   indentation of their neighbours. New strings are escaped basic strings ("..."); values read
//   from a document keep the text they were written with (see TomlValue::raw).
//
// Setting a table value replaces the old item whatever form it had, keeping that form: a
// [section] (with its sub-sections) becomes one new section where the first one stood; an inline
// table becomes a new inline table; dotted keys become new dotted lines where the first one
// stood. Comments inside the replaced item go with it; comment lines above it stay.
//
// Removing deletes the key's line (or its entry in an inline table); removing a table deletes
// its headers with their key-value lines (comment lines after the last key stay) and its dotted
// lines. A removed section takes one blank line before it along when a blank line or the end of
// the file follows it, so that adding and then removing a table gives the text back. A table
// with a [header] of its own stays when its last key goes (remove it too if it should go); a
// table that only existed through the removed key (made by its dotted key, or only named by its
// header path) goes with it, as it has no text left.
//
// Checks. Every text an edit writes must read back as what it means: a value or key-value line
// the edit writes is read back on its own when the edit is made (with this reader and toml++),
// and any other edit reads the whole new text back at once with this reader, which must find
// exactly the old tree with the one change. Otherwise the edit fails with a message and the
// document is left as it was. Before the text is written, `check()` reads the whole text back
// once more, with this reader and with toml++ (a big text piece by piece), which must both find
// exactly `root()`; callers write nothing when it fails. Edits of single key-value lines do not
// read the whole text again, so a fix that edits many keys costs about what one edit costs.
//
// Failures: a key on the path that holds something other than a table (a value, an array of
// tables) fails with "配置里的 {} 不是表，未修改" naming that key; a failed check with
// "修改 {} 后的 TOML 无法按预期读回，为避免损坏你的配置已停止。" naming the key path (for
// `check()`, the first key edited since the last check).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/result.h"
#include "config/toml_value.h"

namespace kovra::config {

// Where and why a text is not TOML 1.0.
struct TomlParseError {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, counted in characters
  std::string reason;      // a short English description

  // "TOML parse error at line L, column C": what the local checks show.
  std::string position_text() const;
  // position_text(), a line break, and the reason.
  std::string message() const;
};

struct TomlDocumentState;

class TomlDocument {
 public:
  // The empty document.
  TomlDocument();

  // Reads a whole TOML 1.0 text (a leading byte-order mark is kept); the first fault found is
  // reported.
  static tl::expected<TomlDocument, TomlParseError> parse(std::string text);

  // The document printed back: the text as read, with the edits made since.
  const std::string& text() const;

  // Reads the text back with this reader and with toml++ (see the top of this file); success
  // when both read it as `root()`, or when nothing was edited since the last check. Run it
  // before writing the text.
  Result<void> check();

  // The root table and lookups into it. References and pointers (and the raw texts of values)
  // stay valid until the next edit or check of this document (copies of a document are
  // independent: editing one leaves the others).
  const TomlValue& root() const;
  const TomlValue* find(const TomlKeyPath& path) const;

  // Sets the value at `path` (see the top of this file). A table value replaces the old item
  // wholesale; missing tables on the way are made.
  Result<void> set(const TomlKeyPath& path, const TomlValue& value);

  // Removes whatever is at `path`: a value, an inline table, a table with its sub-tables, an
  // array of tables. A missing key (or a path through a value) is already so: success.
  Result<void> remove(const TomlKeyPath& path);

  // Makes sure a table exists at `path`: an existing table stays as it is; a missing one is
  // made as an empty table (an empty [a.b] section, an empty inline entry or `a.b = {}`).
  Result<void> create_table(const TomlKeyPath& path);

 private:
  friend Result<TomlDocument> parse_toml_text(const std::optional<std::string>& text,
                                              const std::filesystem::path& path);
  explicit TomlDocument(std::shared_ptr<TomlDocumentState> state);
  // The state, no longer shared with a copy.
  TomlDocumentState& own();
  std::shared_ptr<TomlDocumentState> state_;
};

// Codex's TOML reader for the fixes and the import (ready to be edited): removes every U+FEFF at
// the start of the text, reads none as the empty text, and parses. A text that is not TOML fails
// with "{} 格式有误，为避免覆盖你的配置已停止。" naming `path`.
Result<TomlDocument> parse_toml_text(const std::optional<std::string>& text,
                                     const std::filesystem::path& path);

// The same reading for the local checks, which show their own row: the parse error itself.
tl::expected<TomlDocument, TomlParseError> parse_toml_config(std::optional<std::string> text);

// Several parts of one check run each read config.toml. While a TomlReadingShare lives (on any
// thread), parse_toml_config of a text equal to the last one it read gives that reading again
// instead of reading the text anew; the reading goes when the last share does.
class TomlReadingShare {
 public:
  TomlReadingShare();
  ~TomlReadingShare();
  TomlReadingShare(const TomlReadingShare&) = delete;
  TomlReadingShare& operator=(const TomlReadingShare&) = delete;
};

// One TOML value filling the whole text (as stored for undo, for example '"zh-CN"' or 'x'),
// with that text as its raw text; none when the text is not exactly one value.
std::optional<TomlValue> parse_toml_value(std::string_view text);

}  // namespace kovra::config
