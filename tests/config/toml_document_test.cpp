// The format-keeping TOML editor: reading (typed values, raw texts, errors with line and
// column) and every edit on small fixtures whose whole text is compared afterwards.
#include "config/toml_document.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/toml_syntax.h"

namespace kovra::config {
namespace {

// Parses a fixture and records a failure with the parser's message if it is refused. It then
// returns an empty default document, so the calling test goes on and fails on its own checks
// instead of dereferencing an empty result.
TomlDocument parsed(std::string text) {
  auto doc = TomlDocument::parse(std::move(text));
  EXPECT_TRUE(doc) << doc.error().message();
  return doc ? std::move(*doc) : TomlDocument();
}

// Builds the provider table used as the new entry in several tests. The expected texts list its
// keys in the order they are set here, so a written table follows insertion order.
TomlValue provider_table() {
  TomlValue table = TomlValue::table();
  table.set("name", TomlValue::string("Kovra 中转站"));
  table.set("base_url", TomlValue::string("https://relay.example/v1"));
  table.set("wire_api", TomlValue::string("responses"));
  table.set("requires_openai_auth", TomlValue::boolean(true));
  return table;
}

// Key path of the provider entry that the provider tests replace or add.
const TomlKeyPath kKovra = {"model_providers", "kovra"};

// ---------------------------------------------------------------------------------------------
// Reading

TEST(TomlReadTest, ErrorsNameLineAndColumnInCharacters) {
  // Each case holds a text and where its error must be reported. Lines and columns both count from
  // 1.
  struct Case {
    std::string text;
    std::size_t line, column;
  };
  // Worked example for the second case: k, space, =, space, the quote, the two CJK characters, the
  // quote and a space take columns 1 to 9, so the stray x is column 10. Counting bytes would give
  // 14, since each CJK character is three UTF-8 bytes. In the last case the byte-order mark takes
  // column 1, so the lone byte after "a = " is column 6.
  const std::vector<Case> cases = {
      {"a = 1\nb = \n", 2, 5},                // value missing at the line break
      {"k = \"中文\" x\n", 1, 10},            // columns count characters, not bytes
      {"a = 1\r\nb = 2\r\n[a]\r\n", 3, 2},    // table over a value, reported at its key
      {"x = 1\ny = \"\\q\"\n", 2, 6},         // unknown escape
      {"# ok\n\n[t]\nv = 1\nv = 2\n", 5, 1},  // duplicate key
      {"s = 'a\rb'\n", 1, 7},                 // a carriage return alone
      {"a = [1,\n2,,3]\n", 2, 3},             // double comma inside a multi-line array
      {"\xEF\xBB\xBF"
       "a = \xC3\n",
       1, 6},  // invalid UTF-8 (the mark counts as one)
  };
  // Besides the numbers, each case checks the fixed phrase that position_text builds from the same
  // line and column.
  for (const auto& c : cases) {
    auto doc = TomlDocument::parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().line, c.line) << c.text;
    EXPECT_EQ(doc.error().column, c.column) << c.text;
    EXPECT_EQ(doc.error().position_text(), "TOML parse error at line " + std::to_string(c.line) +
                                               ", column " + std::to_string(c.column));
  }
}

TEST(TomlReadTest, TypedValuesRawTextsAndForms) {
  // Lines end in CRLF here, so a raw text spanning lines keeps the carriage return, as the list's
  // expected raw text shows.
  const TomlDocument doc = parsed(
      "title = 'single'  # comment\r\n"
      "hex = 0x1F\r\n"
      "big = 1_000\r\n"
      "pi = +3.14e0\r\n"
      "when = 1979-05-27 07:32:00-08:00\r\n"
      "day = 1979-05-27\r\n"
      "ml = \"\"\"\r\nline\\\r\n   more\"\"\"\r\n"
      "inline = { a = 1, b.c = \"x\" }\r\n"
      "list = [ 1, # one\r\n 2 ]\r\n"
      "dotted.key = true\r\n"
      "[table.sub]\r\n"
      "[[aot]]\r\n"
      "n = 1\r\n");
  // Values read in their type while raw() keeps the written form: the quote style of 'single' and
  // the digits 0x1F, which read as 31.
  EXPECT_EQ(*doc.find({"title"})->as_string(), "single");
  EXPECT_EQ(doc.find({"title"})->raw(), "'single'");
  EXPECT_EQ(doc.find({"hex"})->as_integer(), 31);
  EXPECT_EQ(doc.find({"hex"})->raw(), "0x1F");
  // as_number gives a double for an integer too, so 1_000 reads as 1000.0. as_integer gives
  // nothing for a float instead of converting it.
  EXPECT_EQ(doc.find({"big"})->as_number(), 1000.0);
  EXPECT_EQ(doc.find({"pi"})->as_floating(), 3.14);
  EXPECT_FALSE(doc.find({"pi"})->as_integer());
  const TomlDateTime* when = doc.find({"when"})->as_date_time();
  ASSERT_NE(when, nullptr);
  EXPECT_EQ(doc.find({"when"})->type(), TomlType::offset_date_time);
  EXPECT_EQ(when->date, (TomlDate{1979, 5, 27}));
  EXPECT_EQ(when->time, (TomlTime{7, 32, 0, 0}));
  // The -08:00 offset is kept as minutes: -8 × 60 = -480.
  EXPECT_EQ(when->offset_minutes, -480);
  EXPECT_EQ(doc.find({"day"})->type(), TomlType::local_date);
  // The line-ending backslash drops the CRLF and the indentation after it, so "line" and "more"
  // join with nothing between them.
  EXPECT_EQ(*doc.find({"ml"})->as_string(), "linemore");
  EXPECT_EQ(doc.find({"inline"})->form(), TomlForm::inline_table);
  EXPECT_EQ(doc.find({"inline"})->raw(), "{ a = 1, b.c = \"x\" }");
  EXPECT_EQ(*doc.find({"inline", "b", "c"})->as_string(), "x");
  EXPECT_EQ(doc.find({"list"})->items().size(), 2u);
  EXPECT_EQ(doc.find({"list"})->raw(), "[ 1, # one\r\n 2 ]");
  // A table made only by dotted keys has the dotted form and no raw text. A table named only by
  // the deeper [table.sub] header is implicit.
  EXPECT_EQ(doc.find({"dotted"})->form(), TomlForm::dotted);
  EXPECT_TRUE(doc.find({"dotted"})->raw().empty());
  EXPECT_EQ(doc.find({"table"})->form(), TomlForm::implicit);
  EXPECT_EQ(doc.find({"table", "sub"})->form(), TomlForm::header);
  EXPECT_TRUE(doc.find({"aot"})->is_array_of_tables());
  EXPECT_EQ(doc.find({"aot"})->items()[0].get("n")->as_integer(), 1);

  // The root table's items in the order of the text.
  std::vector<std::string> keys;
  // entries() keeps text order, and a table built from several lines is listed once, where it is
  // first named.
  for (const auto& entry : doc.root().entries()) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "hex", "big", "pi", "when", "day", "ml",
                                            "inline", "list", "dotted", "table", "aot"}));
}

