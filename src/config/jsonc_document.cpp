/*
 * Reads and edits JSON-with-comments text without touching the bytes an edit does not change.
 * Reader walks the text once as a state machine over an explicit stack of open containers. For a
 * root object it records each property's decoded name and the byte ranges of its name and value,
 * and parse keeps those ranges with the text. replace_value and append_property splice a new text
 * from those ranges and hand it to adopt, which parses it again and takes it only when every
 * untouched property keeps its name and value bytes.
 */
#include "config/jsonc_document.h"

#include "base/json.h"
#include "base/text.h"

namespace kovra::config {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one JSON-with-comments value without recursion: containers are kept on an explicit
// stack. When the top-level value is an object, its properties are recorded.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool run();

  JsoncError error;
  bool root_is_object = false;
  // root_begin is the first byte of the top-level value; open and close are the root object's
  // braces and stay 0 when the root is not an object.
  std::size_t root_begin = 0;
  std::size_t open = 0;
  std::size_t close = 0;
  // Only root-object properties; each gets its name when its key is read and its value range once
  // that value has been read.
  std::vector<JsoncProperty> properties;

 private:
  // Always answers false so that callers can write return fail(...); the line and column are
  // derived from the same offset.
  bool fail(JsoncFault fault, std::size_t at, std::string reason) {
    error.fault = fault;
    error.offset = at;
    error.reason = std::move(reason);
    const TextPosition pos = text_position(s_, at);
    error.line = pos.line;
    error.column = pos.column;
    return false;
  }
  bool skip_space();
  bool string(std::string* decoded);
  bool number();
  bool literal();
  // A value ended at i_: where to go next.
  void value_done();

  // The token kinds allowed next: value_or_close follows '[' or an array comma, and key_or_close
  // follows '{' or an object comma, which is what lets empty containers and trailing commas
  // through.
  enum class Expect : std::uint8_t { value, value_or_close, key_or_close, colon, comma_or_close };

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<bool> stack_;  // true: object, false: array
  Expect expect_ = Expect::value;
  bool done_ = false;
};

bool Reader::skip_space() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    // Only ASCII white space counts here; any other Unicode space reaches literal() and is refused
    // as an unexpected character.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i_;
    } else if (c == '/') {
      if (i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        // A line comment ends just before its line break, which the next round skips as white
        // space; at the end of the text the comment simply runs out.
        const auto nl = s_.find('\n', i_);
        i_ = nl == std::string_view::npos ? s_.size() : nl;
      } else if (i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        const auto end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) {
          return fail(JsoncFault::syntax, i_, "unterminated block comment");
        }
        i_ = end + 2;
      } else {
        return fail(JsoncFault::syntax, i_, "unexpected '/'");
      }
    } else {
      break;
    }
  }
  return true;
}

bool Reader::string(std::string* decoded) {
  // Starts at the opening quote and ends past the closing one; with decoded null it only
  // validates, which is how string values and nested keys are skipped.
  const std::size_t open_at = i_;
  ++i_;
  while (true) {
    if (i_ >= s_.size()) return fail(JsoncFault::syntax, open_at, "unterminated string");
    const auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '"') {
      ++i_;
      return true;
    }
    // Raw bytes below 0x20 are refused; bytes 0x80 and up are copied unchanged because run has
    // already checked the UTF-8.
    if (c < 0x20) return fail(JsoncFault::syntax, i_, "control character in a string");
    if (c != '\\') {
      if (decoded) decoded->push_back(static_cast<char>(c));
      ++i_;
      continue;
    }
    const std::size_t at = i_;
    if (i_ + 1 >= s_.size()) return fail(JsoncFault::syntax, at, "unfinished escape");
    const char e = s_[i_ + 1];
    i_ += 2;
    char plain = 0;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        plain = e;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        return fail(JsoncFault::syntax, at, "invalid escape");
    }
    if (e != 'u') {
      if (decoded) decoded->push_back(plain);
      continue;
    }
    // Reads exactly four hex digits at i_ and advances past them only when all four are valid.
    auto unit = [&](char32_t& out) {
      if (i_ + 4 > s_.size()) return false;
      out = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const int h = hex_value(s_[i_ + k]);
        if (h < 0) return false;
        out = out * 16 + static_cast<char32_t>(h);
      }
      i_ += 4;
      return true;
    };
    char32_t cp;
    if (!unit(cp)) return fail(JsoncFault::syntax, at, "invalid unicode escape");
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(JsoncFault::syntax, at, "lone surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      char32_t low;
      if (i_ + 2 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
        return fail(JsoncFault::syntax, at, "lone surrogate");
      }
      i_ += 2;
      if (!unit(low) || low < 0xDC00 || low > 0xDFFF) {
        return fail(JsoncFault::syntax, at, "lone surrogate");
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (decoded) *decoded += utf8_encode(cp);
  }
}

