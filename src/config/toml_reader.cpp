// The TOML 1.0 reader: builds the value tree and the index of where everything stands in the
// text, and refuses every text that is not TOML 1.0 with the offset of the fault. Nesting is
// bounded (kTomlMaxDepth), so the recursion over arrays and inline tables stays shallow.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include "base/text.h"
#include "config/toml_syntax.h"

namespace kovra::config {

namespace {

// Bare keys and the tokens of numbers, dates and booleans are made of ASCII letters, digits, '_'
// and '-' only, so a non-ASCII byte always ends a bare key.
bool is_bare_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Control characters that TOML allows nowhere but as a line ending (tab is allowed).
bool is_forbidden_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Month is 1 to 12, as read_date_time checks before calling. February has 29 days in a year
// divisible by 4, unless it is divisible by 100 and not by 400.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return days[month - 1];
}

// Reads `count` digits at `pos` of `t` into `out`.
bool digits(std::string_view t, std::size_t pos, std::size_t count, int& out) {
  // Refuses a run that would pass the end. Otherwise `out` is built left to right, so "07" gives
  // 7, and a non-digit anywhere refuses the whole run.
  if (pos + count > t.size()) return false;
  out = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (!is_digit(t[pos + k])) return false;
    out = out * 10 + (t[pos + k] - '0');
  }
  return true;
}

// "HH:MM:SS" with an optional fraction, from `pos`; answers the position after it.
bool read_time(std::string_view t, std::size_t pos, TomlTime& time, std::size_t& after) {
  // Each separator is checked for its bounds before it is indexed. The digits() calls check the
  // bounds of the digit pairs themselves.
  if (!digits(t, pos, 2, time.hour) || pos + 2 >= t.size() || t[pos + 2] != ':' ||
      !digits(t, pos + 3, 2, time.minute) || pos + 5 >= t.size() || t[pos + 5] != ':' ||
      !digits(t, pos + 6, 2, time.second)) {
    return false;
  }
  // Only ranges are checked here: a second of 60 is refused.
  if (time.hour > 23 || time.minute > 59 || time.second > 59) return false;
  std::size_t p = pos + 8;
  time.nanosecond = 0;
  if (p < t.size() && t[p] == '.') {
    ++p;
    const std::size_t start = p;
    std::uint32_t nanos = 0;
    while (p < t.size() && is_digit(t[p])) {
      // Digits past the ninth are read but dropped, so the fraction truncates to nanoseconds
      // rather than rounding.
      if (p - start < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(t[p] - '0');
      ++p;
    }
    if (p == start) return false;
    // Scales a short fraction up to nine places: ".25" gives 25, then seven more factors of ten,
    // so 250000000.
    for (std::size_t k = p - start; k < 9; ++k) nanos *= 10;
    time.nanosecond = nanos;
  }
  after = p;
  return true;
}

// A date, date-time or time token; false when the token is none of them or is out of range.
bool read_date_time(std::string_view t, TomlValue& out) {
  TomlDateTime dt;
  // A date is recognised by its dashes at offsets 4 and 7. Any other token with a ':' at offset 2
  // is tried as a local time further down.
  if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
    if (!digits(t, 0, 4, dt.date.year) || !digits(t, 5, 2, dt.date.month) ||
        !digits(t, 8, 2, dt.date.day)) {
      return false;
    }
    if (dt.date.month < 1 || dt.date.month > 12 || dt.date.day < 1 ||
        dt.date.day > days_in_month(dt.date.year, dt.date.month)) {
      return false;
    }
    if (t.size() == 10) {
      out = TomlValue::date_time(TomlType::local_date, dt);
      return true;
    }
    // Exactly one separator, 'T', 't' or a space, lies between the date and the time. scalar_token
    // joins a space-separated date and time into one token.
    if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
    std::size_t p;
    if (!read_time(t, 11, dt.time, p)) return false;
    if (p == t.size()) {
      out = TomlValue::date_time(TomlType::local_date_time, dt);
      return true;
    }
    if ((t[p] == 'Z' || t[p] == 'z') && p + 1 == t.size()) {
      out = TomlValue::date_time(TomlType::offset_date_time, dt);
      return true;
    }
    // The offset must be exactly sign, two digits, ':' and two digits, ending the token. For
    // example "-01:30" gives -90 minutes.
    if ((t[p] == '+' || t[p] == '-') && p + 6 == t.size() && t[p + 3] == ':') {
      int h, m;
      if (!digits(t, p + 1, 2, h) || !digits(t, p + 4, 2, m) || h > 23 || m > 59) return false;
      dt.offset_minutes = (t[p] == '-' ? -1 : 1) * (h * 60 + m);
      out = TomlValue::date_time(TomlType::offset_date_time, dt);
      return true;
    }
    return false;
  }
  if (t.size() >= 8 && t[2] == ':') {
    std::size_t p;
    if (!read_time(t, 0, dt.time, p) || p != t.size()) return false;
    out = TomlValue::date_time(TomlType::local_time, dt);
    return true;
  }
  return false;
}