TEST(TomlReadTest, ParseTomlTextDropsMarksAndNamesThePathOnFailure) {
  // With no text at all the result is an empty document, not an error. The path only appears in
  // messages.
  auto empty = parse_toml_text(std::nullopt, "/home/u/.codex/config.toml");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), "");
  EXPECT_TRUE(empty->root().entries().empty());

  // Both leading byte-order marks are dropped from the stored text, not just the first.
  auto marked = parse_toml_text("\xEF\xBB\xBF\xEF\xBB\xBFmodel = \"x\"\n", "config.toml");
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->text(), "model = \"x\"\n");
  EXPECT_EQ(*marked->find({"model"})->as_string(), "x");

  // On failure parse_toml_text returns only a message naming the path. parse_toml_config keeps the
  // error with its line and column.
  auto broken = parse_toml_text("model = \n", "/home/u/.codex/config.toml");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "/home/u/.codex/config.toml 格式有误，为避免覆盖你的配置已停止。");

  auto checks = parse_toml_config("\xEF\xBB\xBF[a]\n[a]\n");
  ASSERT_FALSE(checks);
  EXPECT_EQ(checks.error().position_text(), "TOML parse error at line 2, column 2");
}

TEST(TomlReadTest, ParseTomlValueKeepsTheTextAndRefusesAnythingButOneValue) {
  // text() keeps the value exactly as written, quotes included.
  auto quoted = parse_toml_value("'zh-CN'");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(*quoted->as_string(), "zh-CN");
  EXPECT_EQ(quoted->text(), "'zh-CN'");
  // 0o17 is octal: 1 × 8 + 7 = 15.
  EXPECT_EQ(parse_toml_value("0o17")->as_integer(), 15);
  EXPECT_EQ(parse_toml_value("{ a = [1, 2] }")->find({"a"})->items().size(), 2u);
  // Each refused input breaks the one-value rule in its own way: nothing at all, whitespace before
  // or after, a second line, a trailing comment, a bare word, an unclosed array, or a month of 13.
  for (std::string bad : {"", " 1", "1 ", "1\nb = 2", "\"a\" # c", "x", "[1,", "1979-13-01"}) {
    EXPECT_FALSE(parse_toml_value(bad)) << bad;
  }
}

// toml++ 3.3.0 has undefined behaviour on such a character right after a line-ending backslash;
// the check hands it an escape instead (the sanitizer build of the tests would catch a slip).
TEST(TomlReadTest, NonAsciiAfterALineEndingBackslashReadsAndEdits) {
  // The string starts with a line-ending backslash and has another before a tab. Both newlines and
  // the whitespace after them are dropped, so the CJK and Cyrillic parts join directly.
  TomlDocument doc = parsed("note = \"\"\"\\\n  「你好」\\\n\tПривет é\"\"\"\n");
  EXPECT_EQ(*doc.find({"note"})->as_string(), "「你好」Привет é");
  // Setting another key makes the document write text. Copying the read value to a new key then
  // writes its kept text, which must read back as the same string.
  ASSERT_TRUE(doc.set({"model"}, TomlValue::string("m")));
  ASSERT_TRUE(doc.set({"copy"}, *doc.find({"note"})));
  EXPECT_EQ(*doc.find({"copy"})->as_string(), "「你好」Привет é");
  // The same case for a single value on its own.
  auto value = parse_toml_value("\"\"\"\\\n。\"\"\"");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value->as_string(), "。");
}

