/*
 * Implements TomlValue as a tagged union whose live member is chosen by type_, along with a
 * position index for large tables, structural equality and default text rendering. Every value
 * starts life as an empty table. The copy, move and factory paths then destroy that placeholder
 * vector and construct the member for the wanted type, so any change of type goes through release
 * or destroy. Tables use a linear search until they reach kFrom entries, and then an
 * open-addressing TomlKeyIndex; every add, insert and erase keeps that index in step with entry
 * positions. Raw text either points into a document or is an owned copy: changes drop it, share
 * keeps borrowed pointers, and detach turns them into copies.
 */
#include "config/toml_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "config/toml_syntax.h"

namespace kovra::config {

// Where each key of a big table stands: open addressing over the entries' positions, so that
// the index holds no copy of the keys.
struct TomlKeyIndex {
  std::vector<std::uint32_t> slots;  // entry position + 1; 0 is free; a power of two long

  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // Each entry is placed at its current vector index, so the index has to be rebuilt whenever an
  // insert or erase shifts positions.
  void build(const std::vector<TomlEntry>& entries) {
    // The size is the smallest power of two, at least 64, that is not below twice the count plus
    // two, so the slots stay under half full. For example, 40 entries need 82, so the size grows
    // from 64 to 128.
    std::size_t size = 64;
    while (size < entries.size() * 2 + 2) size *= 2;
    slots.assign(size, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) place(entries[i].key, i);
  }
  // Linear probing from the key's home slot. The mask works because the size is a power of two,
  // and a free slot always exists because the table is kept under half full.
  void place(std::string_view key, std::size_t position) {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash(key) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<std::uint32_t>(position + 1);
  }
  // Adds the last entry, growing the slots when they are half full.
  void add(const std::vector<TomlEntry>& entries) {
    // Example: with 64 slots, entry 31 gives 64, which is not above 64, so it is placed. Entry 32
    // gives 66, which rebuilds the index at 128.
    if (entries.size() * 2 + 2 > slots.size()) {
      build(entries);
    } else {
      place(entries.back().key, entries.size() - 1);
    }
  }
  // Probing stops at the first free slot. Nothing marks removed keys, so erase rebuilds the index
  // instead of clearing a slot.
  std::size_t find(const std::vector<TomlEntry>& entries, std::string_view key) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash(key) & mask; slots[at] != 0; at = (at + 1) & mask) {
      if (entries[slots[at] - 1].key == key) return slots[at] - 1;
    }
    return kMissing;
  }

  // The largest size_t, which is never a real position.
  static constexpr std::size_t kMissing = static_cast<std::size_t>(-1);
  // Small tables (most of them) are searched in order, which costs less than an index.
  static constexpr std::size_t kFrom = 16;
};

namespace {

// Returns the position of the key through the index when one exists, otherwise by an in-order
// scan. Either way the result is kMissing when the key is absent.
std::size_t key_position(const std::vector<TomlEntry>& entries, const TomlKeyIndex* index,
                         std::string_view key) {
  if (index) return index->find(entries, key);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key == key) return i;
  }
  return TomlKeyIndex::kMissing;
}

}  // namespace

// The union's table is made in the body rather than by a member initializer: that would make
// the compiler ask for the table's destructor on the way out of a throwing constructor, which a
// variant member never runs.
TomlValue::TomlValue() { new (&table_) Table{{}, nullptr}; }

// release is enough here, because nothing reads the value afterwards.
TomlValue::~TomlValue() { release(); }

// The empty table is the state that copy_from expects to tear down.
TomlValue::TomlValue(const TomlValue& other) {
  new (&table_) Table{{}, nullptr};
  copy_from(other);
}

// As in the copy constructor, move_from expects an empty table to replace.
TomlValue::TomlValue(TomlValue&& other) noexcept {
  new (&table_) Table{{}, nullptr};
  move_from(other);
}