// Digits of `base` with single underscores between them; appends the digits to `clean`.
bool digit_run(std::string_view t, std::size_t& p, int base, std::string& clean) {
  // Picks the digit class of the base. Any base other than 16, 8 or 2 means decimal.
  auto ok = [base](char c) {
    if (base == 16) return is_hex(c);
    if (base == 8) return c >= '0' && c <= '7';
    if (base == 2) return c == '0' || c == '1';
    return is_digit(c);
  };
  // The run must start with a digit, so a leading '_' or an empty run is refused.
  if (p >= t.size() || !ok(t[p])) return false;
  // An underscore is skipped only when a digit follows it. For "1_000" clean gets "1000". For
  // "1__0" or "1_" the run stops at the first '_', and the caller refuses the token because p is
  // not at its end.
  while (p < t.size()) {
    if (ok(t[p])) {
      clean.push_back(t[p++]);
    } else if (t[p] == '_' && p + 1 < t.size() && ok(t[p + 1])) {
      ++p;
    } else {
      break;
    }
  }
  return true;
}

// An integer or float token.
bool read_number(std::string_view t, TomlValue& out) {
  // The special floats are matched whole, before any digit parsing.
  if (t == "inf" || t == "+inf") return out = TomlValue::floating(INFINITY), true;
  if (t == "-inf") return out = TomlValue::floating(-INFINITY), true;
  if (t == "nan" || t == "+nan") return out = TomlValue::floating(std::nan("")), true;
  if (t == "-nan") return out = TomlValue::floating(-std::nan("")), true;
  std::size_t p = 0;
  bool negative = false;
  // from_chars does not accept a leading '+'. So the sign is only remembered here, and just '-' is
  // put back into `clean` for decimals.
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
  // Prefixed integers take 0x, 0o or 0b in lower case only, with no sign.
  if (p + 1 < t.size() && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'o' || t[p + 1] == 'b')) {
    if (p != 0) return false;  // no sign before a prefix
    const int base = t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2;
    p = 2;
    std::string clean;
    // The digits must fill the rest of the token. Underscores are stripped into `clean` before
    // from_chars sees them.
    if (!digit_run(t, p, base, clean) || p != t.size()) return false;
    std::uint64_t v = 0;
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v, base);
    // The value is parsed unsigned and then bounded. 0x7FFFFFFFFFFFFFFF is the largest accepted,
    // and anything above it is refused even though it fits 64 unsigned bits.
    if (res.ec != std::errc() ||
        v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    out = TomlValue::integer(static_cast<std::int64_t>(v));
    return true;
  }
  std::string clean = negative ? "-" : "";
  const std::size_t int_start = p;
  if (!digit_run(t, p, 10, clean)) return false;
  // No leading zeros in the integer part.
  if (t[int_start] == '0' && p - int_start > 1) return false;
  bool is_float = false;
  // Both flags are used only when from_chars reports the float out of range: they decide between
  // reading zero and refusing.
  bool int_part_zero = t[int_start] == '0';
  bool negative_exponent = false;
  if (p < t.size() && t[p] == '.') {
    clean.push_back(t[p++]);
    if (!digit_run(t, p, 10, clean)) return false;
    is_float = true;
  }
  // Any exponent marker is written as 'e' in `clean`. An exponent '+' or '-' is kept, as
  // from_chars accepts a sign there.
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    clean.push_back('e');
    ++p;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
      negative_exponent = t[p] == '-';
      clean.push_back(t[p++]);
    }
    if (!digit_run(t, p, 10, clean)) return false;
    is_float = true;
  }
  if (p != t.size()) return false;
  if (!is_float) {
    std::int64_t v = 0;
    // A decimal integer outside the int64_t range makes from_chars report an error, and the token
    // is refused.
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v);
    if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) return false;
    out = TomlValue::integer(v);
    return true;
  }
  double v = 0;
  // `clean` holds at most one '-', the digits, '.', 'e' and an exponent sign, so it is in the
  // general format from_chars reads. For example "1e-400" gives a signed zero, while "1e400" is
  // refused.
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to represent reads as zero, as toml++ reads it; too large is refused.
    if (!(negative_exponent || int_part_zero)) return false;
    v = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
    return false;
  }
  out = TomlValue::floating(v);
  return true;
}

// One simple key of a dotted key as read: its name and the bytes it occupies.
struct KeyPart {
  // The name after unquoting and escapes. begin and end are byte offsets of the key's text in the
  // document, quotes included.
  std::string name;
  std::size_t begin = 0;
  std::size_t end = 0;
};
using Key = std::vector<KeyPart>;

// A single-pass recursive-descent reader over one text. It holds the cursor i_, the first failure,
// and, when reading a document, the tree and index under construction.
class Reader {
 public:
  // `failure` and `resumes` are written by reference, so they must outlive the reader.
  Reader(std::string_view text, TomlReadFailure& failure, std::vector<std::size_t>& resumes)
      : s_(text), failure_(failure), resumes_(resumes) {}

