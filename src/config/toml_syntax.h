// Inside the TOML editor: where every statement, key and value of a document stands in its
// text. The reader (toml_reader.cpp) builds this index together with the value tree; the editor
// (toml_edit.cpp) turns an edit into replacements of byte ranges of the text. Not for use
// outside the editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "config/toml_value.h"

namespace kovra::config {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Deepest nesting of tables and arrays the reader accepts (toml++ refuses deeper values too);
// it keeps every walk over a tree well inside the stack.
inline constexpr std::size_t kTomlMaxDepth = 256;

// One simple key of a dotted key, with the bytes it occupies.
struct TomlKeyPart {
  std::string name;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A line-level statement: a key-value pair or a table header.
struct TomlStatement {
  enum class Kind : std::uint8_t { key_value, table, array_table };
  Kind kind = Kind::key_value;
  std::size_t begin = 0;  // start of the line it begins on
  std::size_t end = 0;    // after the line ending that closes it (or the end of the text)
  std::size_t key_begin = 0;
  std::size_t key_end = 0;
  std::vector<TomlKeyPart> key;  // for a header: the header's path
  std::size_t value_begin = 0;   // key-value pairs only
  std::size_t value_end = 0;
  std::size_t section = 0;  // the section it belongs to (a header: the one it opens)
};

// The root table or one header with the statements after it.
struct TomlSection {
  TomlKeyPath path;                // absolute; empty for the root
  std::size_t header = npos;       // its header statement; npos for the root
  std::vector<std::size_t> pairs;  // its key-value statements in order
};

struct TomlInlineEntry {
  std::vector<TomlKeyPart> key;
  std::size_t begin = 0;  // start of the key
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

struct TomlInlineTable {
  std::size_t open = 0;   // the '{'
  std::size_t close = 0;  // the '}'
  std::vector<TomlInlineEntry> entries;
};

// Where a node of the tree stands in the text.
struct TomlOrigin {
  std::size_t statement = npos;     // the key-value statement whose value it is
  std::size_t container = npos;     // the inline table it is written in (entry or dotted table)
  std::size_t entry = npos;         // its entry in that inline table (values only)
  std::size_t inline_table = npos;  // an inline table value: its own record
  std::size_t section = npos;       // root/header/element: its section; dotted: where it is made
};

struct TomlIndex {
  std::vector<TomlStatement> statements;
  std::vector<TomlSection> sections;  // sections[0] is the root
  std::vector<TomlInlineTable> inline_tables;
  std::vector<TomlOrigin> origins;
  std::string newline = "\n";  // the document's first line ending
  std::size_t body_begin = 0;  // after a leading byte-order mark
  // Non-ASCII characters that continue a multi-line basic string after a line-ending
  // backslash (see check_with_tomlplusplus).
  std::vector<std::size_t> resumes;
};

// A table's entries in the order of the text. Big tables also keep an index by key; small ones
// (most of them) are searched in order, which costs less than a hash map per table.
struct TomlTableData {
  static constexpr std::size_t kIndexFrom = 16;
  static constexpr std::size_t kMissing = static_cast<std::size_t>(-1);

  std::vector<TomlEntry> entries;
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;

  TomlTableData() = default;
  TomlTableData(const TomlTableData& other) : entries(other.entries) { reindex(); }

  std::size_t position(std::string_view key) const {
    if (!index) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key == key) return i;
      }
      return kMissing;
    }
    auto it = index->find(std::string(key));
    return it == index->end() ? kMissing : it->second;
  }
  void add(std::string key, TomlValue value) {
    entries.push_back(TomlEntry{std::move(key), std::move(value)});
    if (index) {
      index->emplace(entries.back().key, entries.size() - 1);
    } else if (entries.size() >= kIndexFrom) {
      reindex();
    }
  }
  void reindex() {
    index.reset();
    if (entries.size() < kIndexFrom) return;
    index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    for (std::size_t i = 0; i < entries.size(); ++i) index->emplace(entries[i].key, i);
  }
};

// Private access to TomlValue for the reader and the editor.
struct TomlAccess {
  static void make_scalar(TomlValue& v, TomlType type) { v.type_ = type; }
  static auto& scalar(TomlValue& v) { return v.scalar_; }
  static void set_form(TomlValue& v, TomlForm form) { v.form_ = form; }
  static void set_raw(TomlValue& v, std::shared_ptr<const std::string> source, std::size_t begin,
                      std::size_t end) {
    v.source_ = std::move(source);
    v.raw_begin_ = begin;
    v.raw_end_ = end;
  }
  static std::uint32_t origin(const TomlValue& v) { return v.origin_; }
  static void set_origin(TomlValue& v, std::size_t origin) {
    v.origin_ = static_cast<std::uint32_t>(origin);
  }
  // Mutable children, for building trees only.
  static std::vector<TomlValue>& items(TomlValue& v) { return *v.items_; }
  static TomlValue* child(TomlValue& v, std::string_view key) {
    return const_cast<TomlValue*>(v.get(key));
  }
  // Adds a key the table does not hold yet.
  static TomlValue& add(TomlValue& v, std::string key, TomlValue value) {
    v.drop_raw();
    if (!v.table_) v.table_ = std::make_unique<TomlTableData>();
    v.table_->add(std::move(key), std::move(value));
    return v.table_->entries.back().value;
  }
};

struct TomlReadFailure {
  std::size_t offset = 0;
  std::string reason;
};

struct TomlParsed {
  TomlValue root;
  TomlIndex index;
};

// What a TomlDocument holds: its text, the tree read from it and the index into the text.
struct TomlDocumentState {
  std::shared_ptr<const std::string> text;
  TomlValue root;
  TomlIndex index;
};

// Reads a whole document (one leading byte-order mark allowed and kept in the text).
bool read_toml(std::shared_ptr<const std::string> text, TomlParsed& out, TomlReadFailure& failure);

// Reads one value that fills the whole text; `resumes` as in TomlIndex.
bool read_toml_value(std::shared_ptr<const std::string> text, TomlValue& out,
                     TomlReadFailure& failure, std::vector<std::size_t>& resumes);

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
TomlCheck check_with_tomlplusplus(const std::string& text, const std::vector<std::size_t>& resumes,
                                  const TomlValue* expected = nullptr);

// toml++'s reading of a text as a TomlValue tree (`resumes` as above); none when it refuses.
std::optional<TomlValue> tomlplusplus_tree(const std::string& text,
                                           const std::vector<std::size_t>& resumes);

// The edits behind TomlDocument: each answers the new state, or null when nothing changes.
using TomlStatePtr = std::shared_ptr<const TomlDocumentState>;
Result<TomlStatePtr> toml_edit_set(const TomlDocumentState& state, const TomlKeyPath& path,
                                   const TomlValue& value);
Result<TomlStatePtr> toml_edit_remove(const TomlDocumentState& state, const TomlKeyPath& path);
Result<TomlStatePtr> toml_edit_create_table(const TomlDocumentState& state,
                                            const TomlKeyPath& path);

}  // namespace kovra::config