TEST(TomlReadTest, NestingBeyondTheLimitIsRefusedWithoutRecursion) {
  const std::string deep = "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  auto doc = TomlDocument::parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().line, 1u);

  // A header of 20001 dotted parts is refused too, while 100 nested arrays stay within the limit
  // and parse.
  std::string keys = "k";
  for (int i = 0; i < 20000; ++i) keys += ".k";
  EXPECT_FALSE(TomlDocument::parse("[" + keys + "]\n"));
  EXPECT_TRUE(TomlDocument::parse("a = " + std::string(100, '[') + std::string(100, ']')));
}

// ---------------------------------------------------------------------------------------------
// Setting values and keys

TEST(TomlSetTest, ReplacesOnlyTheValueBytes) {
  TomlDocument doc = parsed(
      "# Codex\r\n"
      "model = 'o3'   # the model\r\n"
      "\r\n"
      "[windows]\r\n"
      "  sandbox   =   \"elevated\" # change me\r\n");
  // The literal 'o3' is rewritten as a basic string. The spacing, the comments after the values
  // and the CRLF endings stay byte for byte.
  ASSERT_TRUE(doc.set({"model"}, TomlValue::string("gpt-5")));
  ASSERT_TRUE(doc.set({"windows", "sandbox"}, TomlValue::string("unelevated")));
  EXPECT_EQ(doc.text(),
            "# Codex\r\n"
            "model = \"gpt-5\"   # the model\r\n"
            "\r\n"
            "[windows]\r\n"
            "  sandbox   =   \"unelevated\" # change me\r\n");
  // Setting the same text again changes nothing.
  const std::string before = doc.text();
  // Setting the value that was read writes back its kept raw text, so nothing changes.
  ASSERT_TRUE(doc.set({"model"}, *doc.find({"model"})));
  EXPECT_EQ(doc.text(), before);
}

TEST(TomlSetTest, NewStringsAreEscapedBasicStrings) {
  TomlDocument doc;
  ASSERT_TRUE(doc.set({"path"}, TomlValue::string("C:\\Users\\a \"b\"\n\t\x01 中文")));
  EXPECT_EQ(doc.text(), "path = \"C:\\\\Users\\\\a \\\"b\\\"\\n\\t\\u0001 中文\"\n");
  // Reading the written text back gives the original string.
  EXPECT_EQ(*TomlDocument::parse(doc.text())->find({"path"})->as_string(),
            "C:\\Users\\a \"b\"\n\t\x01 中文");
}

TEST(TomlSetTest, NewRootKeysGoAfterTheLastRootPairAndBeforeTheFirstHeader) {
  struct Case {
    const char* name;
    std::string before, after;
  };
  // Each case names a fixture and gives the text before and after setting model = "m" at the root.
  // The new pair copies the indentation and separator of the last root pair and uses the text's
  // line ending. When there is no root pair and a header follows, a blank line is added after the
  // pair.
  const std::vector<Case> cases = {
      {"after the last root pair", "a = 1\n# note\n\n# about t\n[t]\nx = 1\n",
       "a = 1\nmodel = \"m\"\n# note\n\n# about t\n[t]\nx = 1\n"},
      {"no root pairs: before the header's own comments", "# file\n\n# about t\n[t]\nx = 1\n",
       "# file\n\nmodel = \"m\"\n\n# about t\n[t]\nx = 1\n"},
      {"header on the first line", "[t]\n", "model = \"m\"\n\n[t]\n"},
      {"empty file", "", "model = \"m\"\n"},
      {"only comments, no final line break", "# c", "# c\nmodel = \"m\"\n"},
      {"indentation and separator of the last pair", "  a=1\r\n[t]\r\n",
       "  a=1\r\n  model=\"m\"\r\n[t]\r\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[t]\n", "\xEF\xBB\xBFmodel = \"m\"\n\n[t]\n"},
  };
  for (const auto& c : cases) {
    TomlDocument doc = parsed(c.before);
    auto r = doc.set({"model"}, TomlValue::string("m"));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(doc.text(), c.after) << c.name;
  }
}