  // Reads a whole document into `out`. `with_index` decides whether statements, sections, inline
  // tables and origins are recorded.
  bool document(TomlParsed& out, bool with_index);
  // Reads one value that must fill the text. It sets no index_, and it passes indexed=false so
  // nothing touches the index.
  bool single_value(TomlValue& out);
  // The name of the simple key that fills the text.
  std::string simple_key_name() {
    std::string name;
    simple_key(name);
    return name;
  }

 private:
  // Keeps only the first failure. It always answers false, so a caller can write `return
  // fail(...)`, and outer callers unwind without overwriting the inner reason.
  bool fail(std::size_t at, std::string reason) {
    if (!failed_) {
      failed_ = true;
      failure_.offset = at;
      failure_.reason = std::move(reason);
    }
    return false;
  }

  bool at_end() const { return i_ >= s_.size(); }
  // A line ending is LF or CRLF. A lone CR is not, and elsewhere it is refused as a control
  // character.
  bool at_newline() const {
    return i_ < s_.size() &&
           (s_[i_] == '\n' || (s_[i_] == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n'));
  }
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool starts(std::string_view prefix) const { return s_.substr(i_).starts_with(prefix); }

  bool comment();
  bool finish_line();
  bool header(std::size_t line_begin);
  bool key_value_statement(std::size_t line_begin);
  bool key(Key& parts);
  bool simple_key(std::string& name);
  bool value(TomlValue& out, std::size_t depth, bool indexed);
  bool basic_string(std::string& out);
  bool literal_string(std::string& out);
  bool multiline_string(std::string& out, char quote);
  bool escape(std::string& out, bool multiline);
  bool array(TomlValue& out, std::size_t depth);
  bool array_space();
  bool inline_table(TomlValue& out, std::size_t depth, bool indexed);
  bool scalar_token(TomlValue& out);

  bool insert_dotted(TomlValue& table, Key& parts, TomlValue value, const TomlOrigin& made,
                     bool line_level);
  bool open_header(const Key& parts, bool array, std::uint32_t section);
  // A key buffer for the nesting level `level` (0: the line's key), used again for the next key.
  Key& key_buffer(std::size_t level) {
    while (keys_.size() <= level) keys_.emplace_back();
    keys_[level].clear();
    return keys_[level];
  }
  // Appends the key's part offsets to the shared parts list and answers where they start and how
  // many there are. For example, with 5 parts stored, a two-part key gives {5, 2}.
  TomlKeySpan index_key(const Key& parts) {
    const TomlKeySpan span{static_cast<std::uint32_t>(index_->parts.size()),
                           static_cast<std::uint32_t>(parts.size())};
    for (const KeyPart& part : parts) {
      index_->parts.push_back(TomlKeyPart{static_cast<std::uint32_t>(part.begin),
                                          static_cast<std::uint32_t>(part.end)});
    }
    return span;
  }
  // The narrowing keeps every offset because document() refuses texts of kTomlNone bytes or more.
  static std::uint32_t at32(std::size_t offset) { return static_cast<std::uint32_t>(offset); }
  std::size_t add_origin(const TomlOrigin& origin) {
    index_->origins.push_back(origin);
    return index_->origins.size() - 1;
  }
  // Records where a node stands; nodes inside arrays stand nowhere an edit can reach.
  void set_origin(TomlValue& v, const TomlOrigin& origin) {
    // An origin with every field at kTomlNone adds no record. This covers dotted tables inside an
    // inline table that has no record, whose made-origin is {.container = kTomlNone}.
    const bool somewhere = origin.statement != kTomlNone || origin.container != kTomlNone ||
                           origin.inline_table != kTomlNone || origin.section != kTomlNone;
    if (indexing_ && somewhere) TomlAccess::set_origin(v, add_origin(origin));
  }

  // The text is only viewed. Raw texts set by value() point into it.
  std::string_view s_;
  TomlReadFailure& failure_;
  std::vector<std::size_t>& resumes_;  // see TomlIndex::resumes
  bool failed_ = false;
  std::size_t i_ = 0;
  // Null in single_value and toml_key_name readers. Code that dereferences it runs only on the
  // document() path.
  TomlIndex* index_ = nullptr;
  bool indexing_ = false;  // statements, sections, inline tables and origins too
  TomlValue* root_ = nullptr;
  // Where line-level key-value pairs are inserted. open_header moves it, and it points into the
  // tree's storage.
  TomlValue* current_ = nullptr;  // the table of the current section
  // Index of the current section in index_->sections. It stays 0 when not indexing.
  std::uint32_t section_ = 0;
  std::size_t section_depth_ = 0;  // length of the current section's path
  std::deque<Key> keys_;           // see key_buffer
};

// Each loop pass consumes one whole line, or a multi-line value and its closing line, through
// finish_line. Headers and pairs append their statements in text order, which keeps each section's
// pairs contiguous after its header.
bool Reader::document(TomlParsed& out, bool with_index) {
  index_ = &out.index;
  indexing_ = with_index;
  root_ = &out.root;
  *root_ = TomlValue::table();
  TomlAccess::set_form(*root_, TomlForm::root);
  if (indexing_) index_->sections.push_back(TomlSection{});
  set_origin(*root_, TomlOrigin{.section = 0});

  // With the text bounded this way, every 32-bit offset fits and none equals kTomlNone.
  if (s_.size() >= kTomlNone) return fail(0, "the text is too long");
  // UTF-8 is validated over the whole text first, so the token readers only need to look at ASCII
  // bytes.
  if (auto good = utf8_valid_prefix(s_); good != s_.size()) return fail(good, "invalid UTF-8");
  if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
  // body_begin and newline are recorded even without an index, as the header says.
  index_->body_begin = i_;
  if (indexing_) {
    // Every statement takes a line at least: room for all of them from the start spares the
    // copies a growing list makes, and untouched room costs no memory.
    const std::size_t lines = static_cast<std::size_t>(std::count(s_.begin(), s_.end(), '\n')) + 1;
    index_->statements.reserve(lines);
    index_->parts.reserve(lines);
    index_->origins.reserve(lines);
  }
  // Only the first LF decides the line ending: CRLF if a CR precedes it, otherwise LF.
  if (auto nl = s_.find('\n'); nl != std::string_view::npos && nl > 0 && s_[nl - 1] == '\r') {
    index_->newline = "\r\n";
  }
  current_ = root_;
  while (true) {
    // The line's start is taken before leading blanks, so a statement's range covers its
    // indentation.
    const std::size_t line_begin = i_;
    skip_ws();
    if (at_end()) break;
    const char c = s_[i_];
    bool ok;
    if (c == '#' || at_newline()) {
      ok = finish_line();
    } else if (c == '[') {
      ok = header(line_begin);
    } else {
      ok = key_value_statement(line_begin);
    }
    if (!ok) return false;
  }
  return true;
}

// Unlike document(), this skips no byte-order mark and no surrounding white space. Such a byte
// makes value() or the end check fail.
bool Reader::single_value(TomlValue& out) {
  if (auto good = utf8_valid_prefix(s_); good != s_.size()) return fail(good, "invalid UTF-8");
  if (!value(out, 0, false)) return false;
  if (!at_end()) return fail(i_, "text after the value");
  return true;
}

// Stops before the line ending, which finish_line or array_space then consumes.
bool Reader::comment() {
  ++i_;  // '#'
  while (i_ < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '\n' || (c == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n')) break;
    if (is_forbidden_control(c)) return fail(i_, "control character in a comment");
    ++i_;
  }
  return true;
}

// Allows trailing blanks and a comment. Text ending here counts as a finished line.
bool Reader::finish_line() {
  skip_ws();
  if (i_ < s_.size() && s_[i_] == '#' && !comment()) return false;
  if (at_end()) return true;
  if (s_[i_] == '\n') {
    ++i_;
    return true;
  }
  if (s_[i_] == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
    i_ += 2;
    return true;
  }
  return fail(i_, "expected the end of the line");
}

// Quoted keys reuse the string readers, which append, so `name` must start empty. Callers pass a
// fresh or default string.
bool Reader::simple_key(std::string& name) {
  if (at_end()) return fail(i_, "expected a key");
  const char c = s_[i_];
  if (c == '"') {
    if (starts("\"\"\"")) return fail(i_, "a key cannot be a multi-line string");
    return basic_string(name);
  }
  if (c == '\'') {
    if (starts("'''")) return fail(i_, "a key cannot be a multi-line string");
    return literal_string(name);
  }
  const std::size_t start = i_;
  while (i_ < s_.size() && is_bare_char(s_[i_])) ++i_;
  if (i_ == start) return fail(i_, "expected a key");
  name.assign(s_.substr(start, i_ - start));
  return true;
}

// Consecutive parts may have blanks around the dots. The depth cap counts parts, so a key longer
// than kTomlMaxDepth parts is refused before it is inserted.
bool Reader::key(Key& parts) {
  while (true) {
    KeyPart part;
    part.begin = i_;
    if (!simple_key(part.name)) return false;
    part.end = i_;
    parts.push_back(std::move(part));
    if (parts.size() > kTomlMaxDepth) return fail(parts.back().begin, "key nested too deeply");
    // Blanks after the last part are given back. This way the statement's key_end, taken at i_,
    // stops right after the key.
    const std::size_t save = i_;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      skip_ws();
      continue;
    }
    i_ = save;
    return true;
  }
}

bool Reader::header(std::size_t line_begin) {
  // "[[" opens an array-of-tables header, and its closing "]]" must be written without a space
  // between the brackets.
  const bool array = i_ + 1 < s_.size() && s_[i_ + 1] == '[';
  i_ += array ? 2 : 1;
  skip_ws();
  const std::size_t key_begin = i_;
  Key& parts = key_buffer(0);
  if (!key(parts)) return false;
  const std::size_t key_end = i_;
  skip_ws();
  if (array ? !starts("]]") : !starts("]")) return fail(i_, "expected ']' to close the header");
  i_ += array ? 2 : 1;
  // Header line starts are recorded even without an index: they are where the text can be cut.
  index_->header_lines.push_back(line_begin);
  // The section index is the next free slot, since this header's TomlSection is pushed below.
  const std::uint32_t section = indexing_ ? at32(index_->sections.size()) : 0;
  if (!open_header(parts, array, section)) return false;
  if (!finish_line()) return false;
  if (indexing_) {
    TomlStatement st;
    st.kind = array ? TomlStatement::Kind::array_table : TomlStatement::Kind::table;
    st.begin = at32(line_begin);
    st.end = at32(i_);
    st.key_begin = at32(key_begin);
    st.key_end = at32(key_end);
    st.section = section;
    st.key = index_key(parts);
    const std::uint32_t at = at32(index_->statements.size());
    // The header's own statement is the next one to be pushed, and the pairs after it follow it
    // directly, hence first_pair = at + 1.
    index_->sections.push_back(TomlSection{at, at + 1, 0});
    index_->statements.push_back(st);
  }
  return true;
}

// Walks or creates the header's path from the root, then makes the last part current.
bool Reader::open_header(const Key& parts, bool array, std::uint32_t section) {
  TomlValue* node = root_;
  // Intermediate parts that are missing become implicit tables, which a later header may still
  // define. A part naming an array of tables leads into its last element, so [[a]] followed by
  // [a.b] extends the newest element.
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    TomlValue* child = TomlAccess::child(*node, parts[k].name);
    if (!child) {
      TomlValue table = TomlValue::table();
      TomlAccess::set_form(table, TomlForm::implicit);
      child = &TomlAccess::add(*node, parts[k].name, std::move(table));
    } else if (child->is_array_of_tables()) {
      child = &TomlAccess::items(*child).back();
    } else if (!child->is_table() || child->is_inline_table()) {
      return fail(parts[k].begin, "the key already holds a value that cannot be extended");
    }
    node = child;
  }
  // For "[[x]]" each header appends a new element table. For "[x]" the table must be new or only
  // implicit so far. A second [x], or an [x] over a dotted or inline table, is refused.
  const std::string& last = parts.back().name;
  TomlValue* child = TomlAccess::child(*node, last);
  TomlOrigin origin{.section = section};
  if (array) {
    if (!child) {
      TomlValue aot = TomlValue::array();
      TomlAccess::set_form(aot, TomlForm::array_of_tables);
      child = &TomlAccess::add(*node, last, std::move(aot));
    } else if (!child->is_array_of_tables()) {
      return fail(parts.back().begin, "the key is already defined and is not an array of tables");
    }
    TomlValue element = TomlValue::table();
    TomlAccess::set_form(element, TomlForm::array_element);
    set_origin(element, origin);
    TomlAccess::items(*child).push_back(std::move(element));
    current_ = &TomlAccess::items(*child).back();
  } else {
    if (!child) {
      TomlValue table = TomlValue::table();
      TomlAccess::set_form(table, TomlForm::header);
      set_origin(table, origin);
      child = &TomlAccess::add(*node, last, std::move(table));
    } else if (child->is_table() && child->form() == TomlForm::implicit) {
      TomlAccess::set_form(*child, TomlForm::header);
      set_origin(*child, origin);
    } else {
      return fail(parts.back().begin, "the table is defined twice");
    }
    current_ = child;
  }
  section_ = section;
  // Kept so key-value keys and values in this section are bounded by kTomlMaxDepth together with
  // the header's path.
  section_depth_ = parts.size();
  return true;
}

// Descends through the dotted key's leading parts, creating tables of form dotted, then adds the
// value under the last part. Any part that names a value, an inline table, a header-defined table
// or an array is refused.
bool Reader::insert_dotted(TomlValue& table, Key& parts, TomlValue value, const TomlOrigin& made,
                           bool line_level) {
  TomlValue* node = &table;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    TomlValue* child = TomlAccess::child(*node, parts[k].name);
    if (!child) {
      TomlValue sub = TomlValue::table();
      TomlAccess::set_form(sub, TomlForm::dotted);
      set_origin(sub, made);
      child = &TomlAccess::add(*node, parts[k].name, std::move(sub));
    } else if (child->is_table() && child->form() == TomlForm::dotted) {
      // extends a table made by dotted keys of the same table
    } else if (line_level && child->is_table() && child->form() == TomlForm::implicit) {
      // A table so far only named by deeper headers becomes a dotted-key table (as toml++
      // reads it): no header may define it afterwards.
      TomlAccess::set_form(*child, TomlForm::dotted);
      set_origin(*child, made);
    } else {
      return fail(parts[k].begin, "the key is already defined and cannot be extended");
    }
    node = child;
  }
  // The duplicate check comes after the walk, so "a.b = 1" followed by "a.b = 2" fails at the
  // second 'b'.
  if (node->get(parts.back().name)) return fail(parts.back().begin, "duplicate key");
  TomlAccess::add(*node, std::move(parts.back().name), std::move(value));
  return true;
}