// Called only when s_[i_] is '-' or a digit. It checks the number grammar but not what follows, so
// "01" stops after the 0 and the 1 is refused by the next state.
bool Reader::number() {
  const std::size_t start = i_;
  if (s_[i_] == '-') ++i_;
  if (i_ >= s_.size() || !is_digit(s_[i_]))
    return fail(JsoncFault::syntax, start, "invalid number");
  // A leading zero is consumed alone, since no further integer digits may follow it.
  if (s_[i_] == '0') {
    ++i_;
  } else {
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  if (i_ < s_.size() && s_[i_] == '.') {
    ++i_;
    if (i_ >= s_.size() || !is_digit(s_[i_])) {
      return fail(JsoncFault::syntax, start, "invalid number");
    }
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ >= s_.size() || !is_digit(s_[i_])) {
      return fail(JsoncFault::syntax, start, "invalid number");
    }
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
  }
  return true;
}

bool Reader::literal() {
  for (std::string_view word : {"true", "false", "null"}) {
    // A prefix match: "trueish" consumes true here, and the leftover letters fail as the next
    // token.
    if (s_.substr(i_, word.size()) == word) {
      i_ += word.size();
      return true;
    }
  }
  return fail(JsoncFault::syntax, i_, "unexpected character");
}

void Reader::value_done() {
  if (stack_.empty()) {
    done_ = true;
    return;
  }
  // At depth one inside the root object, the value just ended belongs to the last recorded
  // property; for a nested container this runs after its pop, so value_end covers the whole
  // container.
  if (stack_.size() == 1 && root_is_object) properties.back().value_end = i_;
  expect_ = Expect::comma_or_close;
}

