// The TOML editor on any text: an unchanged document prints back byte for byte and reads as
// toml++ reads it (when toml++ reads it at all); after a set, a remove or a new table, the result
// reads back as the old tree with exactly that change (every untouched value the same), and
// toml++ reads it so too once the check before writing passes; or the edit is refused and the
// document is left as it was. Edits made one after the other on one document give the same
// text as the same edits each made on a fresh reading of the text before. Never a crash or a
// hang.
//
// Input: four control bytes (the edit, the key path, a key name, the value), then the TOML text.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "config/toml_document.h"
#include "config/toml_syntax.h"
#include "fuzz_check.h"

namespace kovra::config {
namespace {

using fuzz::pick;

// Key names for new keys: plain, dotted-looking, quoted, empty, with line breaks, not UTF-8.
const char* const kNames[] = {
    "model",    "model_providers", "kovra",       "a",    "b.c", "",  " ",   "key with space",
    "quote\"d", "back\\slash",     "line\nbreak", "中文", "#",   "=", "[x]", "'",
    "\x7f",     "tab\t",           "\xC3",
};

// toml++'s reading of a text this reader accepts; none when toml++ refuses it.
std::optional<TomlValue> tomlplusplus_reading(const std::string& text) {
  TomlParsed parsed;
  TomlReadFailure failure;
  FUZZ_CHECK(read_toml(text, parsed, failure, false));
  return tomlplusplus_tree(text, parsed.index.resumes);
}

void collect_paths(const TomlValue& table, TomlKeyPath& path, std::vector<TomlKeyPath>& out) {
  for (const TomlEntry& entry : table.entries()) {
    if (out.size() >= 64) return;
    path.push_back(entry.key);
    out.push_back(path);
    if (entry.value.is_table()) collect_paths(entry.value, path, out);
    path.pop_back();
  }
}

TomlValue sample_table() {
  TomlValue inner = TomlValue::table();
  inner.set("x", TomlValue::integer(1));
  TomlValue table = TomlValue::table();
  table.set("name", TomlValue::string("Kovra 中转站"));
  table.set("base_url", TomlValue::string("https://relay.example/v1"));
  table.set("requires_openai_auth", TomlValue::boolean(true));
  table.set("nested", inner);
  return table;
}

TomlValue value_for(std::uint8_t selector, const TomlDocument& doc,
                    const std::vector<TomlKeyPath>& paths) {
  TomlDateTime when{{2024, 2, 29}, {23, 59, 60, 999999999}, -90};
  switch (selector % 18) {
    case 0:
      return TomlValue::string("gpt-5");
    case 1:
      return TomlValue::string("a\"b\\c\nd\te\x01\x7f'''\"\"\"");
    case 2:
      return TomlValue::string("中文\u00a0\u2028\U0001F600");
    case 3:
      return TomlValue::string("\xff\xfe not UTF-8");
    case 4:
      return TomlValue::integer(std::numeric_limits<std::int64_t>::min());
    case 5:
      return TomlValue::integer(42);
    case 6:
      return TomlValue::floating(std::numeric_limits<double>::infinity());
    case 7:
      return TomlValue::floating(-0.0);
    case 8:
      return TomlValue::floating(std::nan(""));
    case 9:
      return TomlValue::floating(0.1);
    case 10:
      return TomlValue::boolean(false);
    case 11:
      return TomlValue::date_time(TomlType::offset_date_time, when);
    case 12:
      return TomlValue::date_time(TomlType::local_date, when);
    case 13:
      return TomlValue::date_time(TomlType::local_time, when);
    case 14: {
      TomlValue array = TomlValue::array();
      array.push_back(TomlValue::integer(1));
      array.push_back(TomlValue::string("two"));
      array.push_back(sample_table());
      return array;
    }
    case 15:
      return sample_table();
    case 16:
      return TomlValue::table();
    default: {
      // A value of the document itself, which keeps the text it was written with.
      if (paths.empty()) return TomlValue::string("");
      const TomlValue* found = doc.find(paths[selector % paths.size()]);
      FUZZ_CHECK(found != nullptr);
      return *found;
    }
  }
}

// The tree with `value` at `path`; false when a key on the way holds something else than a table.
bool set_in(TomlValue& table, const TomlKeyPath& path, std::size_t at, const TomlValue& value) {
  if (!table.is_table()) return false;
  if (at + 1 == path.size()) {
    table.set(path[at], value);
    return true;
  }
  const TomlValue* old = table.get(path[at]);
  TomlValue child = old ? *old : TomlValue::table();
  if (!set_in(child, path, at + 1, value)) return false;
  table.set(path[at], std::move(child));
  return true;
}

void erase_in(TomlValue& table, const TomlKeyPath& path, std::size_t at) {
  if (!table.is_table()) return;
  if (at + 1 == path.size()) {
    table.erase(path[at]);
    return;
  }
  const TomlValue* old = table.get(path[at]);
  if (!old || !old->is_table()) return;
  TomlValue child = *old;
  erase_in(child, path, at + 1);
  table.set(path[at], std::move(child));
}

// A removal may also take the tables that only existed through the removed key: the tree read
// back is the expected one with some of the emptied tables on the path gone.
bool same_after_remove(TomlValue expected, const TomlValue& actual, const TomlKeyPath& path) {
  if (actual == expected) return true;
  for (std::size_t n = path.size() - 1; n >= 1; --n) {
    const TomlKeyPath prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
    const TomlValue* table = expected.find(prefix);
    if (!table || !table->is_table() || !table->entries().empty()) return false;
    erase_in(expected, prefix, 0);
    if (actual == expected) return true;
  }
  return false;
}

// The document after a kept edit: its text reads back as `expected` and prints back byte for
// byte; once the check before writing passes, toml++ reads it as `expected` too.
void check_kept(TomlDocument& doc, const TomlValue& expected) {
  FUZZ_CHECK(doc.root() == expected);
  auto again = TomlDocument::parse(doc.text());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->text() == doc.text());
  FUZZ_CHECK(again->root() == expected);
  if (doc.check()) FUZZ_CHECK(tomlplusplus_reading(doc.text()) == expected);
}

// A few more edits chosen by the control bytes, made on `doc` one after the other and on a fresh
// reading of the text before each: both give the same answers, trees and texts.
void check_edits_in_a_row(TomlDocument& doc, const std::vector<TomlKeyPath>& paths,
                          const kovra::fuzz::Input& input) {
  if (paths.empty()) return;
  std::vector<std::function<Result<void>(TomlDocument&)>> edits;
  const TomlKeyPath first = paths[(input.control(1) ^ 0x55u) % paths.size()];
  const TomlKeyPath second = paths[(input.control(2) ^ 0xAAu) % paths.size()];
  TomlKeyPath third = paths[input.control(3) % paths.size()];
  third.push_back(kovra::fuzz::pick(kNames, input.control(0)));
  edits.push_back([&](TomlDocument& d) { return d.set(first, TomlValue::integer(7)); });
  edits.push_back([&](TomlDocument& d) { return d.remove(second); });
  edits.push_back([&](TomlDocument& d) { return d.set(third, TomlValue::string("new")); });
  edits.push_back([&](TomlDocument& d) { return d.set({"kovra fuzz"}, TomlValue::boolean(true)); });
  for (const auto& edit : edits) {
    auto fresh = TomlDocument::parse(doc.text());
    FUZZ_CHECK(fresh.has_value());
    const Result<void> in_a_row = edit(doc);
    const Result<void> alone = edit(*fresh);
    FUZZ_CHECK(in_a_row.has_value() == alone.has_value());
    if (!in_a_row) {
      FUZZ_CHECK(in_a_row.error() == alone.error());
      return;
    }
    FUZZ_CHECK(doc.text() == fresh->text());
    FUZZ_CHECK(doc.root() == fresh->root());
  }
  auto again = TomlDocument::parse(doc.text());
  FUZZ_CHECK(again.has_value() && again->root() == doc.root());
}

// Setting one scalar over another changes no byte outside the old value's text.
void check_scalar_replacement(const std::string& before, const std::string& after,
                              std::string_view old_raw) {
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  FUZZ_CHECK(before.size() - prefix - suffix <= old_raw.size());
}

bool is_scalar(const TomlValue& value) { return !value.is_table() && !value.is_array(); }

// Whether the root table has a key-value line of its own (a value, an inline or dotted table).
bool has_root_pair(const TomlValue& root) {
  for (const TomlEntry& entry : root.entries()) {
    const TomlForm form = entry.value.form();
    if (form != TomlForm::header && form != TomlForm::implicit &&
        form != TomlForm::array_of_tables) {
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace kovra::config

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra::config;
  const kovra::fuzz::Input input(data, size);
  if (!input.complete()) return 0;
  const std::string text(input.text());

  auto parsed = TomlDocument::parse(text);
  if (!parsed) return 0;
  TomlDocument doc = std::move(*parsed);
  FUZZ_CHECK(doc.text() == text);
  const TomlValue before = doc.root();
  const auto tomlplusplus = tomlplusplus_reading(text);
  if (tomlplusplus) FUZZ_CHECK(*tomlplusplus == before);

  std::vector<TomlKeyPath> paths;
  TomlKeyPath walk;
  collect_paths(before, walk, paths);

  // The key path: an existing one, one more key below it, or its parent.
  const std::uint8_t path_byte = input.control(1);
  const std::uint8_t name_byte = input.control(2);
  TomlKeyPath path;
  if (!paths.empty() && path_byte % (paths.size() + 1) != paths.size()) {
    path = paths[path_byte % (paths.size() + 1)];
  }
  switch (name_byte & 3) {
    case 0:
      break;
    case 1:
      path.push_back(kovra::fuzz::pick(kNames, name_byte >> 2));
      break;
    case 2:
      path.push_back(kovra::fuzz::pick(kNames, name_byte >> 2));
      path.push_back(kovra::fuzz::pick(kNames, name_byte >> 4));
      break;
    default:
      if (path.size() > 1) path.pop_back();
      break;
  }
  if (path.empty()) path.push_back(kovra::fuzz::pick(kNames, name_byte >> 2));

  const TomlValue value = value_for(input.control(3), doc, paths);
  const TomlValue* old = before.find(path);

  switch (input.control(0) % 4) {
    case 0:
    case 1: {
      const bool existed = before.find({path.front()}) != nullptr;
      if (!doc.set(path, value)) {
        FUZZ_CHECK(doc.text() == text);
        return 0;
      }
      TomlValue expected = before;
      FUZZ_CHECK(set_in(expected, path, 0, value));
      check_kept(doc, expected);
      if (old && is_scalar(*old) && !old->raw().empty() && is_scalar(value)) {
        check_scalar_replacement(text, doc.text(), old->raw());
      }
      // A key made from nothing and removed again leaves the text as it was, when the text
      // ends with one line break: a last line without one gets it when something is added
      // after it, and a blank last line (nothing but spaces and tabs) reads as the separator
      // added before a new section.
      std::string_view body = text;
      if (body.ends_with('\n')) body.remove_suffix(body.ends_with("\r\n") ? 2 : 1);
      const std::string_view last_line = body.substr(body.rfind('\n') + 1);
      const bool plain_end =
          text.empty() || (body.size() < text.size() &&
                           last_line.find_first_not_of(" \t\r") != std::string_view::npos);
      // Not yet so for the first root key of a text that has only sections: it is added with
      // a blank line before the first header, and that blank line stays when it is removed.
      const bool first_root_pair = path.size() == 1 && !value.is_table() && !has_root_pair(before);
      if (input.control(0) % 4 == 1 && !existed && plain_end && !first_root_pair) {
        FUZZ_CHECK(doc.remove({path.front()}));
        FUZZ_CHECK(doc.text() == text);
      }
      break;
    }
    case 2: {
      if (!doc.remove(path)) {
        FUZZ_CHECK(doc.text() == text);
        return 0;
      }
      if (!old) {
        FUZZ_CHECK(doc.text() == text);
        break;
      }
      TomlValue expected = before;
      erase_in(expected, path, 0);
      FUZZ_CHECK(same_after_remove(expected, doc.root(), path));
      auto again = TomlDocument::parse(doc.text());
      FUZZ_CHECK(again.has_value() && again->root() == doc.root());
      if (doc.check()) FUZZ_CHECK(tomlplusplus_reading(doc.text()) == doc.root());
      break;
    }
    default: {
      if (!doc.create_table(path)) {
        FUZZ_CHECK(doc.text() == text);
        return 0;
      }
      if (old) {
        FUZZ_CHECK(old->is_table());
        FUZZ_CHECK(doc.text() == text);
        break;
      }
      TomlValue expected = before;
      FUZZ_CHECK(set_in(expected, path, 0, TomlValue::table()));
      check_kept(doc, expected);
      break;
    }
  }
  check_edits_in_a_row(doc, paths, input);
  return 0;
}
