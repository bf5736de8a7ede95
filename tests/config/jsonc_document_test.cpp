// The JSON-with-comments editor: the JSONTestSuite through its reader (no crash or hang, deep
// nesting included), the properties it lists, and edits whose whole text is compared.
#include "config/jsonc_document.h"

#include <gtest/gtest.h>

#include <set>

#include "base/json.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

namespace fs = std::filesystem;

// Parses text the test expects to be valid and reports the reader's reason if it is not.
JsoncDocument parsed(std::string text) {
  auto doc = JsoncDocument::parse(std::move(text));
  EXPECT_TRUE(doc) << doc.error().reason;
  return std::move(*doc);
}

// Offsets index text(), begin included and end excluded; for {"a": 1} the value runs from 6 to 7
// and reads "1".
std::string value_text(const JsoncDocument& doc, std::size_t i) {
  const auto& p = doc.properties()[i];
  return doc.text().substr(p.value_begin, p.value_end - p.value_begin);
}

TEST(JsoncSuiteTest, EveryParsingCaseEndsAndOnlyRelaxedSyntaxIsAcceptedBeyondJson) {
  const fs::path suite = testing::testdata_dir() / "json-test-suite" / "test_parsing";
  KOVRA_NEED_SUITE(suite);
  // The must-reject cases that are JSON with comments or trailing commas, which this reader
  // accepts on purpose (VS Code writes and reads both).
  const std::set<std::string> relaxed = {
      "n_array_extra_comma.json",
      "n_array_number_and_comma.json",
      "n_object_trailing_comma.json",
      "n_object_trailing_comment.json",
      "n_object_trailing_comment_slash_open.json",
      "n_structure_object_with_comment.json",
  };
  std::set<std::string> accepted_n;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    const std::string text = testing::read_file(entry.path());
    ++cases;
    // Positions are 1-based, so any refusal must report a line of at least 1.
    const auto checked = check_jsonc(text);
    if (name.starts_with("y_")) {
      EXPECT_TRUE(checked) << name << ": " << checked.error().reason;
    }
    // Accepted must-reject cases are collected and must equal the relaxed set exactly, so any
    // other extra leniency fails the test.
    if (name.starts_with("n_") && checked) accepted_n.insert(name);
    if (!checked) {
      EXPECT_GE(checked.error().line, 1u) << name;
    }

    // Objects list the same property names as the JSON reader finds.
    auto doc = JsoncDocument::parse(text);
    // For valid JSON objects, the listed names must equal the JSON reader's keys as sets, so
    // duplicate names collapse on both sides.
    const auto json = parse_json(text);
    if (name.starts_with("y_") && json && json->is_object()) {
      ASSERT_TRUE(doc) << name;
      std::set<std::string> names;
      for (const auto& p : doc->properties()) names.insert(p.name);
      std::set<std::string> keys;
      for (const auto& [key, value] : json->items()) keys.insert(key);
      EXPECT_EQ(names, keys) << name;
    } else if (doc) {
      EXPECT_TRUE(checked) << name;
    }
    // Every object of the suite takes a replaced value and an appended property.
    if (doc) {
      for (std::size_t i = 0; i < doc->properties().size(); ++i) {
        // Each edit works on a fresh copy so edits do not pile up, and each must succeed on any
        // parsed object.
        JsoncDocument edited = *doc;
        EXPECT_TRUE(edited.replace_value(i, "[1, {\"x\": null}]")) << name;
      }
      JsoncDocument edited = *doc;
      EXPECT_TRUE(edited.append_property("new", "\"v\"")) << name;
    }
  }
  EXPECT_EQ(accepted_n, relaxed);
  EXPECT_GT(cases, 300);
}

TEST(JsoncSuiteTest, DeepNestingReadsWithoutRecursion) {
  const std::size_t depth = 100000;
  // 100000 balanced brackets are read and an unclosed run is refused; a recursive reader would run
  // out of stack here.
  EXPECT_TRUE(check_jsonc(std::string(depth, '[') + std::string(depth, ']')));
  EXPECT_FALSE(check_jsonc(std::string(depth, '[')));
  std::string objects;
  for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(depth, '}');
  // Only the root property is listed; its value ends one byte before the root's closing brace, the
  // file's last byte.
  auto doc = JsoncDocument::parse(objects);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->properties().size(), 1u);
  EXPECT_EQ(doc->properties()[0].name, "a");
  EXPECT_EQ(doc->properties()[0].value_end, objects.size() - 1);
}

