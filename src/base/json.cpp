#include "base/json.h"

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

// Builds the value as nlohmann's own reader does, except for a number that the value type
// cannot hold as written (an integer past 64 bits, a fraction or exponent that would print
// differently): that one keeps its text, so a file the program rewrites keeps the numbers it
// does not own exactly as they were.
class KeepingReader : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  KeepingReader(Json& root, std::string& scratch)
      : json_sax_dom_parser(root, false),
        scratch_(scratch),
        printer_(nlohmann::detail::output_adapter<char, std::string>(scratch), ' ',
                 Json::error_handler_t::strict) {}

  bool number_float(double value, const std::string& text) {
    scratch_.clear();
    printer_.dump(Json(value), false, false, 0);
    if (scratch_ == text) return json_sax_dom_parser::number_float(value, text);
    Json::binary_t kept(std::vector<std::uint8_t>(text.begin(), text.end()), kJsonNumberText);
    return binary(kept);
  }

 private:
  std::string& scratch_;
  Serializer printer_;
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
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::optional<Json> parse_json(std::string_view text) {
  // nlohmann's reader takes a NUL byte for the end of the text and ignores what follows, so a
  // file with one would be read as a shorter one. A NUL is never valid in JSON text.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The reader itself is iterative, but what is done with a value afterwards is not.
  if (!json_nesting_within(text)) return std::nullopt;
  Json value;
  std::string scratch;
  KeepingReader reader(value, scratch);
  if (!Json::sax_parse(text.begin(), text.end(), &reader) || reader.is_errored()) {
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
