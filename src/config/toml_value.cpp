#include "config/toml_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "config/toml_syntax.h"

namespace kovra::config {

TomlValue::TomlValue() = default;
TomlValue::~TomlValue() = default;

TomlValue::TomlValue(const TomlValue& other)
    : type_(other.type_),
      form_(other.form_),
      origin_(other.origin_),
      scalar_(other.scalar_),
      source_(other.source_),
      raw_begin_(other.raw_begin_),
      raw_end_(other.raw_end_) {
  if (other.items_) items_ = std::make_unique<std::vector<TomlValue>>(*other.items_);
  if (other.table_) table_ = std::make_unique<TomlTableData>(*other.table_);
}

TomlValue::TomlValue(TomlValue&& other) noexcept = default;

TomlValue& TomlValue::operator=(const TomlValue& other) {
  if (this != &other) {
    TomlValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TomlValue& TomlValue::operator=(TomlValue&& other) noexcept = default;

namespace {

TomlValue make_scalar(TomlType type, auto value) {
  TomlValue v = TomlValue::table();
  TomlAccess::make_scalar(v, type);
  TomlAccess::scalar(v) = std::move(value);
  return v;
}

}  // namespace

TomlValue TomlValue::string(std::string text) {
  return make_scalar(TomlType::string, std::move(text));
}
TomlValue TomlValue::integer(std::int64_t number) { return make_scalar(TomlType::integer, number); }
TomlValue TomlValue::floating(double number) { return make_scalar(TomlType::floating, number); }
TomlValue TomlValue::boolean(bool flag) { return make_scalar(TomlType::boolean, flag); }
TomlValue TomlValue::date_time(TomlType type, const TomlDateTime& value) {
  return make_scalar(type, value);
}

TomlValue TomlValue::array() {
  TomlValue v;
  v.type_ = TomlType::array;
  v.items_ = std::make_unique<std::vector<TomlValue>>();
  return v;
}

TomlValue TomlValue::table() { return TomlValue(); }

const std::string* TomlValue::as_string() const { return std::get_if<std::string>(&scalar_); }

std::optional<std::int64_t> TomlValue::as_integer() const {
  if (auto* v = std::get_if<std::int64_t>(&scalar_)) return *v;
  return std::nullopt;
}

std::optional<double> TomlValue::as_floating() const {
  if (auto* v = std::get_if<double>(&scalar_)) return *v;
  return std::nullopt;
}

std::optional<double> TomlValue::as_number() const {
  if (auto* v = std::get_if<std::int64_t>(&scalar_)) return static_cast<double>(*v);
  return as_floating();
}

std::optional<bool> TomlValue::as_boolean() const {
  if (auto* v = std::get_if<bool>(&scalar_)) return *v;
  return std::nullopt;
}

const TomlDateTime* TomlValue::as_date_time() const { return std::get_if<TomlDateTime>(&scalar_); }

const std::vector<TomlValue>& TomlValue::items() const {
  static const std::vector<TomlValue> none;
  return items_ ? *items_ : none;
}

void TomlValue::push_back(TomlValue item) {
  if (!items_) return;
  drop_raw();
  items_->push_back(std::move(item));
}

const std::vector<TomlEntry>& TomlValue::entries() const {
  static const std::vector<TomlEntry> none;
  return table_ ? table_->entries : none;
}

const TomlValue* TomlValue::get(std::string_view key) const {
  if (!table_) return nullptr;
  const std::size_t at = table_->position(key);
  return at == TomlTableData::kMissing ? nullptr : &table_->entries[at].value;
}

const TomlValue* TomlValue::find(const TomlKeyPath& path) const {
  const TomlValue* node = this;
  for (const auto& key : path) {
    node = node->get(key);
    if (!node) return nullptr;
  }
  return node;
}

void TomlValue::set(std::string key, TomlValue value) {
  if (type_ != TomlType::table) return;
  drop_raw();
  if (!table_) table_ = std::make_unique<TomlTableData>();
  const std::size_t at = table_->position(key);
  if (at != TomlTableData::kMissing) {
    table_->entries[at].value = std::move(value);
    return;
  }
  table_->add(std::move(key), std::move(value));
}

bool TomlValue::erase(std::string_view key) {
  if (!table_) return false;
  const std::size_t at = table_->position(key);
  if (at == TomlTableData::kMissing) return false;
  drop_raw();
  table_->entries.erase(table_->entries.begin() + static_cast<std::ptrdiff_t>(at));
  table_->reindex();
  return true;
}

std::string_view TomlValue::raw() const {
  if (!source_) return {};
  return std::string_view(*source_).substr(raw_begin_, raw_end_ - raw_begin_);
}

void TomlValue::drop_raw() {
  source_.reset();
  raw_begin_ = raw_end_ = 0;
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
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case TomlType::offset_date_time:
    case TomlType::local_date_time:
    case TomlType::local_date:
    case TomlType::local_time: {
      const TomlDateTime& x = *a.as_date_time();
      const TomlDateTime& y = *b.as_date_time();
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
    default:
      return a.scalar_ == b.scalar_;
  }
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void append_two(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + (n / 10) % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void append_date(std::string& out, const TomlDate& d) {
  char buf[16];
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
    std::snprintf(buf, sizeof buf, ".%09u", t.nanosecond);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
}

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

std::string toml_key_text(std::string_view key) {
  return is_bare_key(key) ? std::string(key) : toml_basic_string(key);
}

std::string toml_path_text(const TomlKeyPath& path) {
  std::string out;
  for (const auto& key : path) {
    if (!out.empty()) out.push_back('.');
    out += toml_key_text(key);
  }
  return out;
}

std::string TomlValue::text() const {
  if (source_) return std::string(raw());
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
  return {};
}

}  // namespace kovra::config