TEST(JsoncReadTest, RefusalsNameTheirFaultAndPosition) {
  struct Case {
    std::string text;
    JsoncFault fault;
    std::size_t line, column;
  };
  // Columns count characters, not bytes: in {"中": tru} the fault is at t, column 7, though it is
  // byte 9; an open comment is reported where it starts, and a lone surrogate at its backslash.
  const std::vector<Case> cases = {
      {"", JsoncFault::no_value, 1, 1},
      {"// only a comment\n/* and another */\n", JsoncFault::no_value, 3, 1},
      {"[1, 2]", JsoncFault::not_object, 1, 1},
      {"  \"text\"", JsoncFault::not_object, 1, 3},
      {"{} {}", JsoncFault::trailing_text, 1, 4},
      {"{\n  \"a\" 1\n}", JsoncFault::syntax, 2, 7},
      {"{\"中\": tru}", JsoncFault::syntax, 1, 7},
      {"{\"a\": 1 /* open", JsoncFault::syntax, 1, 9},
      {"{\"a\": \"\\ud800\"}", JsoncFault::syntax, 1, 8},
      {"{'a': 1}", JsoncFault::syntax, 1, 2},
      {"{\"a\": [1,,2]}", JsoncFault::syntax, 1, 10},
  };
  for (const auto& c : cases) {
    auto doc = JsoncDocument::parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().fault, c.fault) << c.text;
    EXPECT_EQ(doc.error().line, c.line) << c.text;
    EXPECT_EQ(doc.error().column, c.column) << c.text;
  }
}

