// The TOML editor against the TOML 1.0 cases of toml-test: every valid document prints back byte
// for byte, reads as the suite's JSON says and as toml++ reads it, and survives adding and
// removing a root key; every invalid document is refused with a line and a column.
//
// toml++ 3.3.0 agrees with the suite on every valid case (checked below), with one caveat: on
// valid/string/start-mb.toml it reaches __builtin_unreachable (undefined behaviour) in
// is_non_ascii_horizontal_whitespace for the "§" that follows a line-ending backslash; the editor
// hands toml++ such characters as \u escapes (see check_with_tomlplusplus), and so does this test.
// It is not asked about the invalid cases directly: the editor hands it only texts its own reader
// accepted, because a debug build of toml++ 3.3.0 stops on an assertion in parse_key() for the
// text "[" followed by a line break (invalid/key/single-open-bracket.toml) instead of reporting an
// error. With NDEBUG (our builds) it refuses every invalid case of the suite.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <functional>

#include "base/json.h"
#include "base/path_text.h"
#include "config/toml_document.h"
#include "config/toml_syntax.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> suite_files() {
  std::vector<std::string> out;
  std::ifstream list(testing::testdata_dir() / "toml-test" / "files-toml-1.0.0");
  std::string line;
  while (std::getline(list, line)) {
    if (line.ends_with(".toml")) out.push_back(line);
  }
  return out;
}

// The suite's tagged JSON ({"type": ..., "value": ...} for scalars) as a TomlValue.
TomlValue from_tagged(const Json& j) {
  if (j.is_array()) {
    TomlValue out = TomlValue::array();
    for (const auto& item : j) out.push_back(from_tagged(item));
    return out;
  }
  if (j.size() == 2 && j.contains("type") && j.contains("value") && j["type"].is_string() &&
      j["value"].is_string()) {
    const std::string type = j["type"];
    const std::string value = j["value"];
    if (type == "string") return TomlValue::string(value);
    if (type == "bool") return TomlValue::boolean(value == "true");
    if (type == "integer") {
      std::int64_t n = 0;
      std::from_chars(value.data(), value.data() + value.size(), n);
      return TomlValue::integer(n);
    }
    if (type == "float") {
      const std::string_view digits = std::string_view(value).substr(value.starts_with('+'));
      double d = 0;
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), d);
      EXPECT_TRUE(res.ec == std::errc() && res.ptr == digits.data() + digits.size()) << value;
      return TomlValue::floating(d);
    }
    // The four date and time kinds are written in TOML's own syntax.
    auto v = parse_toml_value(value);
    EXPECT_TRUE(v) << value;
    return v ? *v : TomlValue::string("unreadable " + value);
  }
  TomlValue out = TomlValue::table();
  for (const auto& [key, item] : j.items()) out.set(key, from_tagged(item));
  return out;
}

bool has_root_pair(const TomlDocument& doc) {
  for (const auto& entry : doc.root().entries()) {
    if (!entry.value.is_table() || entry.value.is_inline_table()) {
      if (!entry.value.is_array_of_tables()) return true;
    }
  }
  return false;
}

TEST(TomlConformanceTest, ValidCasesPrintBackAndReadAsTheSuiteAndTomlPlusPlus) {
  const fs::path root = testing::testdata_dir() / "toml-test";
  KOVRA_NEED_SUITE(root);
  int cases = 0;
  for (const auto& name : suite_files()) {
    if (!name.starts_with("valid/")) continue;
    ++cases;
    SCOPED_TRACE(name);
    const std::string text = testing::read_file(root / utf8_path(name));
    auto doc = TomlDocument::parse(text);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->text(), text);

    const std::string json_name = name.substr(0, name.size() - 5) + ".json";
    const auto expected_json = parse_json(testing::read_file(root / utf8_path(json_name)));
    ASSERT_TRUE(expected_json);
    const TomlValue expected = from_tagged(*expected_json);
    EXPECT_TRUE(doc->root() == expected) << "our reading differs from the suite";

    TomlParsed ours;
    TomlReadFailure failure;
    ASSERT_TRUE(read_toml(text, ours, failure, false));
    const auto tomlplusplus = tomlplusplus_tree(text, ours.index.resumes);
    ASSERT_TRUE(tomlplusplus) << "toml++ refuses it";
    EXPECT_TRUE(*tomlplusplus == expected) << "toml++ reads it differently from the suite";
    EXPECT_TRUE(check_with_tomlplusplus(text, ours.index.resumes, &expected).same);
  }
  EXPECT_EQ(cases, 210);
}

