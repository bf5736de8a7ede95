// Inside the TOML editor: where every statement, key and value of a document stands in its
// text. The reader (toml_reader.cpp) builds this index together with the value tree when a
// document is first edited; the editor (toml_edit.cpp) turns an edit into replacements of byte
// ranges of the text. Not for use outside the editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/toml_value.h"

namespace kovra::config {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Deepest nesting of tables and arrays the reader accepts (toml++ refuses deeper values too);
// it keeps every walk over a tree well inside the stack.
inline constexpr std::size_t kTomlMaxDepth = 256;

// The index counts in 32 bits (a text the reader accepts is shorter than 4 GiB): a document of
// many megabytes has millions of statements and values.
inline constexpr std::uint32_t kTomlNone = UINT32_MAX;

// One simple key of a dotted key: the bytes it occupies (quotes included). Its name is read
// from them when needed (toml_key_name).
struct TomlKeyPart {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// A dotted key: `count` parts from `first` in TomlIndex::parts.
struct TomlKeySpan {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// A line-level statement: a key-value pair or a table header.
struct TomlStatement {
  enum class Kind : std::uint8_t { key_value, table, array_table };
  Kind kind = Kind::key_value;
  std::uint32_t begin = 0;  // start of the line it begins on
  std::uint32_t end = 0;    // after the line ending that closes it (or the end of the text)
  std::uint32_t key_begin = 0;
  std::uint32_t key_end = 0;
  std::uint32_t value_begin = 0;  // key-value pairs only
  std::uint32_t value_end = 0;
  std::uint32_t section = 0;  // the section it belongs to (a header: the one it opens)
  TomlKeySpan key;            // for a header: the header's path
};

// The root table or one header with the key-value statements after it, which are the
// statements [first_pair, first_pair + pair_count).
struct TomlSection {
  std::uint32_t header = kTomlNone;  // its header statement; none for the root
  std::uint32_t first_pair = 0;
  std::uint32_t pair_count = 0;
};

struct TomlInlineEntry {
  TomlKeySpan key;
  std::uint32_t begin = 0;  // start of the key
  std::uint32_t value_begin = 0;
  std::uint32_t value_end = 0;
};

struct TomlInlineTable {
  std::uint32_t open = 0;   // the '{'
  std::uint32_t close = 0;  // the '}'
  std::vector<TomlInlineEntry> entries;
};

// Where a node of the tree stands in the text.
struct TomlOrigin {
  std::uint32_t statement = kTomlNone;     // the key-value statement whose value it is
  std::uint32_t container = kTomlNone;     // the inline table it is written in (entry or dotted)
  std::uint32_t entry = kTomlNone;         // its entry in that inline table (values only)
  std::uint32_t inline_table = kTomlNone;  // an inline table value: its own record
  std::uint32_t section = kTomlNone;       // root/header/element: its section; dotted: where made
};

// What the reader records of a text. The first five lists only when it is asked for the index
// (an edit needs them; reading values does not).
struct TomlIndex {
  std::vector<TomlStatement> statements;
  std::vector<TomlSection> sections;  // sections[0] is the root
  std::vector<TomlInlineTable> inline_tables;
  std::vector<TomlOrigin> origins;
  std::vector<TomlKeyPart> parts;
  std::string newline = "\n";  // the document's first line ending
  std::size_t body_begin = 0;  // after a leading byte-order mark
  // Non-ASCII characters that continue a multi-line basic string after a line-ending
  // backslash (see check_with_tomlplusplus).
  std::vector<std::size_t> resumes;
  // Where each table header's line begins: the places where the text can be cut into pieces
  // that are TOML documents of their own.
  std::vector<std::size_t> header_lines;

