#include "base/json.h"

#include <algorithm>
#include <vector>

namespace kovra {

namespace {

using Serializer = nlohmann::detail::serializer<Json>;

// nlohmann's printer for the values it prints as written, and the walk through arrays and
// objects done here, in nlohmann's layout, so that a number kept as its text prints as that
// text. The walk recurses like nlohmann's own; the reader's depth limit bounds it.
class Printer {
 public:
  Printer(std::string& out, bool pretty)
      : out_(out),
        scalars_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                 Json::error_handler_t::replace),
        pretty_(pretty) {}

  void print(const Json& value, std::size_t indent) {
    if (const auto* text = number_text(value)) {
      out_.append(text->begin(), text->end());
    } else if (value.is_object()) {
      print_container(value, indent, '{', '}');
    } else if (value.is_array()) {
      print_container(value, indent, '[', ']');
    } else {
      scalars_.dump(value, false, false, 0);
    }
  }

 private:
  void print_container(const Json& value, std::size_t indent, char open, char close) {
    if (value.empty()) {
      out_ += open;
      out_ += close;
      return;
    }
    out_ += open;
    if (pretty_) out_ += '\n';
    const std::size_t inner = indent + 2;
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out_ += pretty_ ? ",\n" : ",";
      first = false;
      if (pretty_) out_.append(inner, ' ');
      if (value.is_object()) {
        key_.get_ref<std::string&>() = it.key();
        scalars_.dump(key_, false, false, 0);
        out_ += pretty_ ? ": " : ":";
      }
      print(it.value(), inner);
    }
    if (pretty_) {
      out_ += '\n';
      out_.append(indent, ' ');
    }
    out_ += close;
  }

  std::string& out_;
  Serializer scalars_;
  bool pretty_;
  Json key_ = std::string();
};

Json kept_number(const std::string& text) {
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kJsonNumberText);
}

// Calls `visit` with the position of each character outside the text's strings (quotes and
// escapes are the walk's own); it answers the position of the last character it has taken, or
// npos to stop the walk. The text need not be valid JSON.
template <class Visit>
void walk_outside_strings(std::string_view text, Visit visit) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else {
      i = visit(i);
      if (i == std::string_view::npos) return;
    }
  }
}

// Which of the text's numbers, counted from 0 in the order of the text, are written -0: an
// integer the value type holds only as 0. In valid JSON, a minus sign or a digit outside a
// string always begins a number, and the number runs on over the characters that can follow.
std::vector<std::size_t> negative_zeros(std::string_view text) {
  std::vector<std::size_t> found;
  if (text.find("-0") == std::string_view::npos) return found;
  std::size_t numbers = 0;
  walk_outside_strings(text, [&](std::size_t i) {
    const char c = text[i];
    if (c != '-' && (c < '0' || c > '9')) return i;
    const std::size_t end = std::min(text.find_first_not_of("0123456789+-.eE", i), text.size());
    if (text.substr(i, end - i) == "-0") found.push_back(numbers);
    ++numbers;
    return end - 1;
  });
  return found;
}