TEST(TomlConformanceTest, ValidCasesSurviveAddingAndRemovingARootKey) {
  const fs::path root = testing::testdata_dir() / "toml-test";
  KOVRA_NEED_SUITE(root);
  for (const auto& name : suite_files()) {
    if (!name.starts_with("valid/")) continue;
    SCOPED_TRACE(name);
    const std::string text = testing::read_file(root / utf8_path(name));
    auto doc = TomlDocument::parse(text);
    ASSERT_TRUE(doc);
    const TomlValue before = doc->root();

    auto added = doc->set({"kovra added"}, TomlValue::string("值 \"quoted\"\n"));
    ASSERT_TRUE(added) << added.error();
    ASSERT_NE(doc->find({"kovra added"}), nullptr);
    EXPECT_EQ(*doc->find({"kovra added"})->as_string(), "值 \"quoted\"\n");
    EXPECT_TRUE(TomlDocument::parse(doc->text()));

    auto removed = doc->remove({"kovra added"});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(doc->root() == before);
    // After a root key-value line that ends with a line break, the key is one line that comes
    // and goes whole.
    auto original = TomlDocument::parse(text);
    if (has_root_pair(*original) && text.ends_with("\n")) {
      EXPECT_EQ(doc->text(), text);
    }
  }
}

void collect_paths(const TomlValue& table, TomlKeyPath& at, std::vector<TomlKeyPath>& out) {
  for (const auto& entry : table.entries()) {
    at.push_back(entry.key);
    out.push_back(at);
    if (entry.value.is_table()) collect_paths(entry.value, at, out);
    at.pop_back();
  }
}

bool through_a_value(const Result<void>& r) {
  return !r && r.error().find("不是表") != std::string::npos;
}

// Every kind of edit at every key path of every valid case: each must succeed (or, below a
// value, be refused as not a table) and pass the check before writing. The editor checks each
// result against both readers, so a success means the text reads back as the old tree with
// exactly that change.
TEST(TomlConformanceTest, EditsAtEveryKeyPathOfEveryValidCaseReadBack) {
  const fs::path root = testing::testdata_dir() / "toml-test";
  KOVRA_NEED_SUITE(root);
  TomlValue small = TomlValue::table();
  small.set("k", TomlValue::integer(1));
  TomlValue list = TomlValue::array();
  list.push_back(TomlValue::string("a"));
  list.push_back(small);
  int edits = 0;
  for (const auto& name : suite_files()) {
    if (!name.starts_with("valid/")) continue;
    auto doc = TomlDocument::parse(testing::read_file(root / utf8_path(name)));
    ASSERT_TRUE(doc) << name;
    std::vector<TomlKeyPath> paths;
    TomlKeyPath at;
    collect_paths(doc->root(), at, paths);
    for (const auto& path : paths) {
      const std::string where = name + " at " + toml_path_text(path);
      auto below = [&](std::initializer_list<std::string> more) {
        TomlKeyPath p = path;
        p.insert(p.end(), more);
        return p;
      };
      const std::vector<std::pair<const char*, std::function<Result<void>(TomlDocument&)>>> ops = {
          {"set a string", [&](TomlDocument& d) { return d.set(path, TomlValue::string("x")); }},
          {"set a table", [&](TomlDocument& d) { return d.set(path, small); }},
          {"set an array", [&](TomlDocument& d) { return d.set(path, list); }},
          {"remove", [&](TomlDocument& d) { return d.remove(path); }},
          {"add a key below",
           [&](TomlDocument& d) { return d.set(below({"new key"}), TomlValue::integer(2)); }},
          {"add a table two levels below",
           [&](TomlDocument& d) {
             return d.set(below({"new", "deeper"}), small);
           }},
          {"create a table below", [&](TomlDocument& d) { return d.create_table(below({"t"})); }},
          {"copy beside and remove",
           [&](TomlDocument& d) -> Result<void> {
             TomlKeyPath copy = path;
             copy.back() += "-copy";
             auto copied = d.set(copy, *d.find(path));
             return copied ? d.remove(path) : copied;
           }},
      };
      for (const auto& [what, op] : ops) {
        TomlDocument edited = *doc;
        auto r = op(edited);
        ++edits;
        if (through_a_value(r)) continue;
        if (r) r = edited.check();
        EXPECT_TRUE(r) << where << ", " << what << ": " << r.error();
      }
    }
  }
  EXPECT_GT(edits, 5000);
}

TEST(TomlConformanceTest, InvalidCasesAreRefusedWithAPosition) {
  const fs::path root = testing::testdata_dir() / "toml-test";
  KOVRA_NEED_SUITE(root);
  int cases = 0;
  for (const auto& name : suite_files()) {
    if (!name.starts_with("invalid/")) continue;
    ++cases;
    SCOPED_TRACE(name);
    auto doc = TomlDocument::parse(testing::read_file(root / utf8_path(name)));
    ASSERT_FALSE(doc) << "accepted";
    EXPECT_GE(doc.error().line, 1u);
    EXPECT_GE(doc.error().column, 1u);
    EXPECT_TRUE(doc.error().message().starts_with("TOML parse error at line "));
  }
  EXPECT_EQ(cases, 499);
}

}  // namespace
}  // namespace kovra::config