bool Reader::run() {
  // UTF-8 is checked over the whole text before reading, so the string reader can copy non-ASCII
  // bytes as they stand.
  if (auto good = utf8_valid_prefix(s_); good != s_.size()) {
    return fail(JsoncFault::syntax, good, "invalid UTF-8");
  }
  if (!skip_space()) return false;
  if (i_ >= s_.size()) return fail(JsoncFault::no_value, i_, "no value");
  root_begin = i_;
  while (!done_) {
    if (!skip_space()) return false;
    if (i_ >= s_.size()) return fail(JsoncFault::syntax, i_, "unexpected end of the text");
    const char c = s_[i_];
    switch (expect_) {
      case Expect::value_or_close:
        // ']' is taken here right after '[' or after an array's trailing comma.
        if (c == ']') {
          ++i_;
          stack_.pop_back();
          value_done();
          break;
        }
        [[fallthrough]];
      case Expect::value: {
        // The value's start is recorded before any container is pushed, so an object or array
        // value's range begins at its bracket.
        if (stack_.size() == 1 && root_is_object) properties.back().value_begin = i_;
        if (c == '{') {
          if (stack_.empty()) {
            root_is_object = true;
            open = i_;
          }
          stack_.push_back(true);
          ++i_;
          expect_ = Expect::key_or_close;
        } else if (c == '[') {
          stack_.push_back(false);
          ++i_;
          expect_ = Expect::value_or_close;
        } else {
          bool ok;
          if (c == '"') {
            ok = string(nullptr);
          } else if (c == '-' || is_digit(c)) {
            ok = number();
          } else {
            ok = literal();
          }
          if (!ok) return false;
          value_done();
        }
        break;
      }
      case Expect::key_or_close:
        if (c == '}') {
          if (stack_.size() == 1 && root_is_object) close = i_;
          ++i_;
          stack_.pop_back();
          value_done();
        } else if (c == '"') {
          const std::size_t begin = i_;
          // Names are decoded and kept only for the root object's own properties; deeper keys are
          // just validated.
          if (stack_.size() == 1) {
            JsoncProperty property;
            property.name_begin = begin;
            if (!string(&property.name)) return false;
            property.name_end = i_;
            properties.push_back(std::move(property));
          } else if (!string(nullptr)) {
            return false;
          }
          expect_ = Expect::colon;
        } else {
          return fail(JsoncFault::syntax, i_, "expected a property name or '}'");
        }
        break;
      case Expect::colon:
        if (c != ':') return fail(JsoncFault::syntax, i_, "expected ':'");
        ++i_;
        expect_ = Expect::value;
        break;
      case Expect::comma_or_close:
        if (c == ',') {
          ++i_;
          expect_ = stack_.back() ? Expect::key_or_close : Expect::value_or_close;
        } else if (c == (stack_.back() ? '}' : ']')) {
          if (stack_.size() == 1 && root_is_object) close = i_;
          ++i_;
          stack_.pop_back();
          value_done();
        } else {
          return fail(JsoncFault::syntax, i_, "expected ',' or a closing bracket");
        }
        break;
    }
  }
  if (!skip_space()) return false;
  if (i_ < s_.size()) return fail(JsoncFault::trailing_text, i_, "text after the value");
  return true;
}

std::string newline_of(std::string_view text) {
  // The first line break decides: CRLF when '\r' precedes it, else LF, which is also the answer
  // for text with no line break.
  const auto nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

bool only_blanks(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string check_failed() { return "修改后的 JSON 无法按预期读回，为避免损坏你的配置已停止。"; }

}  // namespace

tl::expected<void, JsoncError> check_jsonc(std::string_view text) {
  Reader reader(text);
  if (!reader.run()) return tl::unexpected(reader.error);
  return {};
}

tl::expected<JsoncDocument, JsoncError> JsoncDocument::parse(std::string text) {
  Reader reader(text);
  if (!reader.run()) return tl::unexpected(reader.error);
  if (!reader.root_is_object) {
    JsoncError error;
    error.fault = JsoncFault::not_object;
    error.offset = reader.root_begin;
    error.reason = "the top-level value is not an object";
    const TextPosition pos = text_position(text, error.offset);
    error.line = pos.line;
    error.column = pos.column;
    return tl::unexpected(std::move(error));
  }
  JsoncDocument doc;
  doc.properties_ = std::move(reader.properties);
  doc.open_ = reader.open;
  doc.close_ = reader.close;
  doc.text_ = std::move(text);
  return doc;
}

std::vector<std::size_t> JsoncDocument::find(std::string_view name) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < properties_.size(); ++i) {
    if (properties_[i].name == name) out.push_back(i);
  }
  return out;
}

// Keeps `text` only when it reads back with the same properties, in the same order and with
// the same value bytes, except property `changed` (replaced or newly appended), which is named
// `name` and holds exactly `value_json`.
Result<void> JsoncDocument::adopt(std::string text, std::size_t changed, std::string_view name,
                                  std::string_view value_json) {
  auto next = parse(std::move(text));
  if (!next) return fail(check_failed());
  const auto& now = next->properties_;
  // A replacement keeps the count; an append passes changed = properties_.size(), so with 3
  // properties the new text must hold exactly 4.
  const std::size_t expected = std::max(properties_.size(), changed + 1);
  if (now.size() != expected) return fail(check_failed());
  for (std::size_t i = 0; i < now.size(); ++i) {
    const auto value = std::string_view(next->text_)
                           .substr(now[i].value_begin, now[i].value_end - now[i].value_begin);
    if (i == changed) {
      // A name that is not valid UTF-8 would be written as another name.
      if (value != value_json || now[i].name != name) return fail(check_failed());
      continue;
    }
    const auto& old = properties_[i];
    const auto old_value =
        std::string_view(text_).substr(old.value_begin, old.value_end - old.value_begin);
    if (now[i].name != old.name || value != old_value) return fail(check_failed());
  }
  *this = std::move(*next);
  return {};
}