  std::span<const TomlKeyPart> key(TomlKeySpan span) const {
    return {parts.data() + span.first, span.count};
  }
};

// The name a simple key's text (bare, "basic" or 'literal', as the reader accepted it) stands
// for.
std::string toml_key_name(std::string_view text);

// An origin that stands for "made by an edit not yet read back": such a value stands nowhere in
// the text the index was made from.
inline constexpr std::uint32_t kTomlPendingOrigin = UINT32_MAX - 1;

// Private access to TomlValue for the reader and the editor.
struct TomlAccess {
  static void set_form(TomlValue& v, TomlForm form) { v.form_ = form; }
  // The value's raw text lies in its document's text, which must outlive it.
  static void set_raw(TomlValue& v, std::string_view text) {
    v.drop_raw();
    v.raw_ = text.data();
    v.raw_size_ = static_cast<std::uint32_t>(text.size());
  }
  static std::uint32_t origin(const TomlValue& v) { return v.origin_; }
  static void set_origin(TomlValue& v, std::size_t origin) {
    v.origin_ = static_cast<std::uint32_t>(origin);
  }
  // Mutable children, for building and changing trees only.
  static std::vector<TomlValue>& items(TomlValue& v) { return v.items_; }
  static std::vector<TomlEntry>& entries(TomlValue& v) { return v.table_.entries; }
  static TomlValue* child(TomlValue& v, std::string_view key) {
    return const_cast<TomlValue*>(v.get(key));
  }
  // Adds a key the table does not hold yet, at the end or at `position`.
  static TomlValue& add(TomlValue& v, std::string key, TomlValue value);
  static TomlValue& insert(TomlValue& v, std::size_t position, std::string key, TomlValue value);
  // Where the key stands among the table's entries, or none.
  static std::optional<std::size_t> position(const TomlValue& v, std::string_view key);
  // Gives every raw text of the tree a copy of its own, for a tree that outlives its text.
  static void detach(TomlValue& v);
  // A copy whose raw texts point where the original's do (into the same text, which the copy's
  // owner keeps alive as well).
  static TomlValue share(const TomlValue& v);
};

struct TomlReadFailure {
  std::size_t offset = 0;
  std::string reason;
};

struct TomlParsed {
  TomlValue root;
  TomlIndex index;
};

// Reads a whole document (one leading byte-order mark allowed). The values' raw texts point into
// `text`, which must outlive the tree. Without `with_index` only the tree, the line ending, the
// body's start, the resumes and the header lines are recorded.
bool read_toml(std::string_view text, TomlParsed& out, TomlReadFailure& failure, bool with_index);

// Reads one value that fills the whole text; `resumes` as in TomlIndex. Raw texts as above.
bool read_toml_value(std::string_view text, TomlValue& out, TomlReadFailure& failure,
                     std::vector<std::size_t>& resumes);

// How many bytes of documents read_toml has read so far (by any thread): the editor's tests
// count them to see that edits do not read the whole text again.
std::size_t toml_bytes_read();

// A replacement of the bytes [begin, end) of a text.
struct TomlSplice {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
  std::size_t header = npos;  // where a table header's line begins in `text`, if it holds one
};

// A range [begin, end) of a text.
struct TomlRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// What the check needs to know of a text: where the edits since the last check wrote, and where
// its table headers' lines begin.
struct TomlMarks {
  std::vector<TomlRange> written;
  std::vector<std::size_t> header_lines;  // in order
};

// The text with the splices made (ordered by `begin`; splices at one place keep their order).
// With `marks` (of `text`), they are moved to where they stand in the new text: a header line
// inside a replaced range goes, the splices' own header lines come, and the ranges the splices
// wrote are added (an empty one where a splice only took bytes out).
std::string apply_toml_splices(std::string_view text, std::vector<TomlSplice> splices,
                               TomlMarks* marks = nullptr);

// What a TomlDocument holds.
//
// `text` and `root` are a text and its reading, plus the edits made since that were not worth
// reading the whole text again for: `pending` holds their splices (on `text`'s offsets, in the
// order they were made) and `root` already holds their result. `taken` marks the bytes of `text`
// those splices depend on, so that a later edit that reads or writes near them first makes the
// text whole and reads it again (see toml_edit.cpp). The index is made by the first edit.
struct TomlDocumentState {
  std::shared_ptr<const std::string> text;
  TomlValue root;
  std::unique_ptr<TomlIndex> index;  // of `text`; made by the first edit
  TomlMarks marks;                   // of `text`
  std::vector<std::size_t> resumes;
  std::string newline = "\n";
  std::size_t body_begin = 0;

  std::vector<TomlSplice> pending;
  std::map<std::size_t, std::size_t> taken;  // closed ranges [first, second] of `text`

  // The key path of the first edit since the text was last checked against both readers; none
  // when it has been (or was never edited).
  std::optional<TomlKeyPath> unchecked;
  // The edits made a text that does not read back: the document refuses everything after.
  bool broken = false;

  // `text` with the pending splices made, made when first asked for.
  mutable std::mutex current_mutex;
  mutable std::shared_ptr<const std::string> current;

  std::shared_ptr<const std::string> current_source() const;
  // Takes what a reading of `source` found.
  void adopt(std::shared_ptr<const std::string> source, TomlParsed&& parsed, bool with_index);
  std::shared_ptr<TomlDocumentState> clone() const;
};

// toml++'s opinion of a text: whether it reads it (else the 1-based line and column of its
// complaint) and, when `expected` is given, whether it reads exactly that tree.
//
// toml++ 3.3.0 runs into undefined behaviour (__builtin_unreachable in
// is_non_ascii_horizontal_whitespace) on most non-ASCII characters from U+00A1 to U+0499 and
// from U+2E3C to U+3235 (Latin-1, Greek, Cyrillic, CJK punctuation, kana) when one is the first
// character after a line-ending backslash in a multi-line basic string. `resumes` lists those
// characters (as the reader found them); toml++ is handed the text with each of them written as
// a \u escape instead, which means the same string.
struct TomlCheck {
  bool ok = false;
  bool same = false;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string reason;
};
TomlCheck check_with_tomlplusplus(std::string_view text, const std::vector<std::size_t>& resumes,
                                  const TomlValue* expected = nullptr);

// toml++'s reading of a text as a TomlValue tree (`resumes` as above); none when it refuses.
std::optional<TomlValue> tomlplusplus_tree(std::string_view text,
                                           const std::vector<std::size_t>& resumes);

// The edits behind TomlDocument: each changes `state` (which no other document shares), or fails
// and leaves it as it was.
Result<void> toml_edit_set(TomlDocumentState& state, const TomlKeyPath& path,
                           const TomlValue& value);
Result<void> toml_edit_remove(TomlDocumentState& state, const TomlKeyPath& path);
Result<void> toml_edit_create_table(TomlDocumentState& state, const TomlKeyPath& path);
// Reads the text back with both readers (see TomlDocument::check).
Result<void> toml_check(TomlDocumentState& state);

}  // namespace kovra::config