TEST(JsoncReadTest, ListsRootPropertiesWithDecodedNames) {
  const JsoncDocument doc = parsed(
      "// settings\n{\n  \"a\\u002Eb\": 1, /* c */ \"\\ud83d\\ude00\": [1, {\"nested\": 2}],\n"
      "  \"obj\": {\"a.b\": 3},\n  \"a.b\": \"x\",\n}\n");
  std::vector<std::string> names;
  for (const auto& p : doc.properties()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.b", "\xF0\x9F\x98\x80", "obj", "a.b"}));
  // find returns every matching root index in order and never looks into nested objects.
  EXPECT_EQ(doc.find("a.b"), (std::vector<std::size_t>{0, 3}));
  EXPECT_TRUE(doc.find("nested").empty());
  EXPECT_EQ(value_text(doc, 1), "[1, {\"nested\": 2}]");
  EXPECT_EQ(value_text(doc, 2), "{\"a.b\": 3}");
}

// ---------------------------------------------------------------------------------------------
// Edits

TEST(JsoncEditTest, ReplacingAValueChangesOnlyItsBytes) {
  // CRLF endings and comments around the value must all survive a replacement.
  JsoncDocument doc = parsed(
      "// VS Code settings\r\n"
      "{\r\n"
      "    \"editor.fontSize\": 14, // big\r\n"
      "    /* the login */\r\n"
      "    \"claudeCode.disableLoginPrompt\": false, // was off\r\n"
      "    \"files.exclude\": { \"**/.git\": true, },\r\n"
      "}\r\n");
  ASSERT_TRUE(doc.replace_value(1, "true"));
  EXPECT_EQ(doc.text(),
            "// VS Code settings\r\n"
            "{\r\n"
            "    \"editor.fontSize\": 14, // big\r\n"
            "    /* the login */\r\n"
            "    \"claudeCode.disableLoginPrompt\": true, // was off\r\n"
            "    \"files.exclude\": { \"**/.git\": true, },\r\n"
            "}\r\n");
  // false to true shortened the text by one byte, so the later property's offsets must have moved
  // for this read to succeed.
  ASSERT_TRUE(doc.replace_value(2, "{\"a\": [1]}"));
  EXPECT_EQ(value_text(doc, 2), "{\"a\": [1]}");
}

TEST(JsoncEditTest, ValuesThatAreNotOneJsonValueAreRefused) {
  JsoncDocument doc = parsed("{\"a\": 1}");
  // Refused: two values, empty text, leading white space, a trailing comment, a partial token and
  // an open array; the text must stay as it was.
  for (std::string bad : {"1, \"b\": 2", "", " true", "true // c", "tru", "[1,"}) {
    EXPECT_FALSE(doc.replace_value(0, bad)) << bad;
    EXPECT_FALSE(doc.append_property("b", bad)) << bad;
  }
  // An index past the last property is refused too.
  EXPECT_FALSE(doc.replace_value(5, "1"));
  EXPECT_EQ(doc.text(), "{\"a\": 1}");
}

TEST(JsoncEditTest, AppendingFollowsTheObjectsLayout) {
  struct Case {
    const char* name;
    std::string before, after;
  };
  // The new property copies the object's layout: one-line objects stay on one line with their own
  // separators, multi-line ones reuse the last property's indent (four spaces if there is none)
  // and the file's line ending, a trailing comma is kept, and a comma goes before a comment that
  // follows the last value.
  const std::vector<Case> cases = {
      {"empty object", "{}", "{\n    \"k\": true\n}"},
      {"empty object with a space", "{ }\n", "{ \n    \"k\": true\n}\n"},
      {"empty multi-line object with a comment", "{\r\n  // nothing yet\r\n}\r\n",
       "{\r\n  // nothing yet\r\n    \"k\": true\r\n}\r\n"},
      {"one-line object", "{\"a\": 1}", "{\"a\": 1, \"k\": true}"},
      {"one-line object, its own separators", "{ \"a\":1,\"b\":2 }",
       "{ \"a\":1,\"b\":2,\"k\":true }"},
      {"one-line object with a trailing comma", "{\"a\": 1,}", "{\"a\": 1, \"k\": true,}"},
      {"multi-line, comment after the last value",
       "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ] // last\n}\n",
       "{\n  \"a\": 1,\n  \"b\": [\n    2\n  ], // last\n  \"k\": true\n}\n"},
      {"multi-line with a trailing comma and comments", "{\n\t\"a\": 1, // one\n\t/* block */\n}\n",
       "{\n\t\"a\": 1, // one\n\t\"k\": true,\n\t/* block */\n}\n"},
      {"trailing comma on the next line", "{\n  \"a\": 1\n  ,\n}",
       "{\n  \"a\": 1\n  ,\n  \"k\": true,\n}"},
      {"closing brace right after the last value", "{\n  \"a\": 1}",
       "{\n  \"a\": 1,\n  \"k\": true}"},
      {"CRLF line endings", "{\r\n  \"a\": 1\r\n}\r\n",
       "{\r\n  \"a\": 1,\r\n  \"k\": true\r\n}\r\n"},
  };
  for (const auto& c : cases) {
    JsoncDocument doc = parsed(c.before);
    auto r = doc.append_property("k", "true");
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(doc.text(), c.after) << c.name;
  }
}

TEST(JsoncEditTest, AppendedNamesAreEscaped) {
  JsoncDocument doc = parsed("{}");
  // The name is written as an escaped JSON string and properties() decodes it back to the
  // original.
  ASSERT_TRUE(doc.append_property("say \"hi\"\n", "1"));
  ASSERT_EQ(doc.properties().size(), 1u);
  EXPECT_EQ(doc.properties()[0].name, "say \"hi\"\n");
  EXPECT_EQ(doc.text(), "{\n    \"say \\\"hi\\\"\\n\": 1\n}");
}

// Found by tests/fuzz/jsonc_edit_fuzz: a name that is not UTF-8 was written as another name (its
// bad bytes replaced), and the edit still reported success.
TEST(JsoncEditTest, ANameThatCannotBeWrittenAsItIsIsRefused) {
  const std::string text = "{\"cde.disableLoginPrompt\": true, \"a\": \"\\ud83d\\ude00\"}";
  JsoncDocument doc = parsed(text);
  // A name that is not valid UTF-8 is refused with the text unchanged, and the settings edit
  // refuses the same way.
  EXPECT_FALSE(doc.append_property("\xff", "true"));
  EXPECT_EQ(doc.text(), text);
  EXPECT_FALSE(edit_vscode_settings(text, "k\xc3", "1"));
}

// ---------------------------------------------------------------------------------------------
// VS Code's settings file

TEST(VscodeSettingsTest, SetsTheOneRootPropertyOrRefusesAsTheImportSays) {
  const std::string kName = "claudeCode.disableLoginPrompt";
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // empty: refused with `error`
    std::string error;
  };
  // Byte-order marks are dropped and not written back, blank text becomes a new object, an escaped
  // name still matches, and a same-named property in a nested object leaves the root one to be
  // appended.
  const std::vector<Case> cases = {
      {"missing file or empty text", "", "{\n    \"claudeCode.disableLoginPrompt\": true\n}", ""},
      {"byte-order marks and white space only", "\xEF\xBB\xBF\xEF\xBB\xBF \n",
       "{\n    \"claudeCode.disableLoginPrompt\": true\n}", ""},
      {"a byte-order mark is not written back", "\xEF\xBB\xBF{\"a\": 1}",
       "{\"a\": 1, \"claudeCode.disableLoginPrompt\": true}", ""},
      {"false becomes true, comments stay",
       "{\n  // login\n  \"claudeCode.disableLoginPrompt\": false, // off\n  \"x\": 1,\n}",
       "{\n  // login\n  \"claudeCode.disableLoginPrompt\": true, // off\n  \"x\": 1,\n}", ""},
      {"a string value is replaced", "{\"claudeCode.disableLoginPrompt\": \"yes\"}",
       "{\"claudeCode.disableLoginPrompt\": true}", ""},
      {"a name written with an escape counts", "{\"claudeCode\\u002edisableLoginPrompt\": null}",
       "{\"claudeCode\\u002edisableLoginPrompt\": true}", ""},
      {"the same name in a nested object does not count",
       "{\n  \"[python]\": {\"claudeCode.disableLoginPrompt\": false}\n}",
       "{\n  \"[python]\": {\"claudeCode.disableLoginPrompt\": false},\n"
       "  \"claudeCode.disableLoginPrompt\": true\n}",
       ""},
      {"comment only", "// nothing here\n", "", "VS Code 设置文件格式有误，VS Code 未修改。"},
      {"an array", "[]", "", "VS Code 设置文件格式有误，VS Code 未修改。"},
      {"broken", "{\"a\": }", "", "VS Code 设置文件格式有误，VS Code 未修改。"},
      {"twice", "{\"claudeCode.disableLoginPrompt\": 1,\n \"claudeCode.disableLoginPrompt\": 2}",
       "", "VS Code 设置里有重复的 claudeCode.disableLoginPrompt，VS Code 未修改。"},
  };
  for (const auto& c : cases) {
    auto r = edit_vscode_settings(c.before, kName, "true");
    if (c.after.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, c.after) << c.name;
    }
  }
}

}  // namespace
}  // namespace kovra::config