// The order matters: the key, '=', the value, insertion into the current table, then the rest of
// the line. The statement is pushed only at the end, once its line ending is known.
bool Reader::key_value_statement(std::size_t line_begin) {
  TomlStatement st;
  st.kind = TomlStatement::Kind::key_value;
  st.begin = at32(line_begin);
  st.key_begin = at32(i_);
  Key& parts = key_buffer(0);
  if (!key(parts)) return false;
  st.key_end = at32(i_);
  // The nesting budget counts the section's path plus this key. For example, under a 250-part
  // header a seven-part key is refused.
  if (section_depth_ + parts.size() > kTomlMaxDepth) {
    return fail(st.key_begin, "key nested too deeply");
  }
  skip_ws();
  if (at_end() || s_[i_] != '=') return fail(i_, "expected '=' after the key");
  ++i_;
  skip_ws();
  st.value_begin = at32(i_);
  // The value's parsing pushes no statements, so this is the index the statement gets when pushed
  // below.
  const std::uint32_t index = at32(index_->statements.size());
  TomlValue v;
  if (!value(v, section_depth_ + parts.size(), true)) return false;
  st.value_end = at32(i_);
  st.section = section_;
  if (indexing_) {
    st.key = index_key(parts);
    // The value's own origin: the statement (and, for an inline table, its record set by
    // value()).
    TomlOrigin own;
    // An inline-table value already has an origin from value(). Its inline_table field is copied,
    // and a new record joins it to the statement.
    if (TomlAccess::origin(v) != UINT32_MAX) own = index_->origins[TomlAccess::origin(v)];
    own.statement = index;
    set_origin(v, own);
  }
  if (!insert_dotted(*current_, parts, std::move(v), TomlOrigin{.section = section_}, true)) {
    return false;
  }
  if (!finish_line()) return false;
  if (indexing_) {
    st.end = at32(i_);
    ++index_->sections[section_].pair_count;
    index_->statements.push_back(st);
  }
  return true;
}

