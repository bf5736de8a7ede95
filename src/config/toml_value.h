// TOML values as the program reads them from a document and hands them back to it.
//
// A TomlValue is a typed tree: scalars (string, integer, float, boolean, the four date and
// time kinds), arrays and tables. Values read from a TomlDocument also remember the text they
// were written with (`raw()`, for example 'single quoted' or 0x1F), so that a copy set
// somewhere else is written back exactly as it stood ("clone with formatting"). Values built in
// code have no raw text and are written in the default form: strings as escaped basic strings
// in double quotes, integers in decimal, inline tables as `{ a = 1, b = 2 }`.
//
//   const TomlValue* retries = doc.find({"model_providers", "kovra", "stream_max_retries"});
//   if (retries && retries->as_integer()) ...        // typed read
//   std::string old = std::string(retries->raw());   // the text as written
//
//   TomlValue entry = TomlValue::table();
//   entry.set("name", TomlValue::string("Kovra"));
//   entry.set("stream_max_retries", *retries);        // keeps its own text
//
// The raw text of a value inside a document lies in the document's text (a document of
// megabytes holds millions of values); a copy of the value holds a copy of its raw text, so a
// copy may outlive the document.
//
// Tables keep their keys in the order of the text; `form()` tells how a table stands in the
// file (header section, dotted keys, inline table...). Equality compares types and contents
// only (table keys as a set), never raw text or form.
//
// A value is changed only through its own methods (set and erase on tables, push_back on arrays;
// on other types they do nothing), which drop its raw text, so a changed value is never written
// with stale text. There are no mutable references to children: change a copy of a child and
// set it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::config {

// A path of keys from the document's root table, for example {"desktop", "localeOverride"}.
using TomlKeyPath = std::vector<std::string>;

enum class TomlType : std::uint8_t {
  string,
  integer,
  floating,
  boolean,
  offset_date_time,
  local_date_time,
  local_date,
  local_time,
  array,
  table,
};

// How a table or array stands in the document's text.
enum class TomlForm : std::uint8_t {
  none,             // a scalar, a plain array, or a value built in code
  root,             // the document's root table
  header,           // defined by its own [a.b] header
  implicit,         // only named on the way to a deeper header, such as a in [a.b]
  dotted,           // made by dotted keys, such as a in a.b = 1
  inline_table,     // written as { ... }
  array_of_tables,  // the array that [[a]] headers add to
  array_element,    // one table of such an array
};

struct TomlDate {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const TomlDate&) const = default;
};

struct TomlTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  bool operator==(const TomlTime&) const = default;
};

// The fields that the value's type names are meaningful: a local date has only `date`, a local
// time only `time`, a local date-time both, an offset date-time also the offset in minutes.
struct TomlDateTime {
  TomlDate date;
  TomlTime time;
  int offset_minutes = 0;
  bool operator==(const TomlDateTime&) const = default;
};

struct TomlEntry;
struct TomlKeyIndex;
struct TomlAccess;

class TomlValue {
 public:
  // An empty table.
  TomlValue();
  ~TomlValue();
  TomlValue(const TomlValue& other);
  TomlValue(TomlValue&& other) noexcept;
  TomlValue& operator=(const TomlValue& other);
  TomlValue& operator=(TomlValue&& other) noexcept;

  static TomlValue string(std::string text);
  static TomlValue integer(std::int64_t number);
  static TomlValue floating(double number);
  static TomlValue boolean(bool flag);
  // `type` is one of the four date and time types.
  static TomlValue date_time(TomlType type, const TomlDateTime& value);
  static TomlValue array();
  static TomlValue table();

  TomlType type() const { return type_; }
  TomlForm form() const { return form_; }
  bool is_table() const { return type_ == TomlType::table; }
  bool is_array() const { return type_ == TomlType::array; }
  bool is_inline_table() const { return form_ == TomlForm::inline_table; }
  bool is_array_of_tables() const { return form_ == TomlForm::array_of_tables; }

  // Typed reads; none (or null) when the value is of another type.
  const std::string* as_string() const;
  std::optional<std::int64_t> as_integer() const;
  std::optional<double> as_floating() const;
  // An integer or a float, as a number.
  std::optional<double> as_number() const;
  std::optional<bool> as_boolean() const;
  const TomlDateTime* as_date_time() const;

  // Arrays (also arrays of tables): the items in order.
  const std::vector<TomlValue>& items() const;
  void push_back(TomlValue item);

  // Tables: the entries in the order of the text; lookups by key or by path.
  const std::vector<TomlEntry>& entries() const;
  const TomlValue* get(std::string_view key) const;
  const TomlValue* find(const TomlKeyPath& path) const;
  // Replaces the value of an existing key in its place, or adds the key at the end.
  void set(std::string key, TomlValue value);
  // Removes a key, keeping the order of the others; false when it was not there.
  bool erase(std::string_view key);

  // The text the value was written with in its document, without the white space and comments
  // around it (an inline table or array whole); empty for values built in code and for tables
  // defined by headers or dotted keys.
  std::string_view raw() const;
  // The raw text when there is one, else the default rendering (see the top of this file).
  std::string text() const;

  friend bool operator==(const TomlValue& a, const TomlValue& b);

 private:
  friend struct TomlAccess;
  struct Table {
    std::vector<TomlEntry> entries;  // in the order of the text
    TomlKeyIndex* index;             // for big tables only: where each key stands
  };

  void release() noexcept;
  void destroy() noexcept;
  void copy_from(const TomlValue& other);
  void move_from(TomlValue& other) noexcept;
  void drop_raw() noexcept;
  void set_raw_copy(std::string_view text);

  // 56 bytes: a document of a few megabytes holds millions of values.
  TomlType type_ = TomlType::table;
  TomlForm form_ = TomlForm::none;
  bool raw_owned_ = false;  // raw_ is a copy of its own, else it points into its document's text
  std::uint32_t raw_size_ = 0;
  std::uint32_t origin_ = UINT32_MAX;  // where the value stands in its document (editor's use)
  const char* raw_ = nullptr;          // null: no raw text
  union {
    std::string string_;
    std::int64_t integer_;
    double floating_;
    bool boolean_;
    TomlDateTime date_time_;
    std::vector<TomlValue> items_;
    Table table_;
  };
};

struct TomlEntry {
  std::string key;
  TomlValue value;
};

// A key as it is written in a key path or header: bare when it can be, else a basic string.
std::string toml_key_text(std::string_view key);
// A dotted key path as text, each key as toml_key_text writes it.
std::string toml_path_text(const TomlKeyPath& path);
// A basic string in double quotes with every character that needs it escaped.
std::string toml_basic_string(std::string_view text);

}  // namespace kovra::config