// Builds the value from nlohmann's reading events, the way its own reader does (the value given
// last for a name takes the place of the name's first appearance), but with objects that find
// their keys at once, and:
// - a number that the value type cannot hold as written (an integer past 64 bits, -0, a
//   fraction or exponent that would print differently) keeps its text, so that a file the
//   program rewrites keeps the numbers it does not own exactly as they were;
// - an object that named a member twice is handed to the caller when it ends.
class Reader {
 public:
  Reader(Json& root, const JsonReadOptions& options, std::string_view text)
      : root_(root),
        options_(options),
        printer_(nlohmann::detail::output_adapter<char, std::string>(scratch_), ' ',
                 Json::error_handler_t::strict) {
    if (options.keep_number_text) negative_zeros_ = negative_zeros(text);
  }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) {
    const std::size_t number = numbers_++;
    while (next_zero_ < negative_zeros_.size() && negative_zeros_[next_zero_] < number) {
      ++next_zero_;
    }
    if (value == 0 && next_zero_ < negative_zeros_.size() &&
        negative_zeros_[next_zero_] == number) {
      return put(kept_number("-0"));
    }
    return put(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    ++numbers_;
    return put(value);
  }
  bool number_float(Json::number_float_t value, const std::string& text) {
    ++numbers_;
    if (!options_.keep_number_text) return put(value);
    scratch_.clear();
    printer_.dump(Json(value), false, false, 0);
    return scratch_ == text ? put(value) : put(kept_number(text));
  }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& value) { return put(std::move(value)); }

  bool start_object(std::size_t) {
    open(put_value(Json::value_t::object));
    return true;
  }
  bool key(std::string& name) {
    Open& object = open_.back();
    auto [entry, added] = object.value->get_ref<Json::object_t&>().emplace(std::move(name), Json());
    if (!added) {
      // Not moved: the object holds the name already.
      if (object.repeated_name.empty() && options_.on_repeated_name) object.repeated_name = name;
    }
    member_ = &entry->second;
    return true;
  }
  bool end_object() {
    Open& object = open_.back();
    if (!object.repeated_name.empty()) {
      options_.on_repeated_name(*object.value, object.repeated_name, open_.size() - 1);
    }
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open(put_value(Json::value_t::array));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    errored_ = true;
    return false;
  }
  bool errored() const { return errored_; }

 private:
  struct Open {
    Json* value;
    std::string repeated_name;
  };

  template <class Value>
  bool put(Value&& value) {
    put_value(std::forward<Value>(value));
    return true;
  }
  // Where the value went: the root, the end of the open array, or the member just named.
  template <class Value>
  Json* put_value(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *open_.back().value;
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }
  void open(Json* value) { open_.push_back(Open{value, {}}); }

  Json& root_;
  const JsonReadOptions& options_;
  std::vector<Open> open_;
  Json* member_ = nullptr;
  bool errored_ = false;
  std::string scratch_;
  Serializer printer_;
  std::vector<std::size_t> negative_zeros_;
  std::size_t next_zero_ = 0;
  std::size_t numbers_ = 0;
};

}  // namespace

const Json::binary_t* number_text(const Json& value) {
  if (!value.is_binary()) return nullptr;
  const Json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kJsonNumberText) return nullptr;
  return &bytes;
}

std::string json_pretty(const Json& value) {
  std::string out;
  Printer(out, true).print(value, 0);
  out += '\n';
  return out;
}

std::string json_compact(const Json& value) {
  std::string out;
  Printer(out, false).print(value, 0);
  return out;
}

bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool within = true;
  walk_outside_strings(text, [&](std::size_t i) {
    const char c = text[i];
    if (c == '[' || c == '{') {
      if (++depth > limit) {
        within = false;
        return std::string_view::npos;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    return i;
  });
  return within;
}

std::optional<Json> parse_json(std::string_view text, const JsonReadOptions& options) {
  // nlohmann's reader takes a NUL byte for the end of the text and ignores what follows, so a
  // file with one would be read as a shorter one. A NUL is never valid in JSON text.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The reader itself is iterative, but what is done with a value afterwards is not.
  if (!json_nesting_within(text)) return std::nullopt;
  Json value;
  Reader reader(value, options, text);
  if (!Json::sax_parse(text.begin(), text.end(), &reader) || reader.errored()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> json_string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<Json> take_moving_last(Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  Json removed = std::move(*found);
  const std::string removed_key(key);
  std::string last_key;
  for (auto it = object.begin(); it != object.end(); ++it) last_key = it.key();
  Json rebuilt = Json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == last_key) continue;
    if (it.key() == removed_key) {
      if (last_key != removed_key) rebuilt[last_key] = std::move(object[last_key]);
      continue;
    }
    rebuilt[it.key()] = std::move(it.value());
  }
  object = std::move(rebuilt);
  return removed;
}

}  // namespace kovra