// `depth` counts tables and arrays enclosing the value. Each array or inline table adds one before
// its children are read.
bool Reader::value(TomlValue& out, std::size_t depth, bool indexed) {
  if (depth > kTomlMaxDepth) return fail(i_, "value nested too deeply");
  if (at_end()) return fail(i_, "expected a value");
  const std::size_t begin = i_;
  const char c = s_[i_];
  bool ok;
  if (c == '"') {
    std::string text;
    ok = starts("\"\"\"") ? multiline_string(text, '"') : basic_string(text);
    if (ok) out = TomlValue::string(std::move(text));
  } else if (c == '\'') {
    std::string text;
    ok = starts("'''") ? multiline_string(text, '\'') : literal_string(text);
    if (ok) out = TomlValue::string(std::move(text));
  } else if (c == '[') {
    ok = array(out, depth + 1);
  } else if (c == '{') {
    ok = inline_table(out, depth + 1, indexed);
  } else if (starts("true") && !(i_ + 4 < s_.size() && is_bare_char(s_[i_ + 4]))) {
    i_ += 4;
    out = TomlValue::boolean(true);
    ok = true;
  } else if (starts("false") && !(i_ + 5 < s_.size() && is_bare_char(s_[i_ + 5]))) {
    i_ += 5;
    out = TomlValue::boolean(false);
    ok = true;
  } else {
    ok = scalar_token(out);
  }
  if (!ok) return false;
  // Every value keeps its exact source bytes: quotes and escapes for strings, and underscores for
  // numbers.
  TomlAccess::set_raw(out, s_.substr(begin, i_ - begin));
  return true;
}