Result<void> JsoncDocument::replace_value(std::size_t index, std::string_view value_json) {
  // value_json must be one complete value without outer ASCII white space, because adopt compares
  // it byte for byte with the value range the reader records, and that range never includes
  // surrounding space.
  if (index >= properties_.size() || !check_jsonc(value_json) ||
      trim_ascii(value_json).size() != value_json.size()) {
    return fail(check_failed());
  }
  const auto& p = properties_[index];
  // Only the old value's bytes are replaced; everything before value_begin and from value_end on
  // is kept.
  std::string text = text_.substr(0, p.value_begin);
  text += value_json;
  text.append(text_, p.value_end, std::string::npos);
  return adopt(std::move(text), index, p.name, value_json);
}

Result<void> JsoncDocument::append_property(std::string_view name, std::string_view value_json) {
  if (!check_jsonc(value_json) || trim_ascii(value_json).size() != value_json.size()) {
    return fail(check_failed());
  }
  const std::string_view s = text_;
  const std::string nl = newline_of(s);
  std::string separator = ": ";
  if (!properties_.empty()) {
    const auto& last = properties_.back();
    const auto between = s.substr(last.name_end, last.value_begin - last.name_end);
    // The last property's colon spacing is reused when only blanks surround its colon; e.g. "a" :
    // 1 gives " : ". A comment there falls back to ": ".
    if (trim_ascii(between) == ":") separator = std::string(between);
  }
  // The name is encoded with json_compact, so quotes and escapes in it come out as valid JSON.
  const std::string property =
      json_compact(Json(std::string(name))) + separator + std::string(value_json);

  // The indentation of the line a position stands on, when only blanks come before it.
  auto indent_at = [&](std::size_t pos) -> std::optional<std::string> {
    const auto nl_at = s.rfind('\n', pos == 0 ? 0 : pos - 1);
    const std::size_t line = nl_at == std::string_view::npos || pos == 0 ? 0 : nl_at + 1;
    const auto before = s.substr(line, pos - line);
    // A position on the first line gives nullopt, as does any non-blank before pos.
    if (!only_blanks(before) || line == 0) return std::nullopt;
    return std::string(before);
  };
  // After the blanks and comments that follow `pos` on its own line (before its line break).
  auto line_tail = [&](std::size_t pos) {
    while (pos < s.size()) {
      if (s[pos] == ' ' || s[pos] == '\t') {
        ++pos;
      } else if (s.substr(pos, 2) == "//") {
        auto end = s.find('\n', pos);
        if (end == std::string_view::npos) return s.size();
        // A line comment ends the tail at its line break, before the '\r' of a CRLF, so text
        // inserted there lands ahead of the line ending.
        return end > pos && s[end - 1] == '\r' ? end - 1 : end;
      } else if (s.substr(pos, 2) == "/*") {
        pos = s.find("*/", pos + 2) + 2;
      } else {
        break;
      }
    }
    return pos;
  };
  // The next token after `pos`, past white space and comments.
  auto next_token = [&](std::size_t pos) {
    while (pos < s.size()) {
      if (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r') {
        ++pos;
      } else if (s.substr(pos, 2) == "//") {
        auto end = s.find('\n', pos);
        pos = end == std::string_view::npos ? s.size() : end;
      } else if (s.substr(pos, 2) == "/*") {
        pos = s.find("*/", pos + 2) + 2;
      } else {
        break;
      }
    }
    return pos;
  };

  std::string text;
  auto insert = [&](std::size_t pos, const std::string& what) {
    text = std::string(s.substr(0, pos)) + what + std::string(s.substr(pos));
  };

  if (properties_.empty()) {
    const std::string indent = "    ";
    const auto inner = s.substr(open_ + 1, close_ - open_ - 1);
    const auto nl_at = s.rfind('\n', close_);
    // When the braces already span lines and '}' follows only blanks on its line, the new line
    // goes just above the '}' line; otherwise line breaks are added around the property, so {}
    // becomes a three-line object.
    if (inner.find('\n') != std::string_view::npos && nl_at != std::string_view::npos &&
        only_blanks(s.substr(nl_at + 1, close_ - nl_at - 1))) {
      insert(nl_at + 1, indent + property + nl);
    } else {
      insert(close_, nl + indent + property + nl);
    }
    return adopt(std::move(text), properties_.size(), name, value_json);
  }

  const auto& first = properties_.front();
  const auto& last = properties_.back();
  const std::size_t after = next_token(last.value_end);
  // A comma after the last value, even past comments, means the file uses trailing commas, and the
  // new property then gets one too.
  const bool trailing_comma = after < s.size() && s[after] == ',';
  // The object counts as multi-line when a line break stands between '{' and the first name, or
  // between the last value and '}'.
  const bool multi_line =
      s.substr(open_, first.name_begin - open_).find('\n') != std::string_view::npos ||
      s.substr(last.value_end, close_ - last.value_end).find('\n') != std::string_view::npos;

  if (multi_line) {
    const std::string indent =
        indent_at(last.name_begin).value_or(indent_at(first.name_begin).value_or("    "));
    if (trailing_comma) {
      insert(line_tail(after + 1), nl + indent + property + ",");
    } else {
      const std::size_t pos = line_tail(last.value_end);
      // The comma goes right after the old value, and that line's comments stay on it: "a": 1 // x
      // becomes "a": 1, // x, with the new property on the next line.
      text = std::string(s.substr(0, last.value_end)) + "," +
             std::string(s.substr(last.value_end, pos - last.value_end)) + nl + indent + property +
             std::string(s.substr(pos));
    }
  } else {
    // Separated as the last two properties are, else by one space.
    std::string gap = " ";
    if (properties_.size() >= 2) {
      const auto& prev = properties_[properties_.size() - 2];
      const auto between = s.substr(prev.value_end, last.name_begin - prev.value_end);
      const auto comma = between.find(',');
      if (comma != std::string_view::npos && only_blanks(between.substr(comma + 1)) &&
          only_blanks(between.substr(0, comma))) {
        // Example: {"a": 1,  "b": 2} gives the gap "  " and ends as {"a": 1,  "b": 2,  "n": v}.
        gap = std::string(between.substr(comma + 1));
      }
    }
    if (trailing_comma) {
      // With a trailing comma the property goes after that comma: {"a": 1,} becomes {"a": 1, "n":
      // v,}.
      insert(after + 1, gap + property + ",");
    } else {
      insert(last.value_end, "," + gap + property);
    }
  }
  return adopt(std::move(text), properties_.size(), name, value_json);
}

Result<std::string> edit_vscode_settings(std::string_view text, std::string_view name,
                                         std::string_view value_json) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // A blank text counts as an empty object; the stripped U+FEFF bytes are not put back into the
  // answer.
  const std::string source = trim_unicode(text).empty() ? std::string("{}") : std::string(text);
  auto doc = JsoncDocument::parse(source);
  if (!doc) return fail("VS Code 设置文件格式有误，VS Code 未修改。");
  const auto hits = doc->find(name);
  // With more than one property of that name, the edit is refused rather than changing one of
  // them.
  if (hits.size() > 1) {
    return fail(fmt("VS Code 设置里有重复的 {}，VS Code 未修改。", name));
  }
  auto edited = hits.empty() ? doc->append_property(name, value_json)
                             : doc->replace_value(hits.front(), value_json);
  if (!edited) return fail("无法解析 VS Code 设置，VS Code 未修改。");
  return doc->text();
}

}  // namespace kovra::config