TEST(TomlSetTest, NewKeysOfExistingTablesFollowTheTablesForm) {
  struct Case {
    const char* name;
    TomlKeyPath path;
    std::string before, after;
  };
  // Each case sets "v" inside a table that already exists in some form, and the new key follows
  // that form. It can be a pair in the section, a dotted key with the prefix of the existing
  // dotted keys, or a new section after the parent's family. It can also be an entry appended
  // inside the braces, copying the table's own comma spacing, as in ",a.k".
  const std::vector<Case> cases = {
      {"header table: after its last pair, its indentation",
       {"windows", "sandbox"},
       "[windows]\n  mode = 1\n\n# next\n[other]\n",
       "[windows]\n  mode = 1\n  sandbox = \"v\"\n\n# next\n[other]\n"},
      {"header table without pairs",
       {"windows", "sandbox"},
       "[windows]\n[other]\n",
       "[windows]\nsandbox = \"v\"\n[other]\n"},
      {"table that exists only as dotted keys",
       {"windows", "sandbox"},
       "windows.mode = 1\nwindows . other = 2 # c\nz = 3\n",
       "windows.mode = 1\nwindows . other = 2 # c\nwindows.sandbox = \"v\"\nz = 3\n"},
      {"dotted keys inside a section",
       {"t", "a", "new"},
       "[t]\n\ta.x = 1\n\tb = 2\n",
       "[t]\n\ta.x = 1\n\ta.new = \"v\"\n\tb = 2\n"},
      {"missing table below a dotted one",
       {"t", "a", "b", "c"},
       "t.a.x = 1\n",
       "t.a.x = 1\nt.a.b.c = \"v\"\n"},
      {"inline table",
       {"mcp", "x", "timeout"},
       "[mcp]\nx = { command = \"c\" }\n",
       "[mcp]\nx = { command = \"c\", timeout = \"v\" }\n"},
      {"empty inline table", {"t", "k"}, "t = {}\n", "t = { k = \"v\" }\n"},
      {"dotted table inside an inline table",
       {"t", "a", "k"},
       "t = { a.b = 1,x = 2 }\n",
       "t = { a.b = 1,x = 2,a.k = \"v\" }\n"},
      {"table only named by deeper headers: its own section before them",
       {"a", "k"},
       "z = 1\n# about a.b\n[a.b]\nx = 1\n",
       "z = 1\n\n[a]\nk = \"v\"\n\n# about a.b\n[a.b]\nx = 1\n"},
      {"new table: a section after the parent's family",
       {"a", "n", "k"},
       "[a]\nx = 1\n[a.b]\ny = 2\n\n[c]\n",
       "[a]\nx = 1\n[a.b]\ny = 2\n\n[a.n]\nk = \"v\"\n\n[c]\n"},
      {"new top-level table: a section at the end",
       {"desktop", "localeOverride"},
       "model = \"x\"\n\n[t]\n",
       "model = \"x\"\n\n[t]\n\n[desktop]\nlocaleOverride = \"v\"\n"},
      {"tables on the way get no header of their own",
       {"a", "b", "c"},
       "x = 1",
       "x = 1\n\n[a.b]\nc = \"v\"\n"},
  };
  for (const auto& c : cases) {
    TomlDocument doc = parsed(c.before);
    auto r = doc.set(c.path, TomlValue::string("v"));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(doc.text(), c.after) << c.name;
  }
}

TEST(TomlSetTest, AddingAndRemovingATableGivesTheTextBackInCrlf) {
  // The first line ends in CRLF, so the new header, the blank line before it and the new pair all
  // end in CRLF.
  const std::string original = "model = \"x\"\r\n# tail\r\n";
  TomlDocument doc = parsed(original);
  ASSERT_TRUE(doc.set({"desktop", "localeOverride"}, TomlValue::string("zh-CN")));
  EXPECT_EQ(doc.text(), original + "\r\n[desktop]\r\nlocaleOverride = \"zh-CN\"\r\n");
  // Removing the table's only key keeps its empty header. Only removing the table itself gives the
  // original text back, the blank line before the header included.
  ASSERT_TRUE(doc.remove({"desktop", "localeOverride"}));
  EXPECT_EQ(doc.text(), original + "\r\n[desktop]\r\n");
  EXPECT_TRUE(doc.find({"desktop"})->entries().empty());
  ASSERT_TRUE(doc.remove({"desktop"}));
  EXPECT_EQ(doc.text(), original);
}

TEST(TomlSetTest, KeysThroughValuesAreRefusedAndNothingChanges) {
  TomlDocument doc = parsed("a = 1\n[[list]]\nx = 1\n");
  const std::string before = doc.text();
  // Each refusal names the first key on the path that is not a table; an array of tables counts as
  // not a table here.
  auto through_value = doc.set({"a", "b"}, TomlValue::integer(1));
  ASSERT_FALSE(through_value);
  EXPECT_EQ(through_value.error(), "配置里的 a 不是表，未修改");
  auto through_array = doc.set({"list", "x"}, TomlValue::integer(2));
  ASSERT_FALSE(through_array);
  EXPECT_EQ(through_array.error(), "配置里的 list 不是表，未修改");
  // create_table also fails on a key that holds a value, and none of the refused calls touched the
  // text.
  EXPECT_FALSE(doc.create_table({"a"}));
  EXPECT_EQ(doc.text(), before);
  // Removing through a value finds nothing to remove.
  EXPECT_TRUE(doc.remove({"a", "b"}));
  EXPECT_EQ(doc.text(), before);
}