bool Reader::scalar_token(TomlValue& out) {
  const std::size_t start = i_;
  auto token_char = [](char ch) { return is_bare_char(ch) || ch == '+' || ch == '.' || ch == ':'; };
  while (i_ < s_.size() && token_char(s_[i_])) ++i_;
  // A date and a time may be separated by one space.
  if (i_ - start == 10 && s_[start + 4] == '-' && i_ + 3 < s_.size() && s_[i_] == ' ' &&
      is_digit(s_[i_ + 1]) && is_digit(s_[i_ + 2]) && s_[i_ + 3] == ':') {
    ++i_;
    while (i_ < s_.size() && token_char(s_[i_])) ++i_;
  }
  // The token ends at the first byte outside the token set, such as a blank, ',', ']', '}' or '#'.
  const std::string_view token = s_.substr(start, i_ - start);
  if (token.empty()) return fail(start, "expected a value");
  // Dates are tried first. A token that fails both readers is refused as a whole at its start.
  if (read_date_time(token, out) || read_number(token, out)) return true;
  return fail(start, "invalid value");
}

// Called with i_ on the backslash. Every path except the line-ending form finishes with i_ past
// the escape.
bool Reader::escape(std::string& out, bool multiline) {
  const std::size_t at = i_;
  ++i_;  // backslash
  if (at_end()) return fail(at, "unfinished escape sequence");
  const char c = s_[i_];
  switch (c) {
    case 'b':
      out.push_back('\b');
      break;
    case 't':
      out.push_back('\t');
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 'f':
      out.push_back('\f');
      break;
    case 'r':
      out.push_back('\r');
      break;
    case '"':
      out.push_back('"');
      break;
    case '\\':
      out.push_back('\\');
      break;
    case 'u':
    case 'U': {
      const std::size_t len = c == 'u' ? 4 : 8;
      // The `len` hex digits must lie at i_+1 through i_+len, all inside the text.
      if (i_ + len >= s_.size()) return fail(at, "unfinished unicode escape");
      char32_t cp = 0;
      for (std::size_t k = 1; k <= len; ++k) {
        const char h = s_[i_ + k];
        if (!is_hex(h)) return fail(at, "invalid unicode escape");
        // `h | 0x20` lowercases a hex letter, so 'B' and 'b' both give 11.
        cp = cp * 16 + static_cast<char32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      // Surrogates and values above U+10FFFF cannot be encoded as UTF-8 and are refused.
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return fail(at, "unicode escape is not a scalar value");
      }
      out += utf8_encode(cp);
      i_ += len;
      break;
    }
    default: {
      // Only blanks may follow the backslash on its line. The trim then crosses any number of
      // blank lines and indentation.
      if (multiline && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        // A backslash that ends a line trims the line break and the white space after it.
        skip_ws();
        if (!at_newline()) return fail(at, "invalid escape sequence");
        while (i_ < s_.size()) {
          if (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n') {
            ++i_;
          } else if (s_[i_] == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
            i_ += 2;
          } else {
            break;
          }
        }
        // A non-ASCII character right after the trim is recorded for check_with_tomlplusplus. The
        // early return skips the final ++i_, as i_ already rests on the next character.
        if (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) >= 0x80) {
          resumes_.push_back(i_);
        }
        return true;
      }
      return fail(at, "invalid escape sequence");
    }
  }
  ++i_;
  return true;
}