// Copy first, then move in: if copying throws, *this is left as it was.
TomlValue& TomlValue::operator=(const TomlValue& other) {
  if (this != &other) {
    TomlValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// destroy leaves *this as an empty table, which is the state move_from requires.
TomlValue& TomlValue::operator=(TomlValue&& other) noexcept {
  if (this != &other) {
    destroy();
    move_from(other);
  }
  return *this;
}

// Ends the live union member named by type_ and frees owned raw text, leaving the union storage
// unconstructed. Integers, floats, booleans and dates need no destruction.
void TomlValue::release() noexcept {
  drop_raw();
  switch (type_) {
    case TomlType::string:
      string_.~basic_string();
      break;
    case TomlType::array:
      items_.~vector();
      break;
    case TomlType::table:
      // The index is null for small tables, and deleting null does nothing.
      delete table_.index;
      table_.entries.~vector();
      break;
    default:
      break;
  }
}

void TomlValue::destroy() noexcept {
  release();
  // Left as an empty table, the state of a value made by the default constructor.
  type_ = TomlType::table;
  form_ = TomlForm::none;
  origin_ = UINT32_MAX;
  new (&table_) Table{{}, nullptr};
}

// Expects *this to be an empty table.
void TomlValue::copy_from(const TomlValue& other) {
  // Ends the placeholder empty vector; the switch below constructs the member for other's type in
  // its place.
  table_.entries.~vector();
  switch (other.type_) {
    case TomlType::string:
      new (&string_) std::string(other.string_);
      break;
    case TomlType::integer:
      integer_ = other.integer_;
      break;
    case TomlType::floating:
      floating_ = other.floating_;
      break;
    case TomlType::boolean:
      boolean_ = other.boolean_;
      break;
    case TomlType::array:
      new (&items_) std::vector<TomlValue>(other.items_);
      break;
    case TomlType::table:
      // A new index is built over the copied entries rather than sharing other's pointer, because
      // each table deletes its own index.
      new (&table_) Table{other.table_.entries, nullptr};
      if (other.table_.index) {
        table_.index = new TomlKeyIndex;
        table_.index->build(table_.entries);
      }
      break;
    default:
      // The four date and time types.
      date_time_ = other.date_time_;
      break;
  }
  type_ = other.type_;
  form_ = other.form_;
  origin_ = other.origin_;
  // A copy keeps a text of its own: it may outlive the document it was read from.
  if (other.raw_) set_raw_copy(other.raw());
}

// Expects *this to be an empty table; leaves `other` one.
void TomlValue::move_from(TomlValue& other) noexcept {
  table_.entries.~vector();
  switch (other.type_) {
    case TomlType::string:
      new (&string_) std::string(std::move(other.string_));
      break;
    case TomlType::integer:
      integer_ = other.integer_;
      break;
    case TomlType::floating:
      floating_ = other.floating_;
      break;
    case TomlType::boolean:
      boolean_ = other.boolean_;
      break;
    case TomlType::array:
      new (&items_) std::vector<TomlValue>(std::move(other.items_));
      break;
    case TomlType::table:
      // The index pointer changes hands and other's is nulled, so other.destroy below does not
      // delete it.
      new (&table_) Table{std::move(other.table_.entries), other.table_.index};
      other.table_.index = nullptr;
      break;
    default:
      date_time_ = other.date_time_;
      break;
  }
  type_ = other.type_;
  form_ = other.form_;
  origin_ = other.origin_;
  // The raw pointer and its ownership move as they are. other's pointer is cleared so its destroy
  // does not free a buffer now owned here.
  raw_ = other.raw_;
  raw_size_ = other.raw_size_;
  raw_owned_ = other.raw_owned_;
  other.raw_ = nullptr;
  other.raw_owned_ = false;
  // Resets other to an empty table with no raw text, as the header promises for a moved-from
  // value.
  other.destroy();
}

void TomlValue::drop_raw() noexcept {
  // Only owned buffers are freed; a pointer into a document's text is just forgotten.
  if (raw_owned_) delete[] raw_;
  raw_ = nullptr;
  raw_size_ = 0;
  raw_owned_ = false;
}

void TomlValue::set_raw_copy(std::string_view text) {
  drop_raw();
  // At least one byte is allocated. Even an empty text leaves raw_ non-null, so text() returns the
  // empty raw text instead of the default rendering.
  char* copy = new char[text.size() ? text.size() : 1];
  std::copy(text.begin(), text.end(), copy);
  raw_ = copy;
  raw_size_ = static_cast<std::uint32_t>(text.size());
  raw_owned_ = true;
}

// Each factory starts from a default empty table and swaps in its member, so form_ and origin_
// keep their defaults and there is no raw text.
TomlValue TomlValue::string(std::string text) {
  TomlValue v;
  v.table_.entries.~vector();
  new (&v.string_) std::string(std::move(text));
  v.type_ = TomlType::string;
  return v;
}

TomlValue TomlValue::integer(std::int64_t number) {
  TomlValue v;
  v.table_.entries.~vector();
  v.integer_ = number;
  v.type_ = TomlType::integer;
  return v;
}

TomlValue TomlValue::floating(double number) {
  TomlValue v;
  v.table_.entries.~vector();
  v.floating_ = number;
  v.type_ = TomlType::floating;
  return v;
}

TomlValue TomlValue::boolean(bool flag) {
  TomlValue v;
  v.table_.entries.~vector();
  v.boolean_ = flag;
  v.type_ = TomlType::boolean;
  return v;
}

// type is stored as given; only the four date kinds are read back as date-times by as_date_time,
// text and equality.
TomlValue TomlValue::date_time(TomlType type, const TomlDateTime& value) {
  TomlValue v;
  v.table_.entries.~vector();
  v.date_time_ = value;
  v.type_ = type;
  return v;
}

TomlValue TomlValue::array() {
  TomlValue v;
  v.table_.entries.~vector();
  new (&v.items_) std::vector<TomlValue>();
  v.type_ = TomlType::array;
  return v;
}

TomlValue TomlValue::table() { return TomlValue(); }

const std::string* TomlValue::as_string() const {
  return type_ == TomlType::string ? &string_ : nullptr;
}

std::optional<std::int64_t> TomlValue::as_integer() const {
  if (type_ == TomlType::integer) return integer_;
  return std::nullopt;
}

std::optional<double> TomlValue::as_floating() const {
  if (type_ == TomlType::floating) return floating_;
  return std::nullopt;
}

// Integers above 2^53 in size round to the nearest double; for example, 2^53 + 1 becomes 2^53.
std::optional<double> TomlValue::as_number() const {
  if (type_ == TomlType::integer) return static_cast<double>(integer_);
  return as_floating();
}

std::optional<bool> TomlValue::as_boolean() const {
  if (type_ == TomlType::boolean) return boolean_;
  return std::nullopt;
}

const TomlDateTime* TomlValue::as_date_time() const {
  switch (type_) {
    case TomlType::offset_date_time:
    case TomlType::local_date_time:
    case TomlType::local_date:
    case TomlType::local_time:
      return &date_time_;
    default:
      return nullptr;
  }
}

// Non-arrays get a shared static empty vector, so callers can iterate any value without a type
// check.
const std::vector<TomlValue>& TomlValue::items() const {
  static const std::vector<TomlValue> none;
  return type_ == TomlType::array ? items_ : none;
}

// Ignored on non-arrays. Dropping the raw text makes text() render the changed items.
void TomlValue::push_back(TomlValue item) {
  if (type_ != TomlType::array) return;
  drop_raw();
  items_.push_back(std::move(item));
}

const std::vector<TomlEntry>& TomlValue::entries() const {
  static const std::vector<TomlEntry> none;
  return type_ == TomlType::table ? table_.entries : none;
}

// The pointer refers into the entries vector, so any later add, insert or erase on this table can
// invalidate it.
const TomlValue* TomlValue::get(std::string_view key) const {
  if (type_ != TomlType::table) return nullptr;
  const std::size_t at = key_position(table_.entries, table_.index, key);
  return at == TomlKeyIndex::kMissing ? nullptr : &table_.entries[at].value;
}

// An empty path returns this. A path through a non-table returns null, because get returns null
// there.
const TomlValue* TomlValue::find(const TomlKeyPath& path) const {
  const TomlValue* node = this;
  for (const auto& key : path) {
    node = node->get(key);
    if (!node) return nullptr;
  }
  return node;
}

// An existing key keeps its position. A new one is appended by TomlAccess::add, which also keeps
// the index current.
void TomlValue::set(std::string key, TomlValue value) {
  if (type_ != TomlType::table) return;
  drop_raw();
  const std::size_t at = key_position(table_.entries, table_.index, key);
  if (at != TomlKeyIndex::kMissing) {
    table_.entries[at].value = std::move(value);
    return;
  }
  TomlAccess::add(*this, std::move(key), std::move(value));
}

bool TomlValue::erase(std::string_view key) {
  if (type_ != TomlType::table) return false;
  const std::size_t at = key_position(table_.entries, table_.index, key);
  if (at == TomlKeyIndex::kMissing) return false;
  drop_raw();
  // Later entries shift down by one, so stored positions are stale. Below kFrom the index is
  // dropped (16 entries minus one leaves 15); otherwise it is rebuilt.
  table_.entries.erase(table_.entries.begin() + static_cast<std::ptrdiff_t>(at));
  if (table_.index) {
    if (table_.entries.size() < TomlKeyIndex::kFrom) {
      delete table_.index;
      table_.index = nullptr;
    } else {
      table_.index->build(table_.entries);
    }
  }
  return true;
}

// A non-null raw_ with size zero still counts as raw text.
std::string_view TomlValue::raw() const {
  return raw_ ? std::string_view(raw_, raw_size_) : std::string_view();
}

// Expects v to be a table and key to be new; neither type_ nor duplicates are checked here. The
// index is first built when the 16th entry arrives.
TomlValue& TomlAccess::add(TomlValue& v, std::string key, TomlValue value) {
  v.drop_raw();
  auto& table = v.table_;
  table.entries.push_back(TomlEntry{std::move(key), std::move(value)});
  if (table.index) {
    table.index->add(table.entries);
  } else if (table.entries.size() >= TomlKeyIndex::kFrom) {
    table.index = new TomlKeyIndex;
    table.index->build(table.entries);
  }
  return table.entries.back().value;
}

TomlValue& TomlAccess::insert(TomlValue& v, std::size_t position, std::string key,
                              TomlValue value) {
  // Positions at or past the end append.
  if (position >= v.table_.entries.size()) return add(v, std::move(key), std::move(value));
  v.drop_raw();
  auto& table = v.table_;
  table.entries.insert(table.entries.begin() + static_cast<std::ptrdiff_t>(position),
                       TomlEntry{std::move(key), std::move(value)});
  if (table.index) {
    // Every entry after position has shifted, so one placement would not be enough; the whole
    // index is rebuilt.
    table.index->build(table.entries);
  } else if (table.entries.size() >= TomlKeyIndex::kFrom) {
    table.index = new TomlKeyIndex;
    table.index->build(table.entries);
  }
  // A reference into the entries vector, valid until the table next changes.
  return table.entries[position].value;
}

std::optional<std::size_t> TomlAccess::position(const TomlValue& v, std::string_view key) {
  if (v.type_ != TomlType::table) return std::nullopt;
  const std::size_t at = key_position(v.table_.entries, v.table_.index, key);
  if (at == TomlKeyIndex::kMissing) return std::nullopt;
  return at;
}

// A deep copy like the copy constructor, except that borrowed raw text keeps pointing into the
// same document text. The result then depends on that text staying alive, while owned raw text is
// still copied. Children are shared recursively in the same way.
TomlValue TomlAccess::share(const TomlValue& v) {
  TomlValue out;
  out.table_.entries.~vector();
  switch (v.type_) {
    case TomlType::string:
      new (&out.string_) std::string(v.string_);
      break;
    case TomlType::array:
      new (&out.items_) std::vector<TomlValue>();
      out.items_.reserve(v.items_.size());
      for (const TomlValue& item : v.items_) out.items_.push_back(share(item));
      break;
    case TomlType::table:
      new (&out.table_) TomlValue::Table{{}, nullptr};
      out.table_.entries.reserve(v.table_.entries.size());
      for (const TomlEntry& entry : v.table_.entries) {
        out.table_.entries.push_back(TomlEntry{entry.key, share(entry.value)});
      }
      if (v.table_.index) {
        out.table_.index = new TomlKeyIndex;
        out.table_.index->build(out.table_.entries);
      }
      break;
    default:
      // Numbers, booleans and dates are plain bytes.
      std::memcpy(static_cast<void*>(&out.date_time_), &v.date_time_, sizeof v.date_time_);
      break;
  }
  out.type_ = v.type_;
  out.form_ = v.form_;
  out.origin_ = v.origin_;
  if (v.raw_owned_) {
    out.set_raw_copy(v.raw());
  } else {
    out.raw_ = v.raw_;
    out.raw_size_ = v.raw_size_;
  }
  return out;
}

// Replaces every borrowed raw text in the tree with an owned copy, so a shared value no longer
// depends on its document.
void TomlAccess::detach(TomlValue& v) {
  if (v.raw_ && !v.raw_owned_) v.set_raw_copy(v.raw());
  if (v.type_ == TomlType::array) {
    for (TomlValue& item : v.items_) detach(item);
  } else if (v.type_ == TomlType::table) {
    for (TomlEntry& entry : v.table_.entries) detach(entry.value);
  }
}

// ---------------------------------------------------------------------------------------------
// Equality: types and contents; floats equal when both are NaN or both are the same number with
// the same sign; tables as sets of keys.

bool operator==(const TomlValue& a, const TomlValue& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case TomlType::array: {
      const auto& x = a.items();
      const auto& y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case TomlType::table: {
      // Equal sizes plus every key of a found in b with an equal value give set equality, given
      // unique keys. For example, {a = 1, b = 2} equals {b = 2, a = 1}.
      if (a.entries().size() != b.entries().size()) return false;
      for (const auto& entry : a.entries()) {
        const TomlValue* other = b.get(entry.key);
        if (!other || !(entry.value == *other)) return false;
      }
      return true;
    }
    case TomlType::floating: {
      const double x = *a.as_floating();
      const double y = *b.as_floating();
      // Unlike ==, two NaNs are equal here, and +0.0 and -0.0 differ on signbit.
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case TomlType::offset_date_time:
    case TomlType::local_date_time:
    case TomlType::local_date:
    case TomlType::local_time: {
      const TomlDateTime& x = *a.as_date_time();
      const TomlDateTime& y = *b.as_date_time();
      // Only the fields the type uses are compared, so two local dates with different time fields
      // are equal.
      const bool has_date = a.type_ != TomlType::local_time;
      const bool has_time = a.type_ != TomlType::local_date;
      const bool has_offset = a.type_ == TomlType::offset_date_time;
      if (has_date && (x.date.year != y.date.year || x.date.month != y.date.month ||
                       x.date.day != y.date.day)) {
        return false;
      }
      if (has_time && (x.time.hour != y.time.hour || x.time.minute != y.time.minute ||
                       x.time.second != y.time.second || x.time.nanosecond != y.time.nanosecond)) {
        return false;
      }
      return !has_offset || x.offset_minutes == y.offset_minutes;
    }
    case TomlType::string:
      return a.string_ == b.string_;
    case TomlType::integer:
      return a.integer_ == b.integer_;
    case TomlType::boolean:
      return a.boolean_ == b.boolean_;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

// Bare keys use only ASCII letters, digits, underscore and hyphen. An empty key has to be written
// quoted.
bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Writes the last two decimal digits: 7 becomes "07" and 123 becomes "23".
void append_two(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + (n / 10) % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void append_date(std::string& out, const TomlDate& d) {
  char buf[16];
  // The year is padded to four digits, so 987 becomes "0987".
  std::snprintf(buf, sizeof buf, "%04d-", d.year);
  out += buf;
  append_two(out, d.month);
  out.push_back('-');
  append_two(out, d.day);
}

void append_time(std::string& out, const TomlTime& t) {
  append_two(out, t.hour);
  out.push_back(':');
  append_two(out, t.minute);
  out.push_back(':');
  append_two(out, t.second);
  if (t.nanosecond != 0) {
    char buf[16];
    // Nine digits with trailing zeros cut: 500000000 becomes ".5". A zero nanosecond writes no
    // fraction.
    std::snprintf(buf, sizeof buf, ".%09u", t.nanosecond);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
}

// to_chars gives the shortest text that reads back to the same double. A whole number such as 3
// prints as "3", so ".0" is added to keep it a float, while "1e+20" is left as it is.
std::string float_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  std::string out(buf, res.ptr);
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

}  // namespace

std::string toml_basic_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// For example, "port" stays bare while "a.b" is quoted.
std::string toml_key_text(std::string_view key) {
  return is_bare_key(key) ? std::string(key) : toml_basic_string(key);
}

// For example, {"a", "b c"} gives a."b c", and an empty path gives an empty string.
std::string toml_path_text(const TomlKeyPath& path) {
  std::string out;
  for (const auto& key : path) {
    if (!out.empty()) out.push_back('.');
    out += toml_key_text(key);
  }
  return out;
}

// Raw text takes precedence; since every change drops it, any raw text still present matches the
// value.
std::string TomlValue::text() const {
  if (raw_) return std::string(raw());
  switch (type_) {
    case TomlType::string:
      return toml_basic_string(*as_string());
    case TomlType::integer:
      return std::to_string(*as_integer());
    case TomlType::floating:
      return float_text(*as_floating());
    case TomlType::boolean:
      return *as_boolean() ? "true" : "false";
    case TomlType::offset_date_time:
    case TomlType::local_date_time:
    case TomlType::local_date:
    case TomlType::local_time: {
      const TomlDateTime& dt = *as_date_time();
      std::string out;
      if (type_ != TomlType::local_time) append_date(out, dt.date);
      if (type_ == TomlType::local_date) return out;
      if (type_ != TomlType::local_time) out.push_back('T');
      append_time(out, dt.time);
      if (type_ == TomlType::offset_date_time) {
        // A zero offset is written as Z; -330 minutes is written as "-05:30".
        if (dt.offset_minutes == 0) {
          out.push_back('Z');
        } else {
          const int m = dt.offset_minutes < 0 ? -dt.offset_minutes : dt.offset_minutes;
          out.push_back(dt.offset_minutes < 0 ? '-' : '+');
          append_two(out, m / 60);
          out.push_back(':');
          append_two(out, m % 60);
        }
      }
      return out;
    }
    case TomlType::array: {
      // Items use their own raw text where they have one, so nested values keep their written
      // form.
      std::string out = "[";
      bool first = true;
      for (const auto& item : items()) {
        if (!first) out += ", ";
        first = false;
        out += item.text();
      }
      return out + "]";
    }
    case TomlType::table: {
      // An empty table is written "{}", a full one as "{ a = 1, b = 2 }".
      if (entries().empty()) return "{}";
      std::string out = "{ ";
      bool first = true;
      for (const auto& entry : entries()) {
        if (!first) out += ", ";
        first = false;
        out += toml_key_text(entry.key) + " = " + entry.value.text();
      }
      return out + " }";
    }
  }
  // Reached only if type_ holds none of the listed types.
  return {};
}

}  // namespace kovra::config