TEST(TomlSetTest, AnEditThatDoesNotReadBackIsRefused) {
  TomlDocument doc = parsed("a = 1\n");
  // The byte 0xFF is not valid UTF-8, so the written text cannot be read back as the same value.
  // set returns an error, and both the text and the tree stay as they were.
  auto r = doc.set({"b"}, TomlValue::string("bad \xFF byte"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "修改 b 后的 TOML 无法按预期读回，为避免损坏你的配置已停止。");
  EXPECT_EQ(doc.text(), "a = 1\n");
  EXPECT_EQ(doc.find({"b"}), nullptr);
}

TEST(TomlSetTest, ValuesReadFromADocumentKeepTheirText) {
  TomlDocument doc = parsed("[old]\nretries = 0x14 # twenty\nname = 'lit'\nlist = [1,2]\n");
  TomlValue table = TomlValue::table();
  // Each copied value keeps its raw text: 0x14 (that is 20), the literal quotes and the unspaced
  // array come out as written. The comment after 0x14 stays with the old line only.
  table.set("retries", *doc.find({"old", "retries"}));
  table.set("name", *doc.find({"old", "name"}));
  table.set("list", *doc.find({"old", "list"}));
  ASSERT_TRUE(doc.set({"new"}, table));
  EXPECT_EQ(doc.text(),
            "[old]\nretries = 0x14 # twenty\nname = 'lit'\nlist = [1,2]\n\n"
            "[new]\nretries = 0x14\nname = 'lit'\nlist = [1,2]\n");
  // A changed copy is written in the default form.
  TomlValue list = *doc.find({"old", "list"});
  // After push_back the copy no longer matches its raw text, so it is written in the default form
  // with ", " between items.
  list.push_back(TomlValue::integer(3));
  ASSERT_TRUE(doc.set({"old", "list"}, list));
  EXPECT_EQ(doc.find({"old", "list"})->raw(), "[1, 2, 3]");
}

TEST(TomlSetTest, ATableBecomesAValueAndTheOtherWayRound) {
  TomlDocument doc = parsed("top = 1\n\n[a]\nx = 1\n\n[a.sub]\ny = 2\n\n[b]\nz = 3\n");
  // Setting a table to a plain value removes its section and its sub-table's section, and writes a
  // = 7 after the last root pair. The [b] section stays.
  ASSERT_TRUE(doc.set({"a"}, TomlValue::integer(7)));
  EXPECT_EQ(doc.text(), "top = 1\na = 7\n\n[b]\nz = 3\n");
  // A table set on a key that holds a value is written inline on that key's line, with its keys in
  // insertion order.
  ASSERT_TRUE(doc.set({"top"}, provider_table()));
  EXPECT_EQ(doc.text(),
            "top = { name = \"Kovra 中转站\", base_url = \"https://relay.example/v1\", "
            "wire_api = \"responses\", requires_openai_auth = true }\na = 7\n\n[b]\nz = 3\n");
}

TEST(TomlSetTest, CreateTableMakesAnEmptySectionOrKeepsTheTable) {
  TomlDocument doc = parsed("x = 1\n");
  // Only the innermost table gets a header, so a stays implicit.
  ASSERT_TRUE(doc.create_table({"a", "b"}));
  EXPECT_EQ(doc.text(), "x = 1\n\n[a.b]\n");
  EXPECT_EQ(doc.find({"a"})->form(), TomlForm::implicit);
  EXPECT_EQ(doc.find({"a", "b"})->form(), TomlForm::header);
  // Creating a table that already exists, even one that is only implicit, changes nothing.
  ASSERT_TRUE(doc.create_table({"a", "b"}));
  EXPECT_EQ(doc.text(), "x = 1\n\n[a.b]\n");
  ASSERT_TRUE(doc.create_table({"a"}));
  EXPECT_EQ(doc.text(), "x = 1\n\n[a.b]\n");
}

// ---------------------------------------------------------------------------------------------
// Removing

TEST(TomlRemoveTest, RemovesKeysEntriesAndTablesLeavingTheRest) {
  struct Case {
    const char* name;
    TomlKeyPath path;
    std::string before, after;
  };
  // Removal takes a pair's whole line with its comment, and a multi-line value over all its lines.
  // It takes an inline entry together with one comma and its spacing, leaving {} when nothing is
  // left. It takes a table with every section and comment inside it, while comments before the
  // next header stay.
  const std::vector<Case> cases = {
      {"the last key of a table keeps its header",
       {"a", "x"},
       "[a]\nx = 1 # c\n\n[b]\ny = 2\n",
       "[a]\n\n[b]\ny = 2\n"},
      {"a key among others, comments above stay",
       {"a", "x"},
       "[a]\n# about x\nx = 1\nz = 2\n",
       "[a]\n# about x\nz = 2\n"},
      {"a multi-line value whole", {"s"}, "s = \"\"\"\nline\n\"\"\"\nt = 1\n", "t = 1\n"},
      {"a dotted key", {"w", "s"}, "w.s = 1\nw.t = 2\n", "w.t = 2\n"},
      {"an inline entry in the middle",
       {"t", "b"},
       "t = { a = 1, b = 2, c = 3 }\n",
       "t = { a = 1, c = 3 }\n"},
      {"the last inline entry", {"t", "c"}, "t = { a = 1 ,  c = 3 }\n", "t = { a = 1 }\n"},
      {"the only inline entry", {"t", "a"}, "t = { a = 1 }\n", "t = {}\n"},
      {"a table with sub-tables; comments after it stay",
       {"a"},
       "x = 1\n\n[a]\nk = 1\n# in a\nm = 2\n\n[a.sub]\nn = 3\n# before b\n[b]\n",
       "x = 1\n\n# before b\n[b]\n"},
      {"a table made by dotted keys", {"w"}, "w.a = 1\nq = 0\nw.b.c = 2\n", "q = 0\n"},
      {"an array of tables", {"list"}, "a = 1\n\n[[list]]\nx = 1\n\n[[list]]\nx = 2\n", "a = 1\n"},
      {"a missing key is already so", {"nope", "x"}, "a = 1\n", "a = 1\n"},
  };
  for (const auto& c : cases) {
    TomlDocument doc = parsed(c.before);
    auto r = doc.remove(c.path);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(doc.text(), c.after) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Replacing one model_providers entry wholesale

TEST(TomlProviderEntryTest, EachFormOfTheOldEntryIsReplacedInItsPlace) {
  struct Case {
    const char* name;
    std::string before, after;
  };
  // Each case writes the provider entry over an old one, or where none exists yet. The old keys,
  // their comments and the old sub-table section go, and the new keys take the old entry's place
  // in the same form. In the dotted-root case they gather where the first old key was, and the old
  // env_key line after the other provider is removed.
  const std::vector<Case> cases = {
      {"a section with a sub-table",
       "model = \"o3\"\n\n"
       "# my relay\n"
       "[model_providers.kovra]\n"
       "name = \"old\" # old name\n"
       "stream_max_retries = 20\n\n"
       "[model_providers.kovra.http_headers]\n"
       "X-Key = \"1\"\n\n"
       "# the other one\n"
       "[model_providers.other]\n"
       "name = \"o\"\n",
       "model = \"o3\"\n\n"
       "# my relay\n"
       "[model_providers.kovra]\n"
       "name = \"Kovra 中转站\"\n"
       "base_url = \"https://relay.example/v1\"\n"
       "wire_api = \"responses\"\n"
       "requires_openai_auth = true\n\n"
       "# the other one\n"
       "[model_providers.other]\n"
       "name = \"o\"\n"},
      {"an inline table",
       "[model_providers]\n"
       "kovra = { name = \"old\", env_key = \"K\" } # keep this comment\n"
       "other = { name = \"o\" }\n",
       "[model_providers]\n"
       "kovra = { name = \"Kovra 中转站\", base_url = \"https://relay.example/v1\", "
       "wire_api = \"responses\", requires_openai_auth = true } # keep this comment\n"
       "other = { name = \"o\" }\n"},
      {"dotted keys at the root",
       "model_providers.kovra.name = \"old\"\n"
       "model_providers.other.name = \"o\"\n"
       "model_providers.kovra.env_key = \"K\"\n",
       "model_providers.kovra.name = \"Kovra 中转站\"\n"
       "model_providers.kovra.base_url = \"https://relay.example/v1\"\n"
       "model_providers.kovra.wire_api = \"responses\"\n"
       "model_providers.kovra.requires_openai_auth = true\n"
       "model_providers.other.name = \"o\"\n"},
      {"dotted keys inside [model_providers]",
       "[model_providers]\r\n  kovra.name = \"old\"\r\n  other.name = \"o\"\r\n",
       "[model_providers]\r\n"
       "  kovra.name = \"Kovra 中转站\"\r\n"
       "  kovra.base_url = \"https://relay.example/v1\"\r\n"
       "  kovra.wire_api = \"responses\"\r\n"
       "  kovra.requires_openai_auth = true\r\n"
       "  other.name = \"o\"\r\n"},
      {"no entry yet, other providers in a section",
       "[model_providers.other]\nname = \"o\"\n\n[mcp_servers.x]\ncommand = \"c\"\n",
       "[model_providers.other]\nname = \"o\"\n\n"
       "[model_providers.kovra]\n"
       "name = \"Kovra 中转站\"\n"
       "base_url = \"https://relay.example/v1\"\n"
       "wire_api = \"responses\"\n"
       "requires_openai_auth = true\n\n"
       "[mcp_servers.x]\ncommand = \"c\"\n"},
      {"no model_providers at all: no header of its own", "model = \"gpt-5\"\n",
       "model = \"gpt-5\"\n\n"
       "[model_providers.kovra]\n"
       "name = \"Kovra 中转站\"\n"
       "base_url = \"https://relay.example/v1\"\n"
       "wire_api = \"responses\"\n"
       "requires_openai_auth = true\n"},
      {"model_providers itself an inline table: the entry joins it",
       "model_providers = { other = { name = \"o\" } }\n",
       "model_providers = { other = { name = \"o\" }, kovra = { name = \"Kovra 中转站\", "
       "base_url = \"https://relay.example/v1\", wire_api = \"responses\", "
       "requires_openai_auth = true } }\n"},
  };
  for (const auto& c : cases) {
    TomlDocument doc = parsed(c.before);
    auto r = doc.set(kKovra, provider_table());
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(doc.text(), c.after) << c.name;
    // Besides the text, the tree must equal the table that was set.
    EXPECT_TRUE(*doc.find(kKovra) == provider_table()) << c.name;
  }
}

TEST(TomlProviderEntryTest, RetryKeysCopiedFromTheOldEntryKeepTheirText) {
  TomlDocument doc = parsed(
      "[model_providers.kovra]\nname = \"old\"\nstream_max_retries = 20\n"
      "request_max_retries = 1_0\nsomething_else = 1\n");
  const TomlValue* old = doc.find(kKovra);
  TomlValue entry = provider_table();
  // stream_idle_timeout_ms is not in the old entry, so get returns null and it is skipped.
  // something_else is never copied, so it disappears. The copied keys land after the four new
  // ones, in the order they were set.
  for (const char* key : {"stream_max_retries", "request_max_retries", "stream_idle_timeout_ms"}) {
    // The copied request_max_retries keeps the text 1_0, not 10.
    if (const TomlValue* v = old->get(key)) entry.set(key, *v);
  }
  ASSERT_TRUE(doc.set(kKovra, entry));
  EXPECT_EQ(doc.text(),
            "[model_providers.kovra]\n"
            "name = \"Kovra 中转站\"\n"
            "base_url = \"https://relay.example/v1\"\n"
            "wire_api = \"responses\"\n"
            "requires_openai_auth = true\n"
            "stream_max_retries = 20\n"
            "request_max_retries = 1_0\n");
}

TEST(TomlProviderEntryTest, AnArrayOfTablesEntryBecomesOneSection) {
  // Both array elements give way to one plain section holding only the new keys.
  TomlDocument doc = parsed(
      "[[model_providers.kovra]]\nname = \"a\"\n\n[[model_providers.kovra]]\nname = \"b\"\n");
  ASSERT_TRUE(doc.set(kKovra, provider_table()));
  EXPECT_EQ(doc.text(),
            "[model_providers.kovra]\n"
            "name = \"Kovra 中转站\"\n"
            "base_url = \"https://relay.example/v1\"\n"
            "wire_api = \"responses\"\n"
            "requires_openai_auth = true\n");
}

// ---------------------------------------------------------------------------------------------
// Many edits and big texts

// A config.toml of `tables` commented MCP server sections, and a [[profiles]] list right after
// the root keys when asked for.
std::string servers_text(std::size_t tables, bool with_profiles = false) {
  // Each server section has a comment line, a literal string with a trailing comment, an array and
  // an inline table, so every edit lands next to text that must survive.
  std::string text = "# servers\nmodel = \"gpt-5\"\n";
  if (with_profiles) text += "[[profiles]]\nname = 'a'\n\n[[profiles]]\nname = 'b'\n";
  for (std::size_t i = 0; i < tables; ++i) {
    const std::string n = std::to_string(i);
    text += "\n# server " + n + "\n[mcp_servers.s" + n + "]\ncommand = 'npx'  # runner\n" +
            "args = [\"-y\", \"@scope/server-" + n + "\"]\nstartup_timeout_sec = 30\n" +
            "env = { TOKEN = \"t" + n + "\" }\n";
  }
  return text;
}

using Edit = std::function<Result<void>(TomlDocument&)>;

// The edits of a fix that changes every server, and of an import after it.
std::vector<Edit> every_server_edits(std::size_t tables) {
  // Three edits for each server (change a value, add a key, remove a key), then three more: 3 ×
  // 200 + 3 = 603 for the 200-server case.
  std::vector<Edit> edits;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::string s = "s" + std::to_string(i);
    edits.push_back([s](TomlDocument& d) {
      return d.set({"mcp_servers", s, "startup_timeout_sec"}, TomlValue::integer(60));
    });
    edits.push_back([s](TomlDocument& d) {
      return d.set({"mcp_servers", s, "enabled"}, TomlValue::boolean(true));
    });
    edits.push_back([s](TomlDocument& d) { return d.remove({"mcp_servers", s, "command"}); });
  }
  edits.push_back([](TomlDocument& d) { return d.set({"model"}, TomlValue::string("o3")); });
  edits.push_back(
      [](TomlDocument& d) { return d.set({"model_provider"}, TomlValue::string("kovra")); });
  edits.push_back([](TomlDocument& d) { return d.set(kKovra, provider_table()); });
  return edits;
}

// The text the edits give when each is made on a fresh reading of the text before it.
std::string edited_one_by_one(const std::string& text, const std::vector<Edit>& edits) {
  // Each step reparses the current text, so the result never relies on state kept from an earlier
  // edit. The incrementally edited document must match it.
  TomlDocument doc = parsed(text);
  for (const Edit& edit : edits) {
    TomlDocument fresh = parsed(doc.text());
    EXPECT_TRUE(edit(fresh));
    doc = fresh;
  }
  return doc.text();
}

TEST(TomlManyEditsTest, EditsOfSingleLinesAndNewSectionsDoNotReadTheWholeTextAgain) {
  const std::string text = servers_text(200);
  const auto edits = every_server_edits(200);
  auto doc = parse_toml_text(text, "config.toml");
  ASSERT_TRUE(doc) << doc.error();
  // toml_bytes_read is a running count, so only its growth during the edits is measured.
  const std::size_t read_before = toml_bytes_read();
  for (const Edit& edit : edits) ASSERT_TRUE(edit(*doc));
  // Each edit reads back only what it writes. The new provider section goes right after the
  // line added to the last server, so the text is made whole and read once before it: 603 edits
  // read the text about twice, not once each.
  EXPECT_LT(toml_bytes_read() - read_before, 2 * text.size());
  // The check before writing reads it whole once more (a text this small is one piece).
  ASSERT_TRUE(doc->check());
  EXPECT_LT(toml_bytes_read() - read_before, 3 * text.size());
  // The kept text must equal the one-by-one result, and the kept tree must equal a fresh parse of
  // the final text.
  EXPECT_EQ(doc->text(), edited_one_by_one(text, edits));
  EXPECT_TRUE(parsed(doc->text()).root() == doc->root());
}

TEST(TomlManyEditsTest, ABigTextIsCheckedWhereTheEditsWrote) {
  for (const bool with_profiles : {false, true}) {
    SCOPED_TRACE(with_profiles ? "with a list of tables first" : "tables only");
    // 5000 sections push the text above 512 KiB, where check reads pieces instead of the whole
    // text. The second round puts an array of tables beside the root keys.
    const std::string text = servers_text(5000, with_profiles);
    ASSERT_GT(text.size(), 512u * 1024);
    const std::vector<Edit> edits = {
        [](TomlDocument& d) { return d.set({"model"}, TomlValue::string("o3")); },
        [](TomlDocument& d) { return d.set({"model_provider"}, TomlValue::string("kovra")); },
        [](TomlDocument& d) {
          return d.set({"mcp_servers", "s2500", "startup_timeout_sec"}, TomlValue::integer(60));
        },
        [](TomlDocument& d) { return d.set(kKovra, provider_table()); },
    };
    auto doc = parse_toml_text(text, "config.toml");
    ASSERT_TRUE(doc) << doc.error();
    for (const Edit& edit : edits) ASSERT_TRUE(edit(*doc));
    // Only the reading done by check is counted here; the edits came before.
    const std::size_t read_before = toml_bytes_read();
    ASSERT_TRUE(doc->check());
    const std::size_t read = toml_bytes_read() - read_before;
    // The pieces around the edits; with the list of tables next to the root keys, what that
    // piece says cannot be matched to the tree alone, and the whole text is read once more.
    if (with_profiles) {
      EXPECT_GT(read, text.size());
    } else {
      // Without the list of tables, the pieces around the four edits stay under half the text.
      EXPECT_LT(read, text.size() / 2);
    }
    EXPECT_EQ(doc->text(), edited_one_by_one(text, edits));
  }
}

// New lines end as the text's first line does, also when an edit before has changed which line
// that is.
TEST(TomlManyEditsTest, ANewLineEndsAsTheFirstLineOfTheEditedText) {
  // Removing first makes the m line the first line, so later new lines take m's ending. That gives
  // CRLF in the first text and LF in the second.
  const std::vector<Edit> edits = {
      [](TomlDocument& d) { return d.remove({"first"}); },
      [](TomlDocument& d) {
        return d.set({"t", "model"}, TomlValue::string("new"));
      },
      [](TomlDocument& d) {
        return d.set({"t", "effort"}, TomlValue::string("high"));
      },
  };
  for (const char* text : {"first = 1\nm = 2 # crlf\r\n[t]\n", "first = 1\r\nm = 2\n[t]\r\n"}) {
    SCOPED_TRACE(text);
    TomlDocument doc = parsed(text);
    for (const Edit& edit : edits) ASSERT_TRUE(edit(doc));
    // edited_one_by_one reparses before each edit and so sees the new first line; the edited
    // document must agree with it.
    EXPECT_EQ(doc.text(), edited_one_by_one(text, edits));
  }
}

TEST(TomlManyEditsTest, ACopyKeepsItsTextWhileTheOtherIsEdited) {
  TomlDocument doc = parsed(servers_text(3));
  ASSERT_TRUE(doc.set({"mcp_servers", "s1", "startup_timeout_sec"}, TomlValue::integer(60)));
  const std::string first = doc.text();
  // Editing the copy must leave doc untouched: its text, its value 60 and its s0 section all stay.
  TomlDocument copy = doc;
  ASSERT_TRUE(copy.set({"mcp_servers", "s1", "startup_timeout_sec"}, TomlValue::integer(90)));
  ASSERT_TRUE(copy.remove({"mcp_servers", "s0"}));
  EXPECT_EQ(doc.text(), first);
  EXPECT_EQ(*doc.find({"mcp_servers", "s1", "startup_timeout_sec"})->as_integer(), 60);
  EXPECT_EQ(copy.find({"mcp_servers", "s0"}), nullptr);
  // check must succeed for both, and the copy's tree must equal a fresh parse of its text.
  EXPECT_TRUE(doc.check());
  EXPECT_TRUE(copy.check());
  EXPECT_TRUE(parsed(copy.text()).root() == copy.root());
}

}  // namespace
}  // namespace kovra::config