// Escapes and raw bytes append to `out`. Tab and bytes of 0x80 and above are copied as they are,
// and any other control character is refused.
bool Reader::basic_string(std::string& out) {
  const std::size_t open = i_;
  ++i_;
  while (true) {
    if (at_end()) return fail(open, "unterminated string");
    const auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      if (!escape(out, false)) return false;
      continue;
    }
    if (is_forbidden_control(c)) return fail(i_, "control character in a string");
    out.push_back(static_cast<char>(c));
    ++i_;
  }
}

// No escapes: the text between the quotes is taken as it stands.
bool Reader::literal_string(std::string& out) {
  const std::size_t open = i_;
  ++i_;
  const std::size_t start = i_;
  while (true) {
    if (at_end()) return fail(open, "unterminated string");
    const auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '\'') {
      out.assign(s_.substr(start, i_ - start));
      ++i_;
      return true;
    }
    if (is_forbidden_control(c)) return fail(i_, "control character in a string");
    ++i_;
  }
}

// A multi-line string opened by three `quote`s; escapes only in the basic ('"') kind.
bool Reader::multiline_string(std::string& out, char quote) {
  // Both kinds share the quote-run and line-break handling. Only the basic kind reads backslash
  // escapes.
  const std::size_t open = i_;
  i_ += 3;
  // A line break right after the opening quotes is not part of the string.
  if (at_newline()) i_ += s_[i_] == '\r' ? 2 : 1;
  while (true) {
    if (at_end()) return fail(open, "unterminated multi-line string");
    const auto c = static_cast<unsigned char>(s_[i_]);
    // A closing run of up to five quotes ends the string, with quotes past the third kept as
    // content: four gives one quote, five give two. Shorter runs are plain content.
    if (c == static_cast<unsigned char>(quote)) {
      std::size_t q = 0;
      while (i_ + q < s_.size() && s_[i_ + q] == quote) ++q;
      if (q >= 3) {
        if (q > 5) return fail(i_, "too many quotes at the end of a multi-line string");
        out.append(q - 3, quote);
        i_ += q;
        return true;
      }
      out.append(q, quote);
      i_ += q;
      continue;
    }
    if (c == '\\' && quote == '"') {
      if (!escape(out, true)) return false;
      continue;
    }
    if (c == '\n') {
      out.push_back('\n');
      ++i_;
      continue;
    }
    if (c == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
      out.push_back('\n');  // line breaks read as LF, as toml++ reads them
      i_ += 2;
      continue;
    }
    if (is_forbidden_control(c)) return fail(i_, "control character in a string");
    out.push_back(static_cast<char>(c));
    ++i_;
  }
}

// White space, line breaks and comments inside an array.
bool Reader::array_space() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    if (c == ' ' || c == '\t' || c == '\n') {
      ++i_;
    } else if (c == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
      i_ += 2;
    } else if (c == '#') {
      if (!comment()) return false;
    } else {
      break;
    }
  }
  return true;
}

// Values may be separated by line breaks and comments. A comma before ']' is accepted, because
// after ',' the loop goes back and finds ']'.
bool Reader::array(TomlValue& out, std::size_t depth) {
  const std::size_t open = i_;
  ++i_;
  out = TomlValue::array();
  while (true) {
    if (!array_space()) return false;
    if (at_end()) return fail(open, "unterminated array");
    if (s_[i_] == ']') {
      ++i_;
      return true;
    }
    TomlValue item;
    // Elements are read with indexed=false, so inline tables inside arrays get no index record and
    // no value in an array gets an origin.
    if (!value(item, depth, false)) return false;
    TomlAccess::items(out).push_back(std::move(item));
    if (!array_space()) return false;
    if (at_end()) return fail(open, "unterminated array");
    if (s_[i_] == ',') {
      ++i_;
      continue;
    }
    if (s_[i_] == ']') {
      ++i_;
      return true;
    }
    return fail(i_, "expected ',' or ']' in an array");
  }
}

// A brace-delimited table on one line. Blanks only, no line breaks, no comma before '}'. Dotted
// keys inside it build dotted tables local to it.
bool Reader::inline_table(TomlValue& out, std::size_t depth, bool indexed) {
  const std::size_t open = i_;
  ++i_;
  out = TomlValue::table();
  TomlAccess::set_form(out, TomlForm::inline_table);
  // A record is made only for inline tables reached through indexed values, that is, not inside
  // arrays, and only when the reader was asked for the index.
  std::uint32_t record = kTomlNone;
  if (indexed && indexing_) {
    record = at32(index_->inline_tables.size());
    index_->inline_tables.emplace_back().open = at32(open);
  }
  skip_ws();
  if (i_ < s_.size() && s_[i_] == '}') {
    ++i_;
  } else {
    while (true) {
      TomlInlineEntry entry;
      entry.begin = at32(i_);
      // A separate buffer per level: the enclosing key's parts stay alive while this nested table
      // is read. Its level is lower, and deque::emplace_back leaves existing buffers in place.
      Key& parts = key_buffer(depth);
      if (!key(parts)) return false;
      if (depth + parts.size() > kTomlMaxDepth) return fail(entry.begin, "key nested too deeply");
      skip_ws();
      if (at_end() || s_[i_] != '=') return fail(i_, "expected '=' after the key");
      ++i_;
      skip_ws();
      entry.value_begin = at32(i_);
      TomlValue v;
      if (!value(v, depth + parts.size(), indexed)) return false;
      entry.value_end = at32(i_);
      if (record != kTomlNone) {
        TomlOrigin own;
        // The entry's number is taken before its push, so it equals the entry's index in
        // `entries`.
        if (TomlAccess::origin(v) != UINT32_MAX) own = index_->origins[TomlAccess::origin(v)];
        own.container = record;
        own.entry = at32(index_->inline_tables[record].entries.size());
        set_origin(v, own);
        entry.key = index_key(parts);
        index_->inline_tables[record].entries.push_back(entry);
      }
      if (!insert_dotted(out, parts, std::move(v), TomlOrigin{.container = record}, false)) {
        return false;
      }
      skip_ws();
      if (at_end()) return fail(open, "unterminated inline table");
      if (s_[i_] == '}') {
        ++i_;
        break;
      }
      if (s_[i_] != ',') return fail(i_, "expected ',' or '}' in an inline table");
      ++i_;
      skip_ws();
      if (i_ < s_.size() && s_[i_] == '}') return fail(i_, "trailing comma in an inline table");
    }
  }
  // `close` is the '}' just consumed. The table's origin names only its own record, and the caller
  // adds statement or container and entry.
  if (record != kTomlNone) {
    index_->inline_tables[record].close = at32(i_ - 1);
    set_origin(out, TomlOrigin{.inline_table = record});
  }
  return true;
}

// Counts the bytes handed to read_toml by every thread. Relaxed order suffices, as it is only a
// running total.
std::atomic<std::size_t> bytes_read{0};

}  // namespace

bool read_toml(std::string_view text, TomlParsed& out, TomlReadFailure& failure, bool with_index) {
  bytes_read.fetch_add(text.size(), std::memory_order_relaxed);
  // `out` is reset first, so the index, including the resumes the reader writes through its
  // reference, starts empty.
  out = TomlParsed{};
  Reader reader(text, failure, out.index.resumes);
  return reader.document(out, with_index);
}

bool read_toml_value(std::string_view text, TomlValue& out, TomlReadFailure& failure,
                     std::vector<std::size_t>& resumes) {
  Reader reader(text, failure, resumes);
  return reader.single_value(out);
}

std::size_t toml_bytes_read() { return bytes_read.load(std::memory_order_relaxed); }

// Reads one simple key from the start of `text`. The failure record is local and is dropped, and
// bytes after the key are not looked at.
std::string toml_key_name(std::string_view text) {
  TomlReadFailure failure;
  std::vector<std::size_t> resumes;
  Reader reader(text, failure, resumes);
  return reader.simple_key_name();
}

}  // namespace kovra::config
