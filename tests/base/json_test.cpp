#include "base/json.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(JsonObjectTest, GrowingAnObjectMovesItsValues) {
  Json object = Json::object();
  object["big"] = Json::array({1, 2, 3});
  const Json* first_item = &object["big"][0];
  for (int i = 0; i < 100; ++i) object["k" + std::to_string(i)] = i;
  object.emplace("e", 1);
  const Json more = {{"i", 2}, {"big", 0}};
  object.insert(more.cbegin(), more.cend());  // a key already there is left alone
  // The array was handed on, not copied: its items are where they were.
  EXPECT_EQ(&object["big"][0], first_item);
  EXPECT_EQ(object.size(), 103u);
  EXPECT_EQ(object["i"], 2);
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  EXPECT_EQ(keys.front(), "big");
  EXPECT_EQ(keys[1], "k0");
  EXPECT_EQ(keys.back(), "i");
  // An existing key keeps its place, and reaching it never moves the object's entries.
  while (object.size() < object.get_ref<const Json::object_t&>().capacity()) {
    object["fill" + std::to_string(object.size())] = 0;
  }
  const Json* k5 = &object["k5"];
  object["k5"] = "again";
  EXPECT_EQ(&object["k5"], k5);
  EXPECT_EQ(std::next(object.begin(), 6).value(), "again");
  EXPECT_EQ(object["big"][0], 1);
}

TEST(JsonNestingTest, CountsBracketsOutsideStrings) {
  EXPECT_TRUE(json_nesting_within("[[]]", 2));
  EXPECT_FALSE(json_nesting_within("[[[]]]", 2));
  EXPECT_FALSE(json_nesting_within("{\"a\":{\"b\":[1]}}", 2));
  EXPECT_TRUE(json_nesting_within("[\"[[[\\\"[[\"]", 1));
  EXPECT_TRUE(json_nesting_within("[][][][]", 1));  // siblings are not deeper
  EXPECT_FALSE(parse_json(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_TRUE(parse_json(std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']')));
}

// A number the value type cannot hold as written prints back as it was written; one it holds
// stays an ordinary number.
TEST(JsonNumberTest, NumbersPrintAsWritten) {
  const std::pair<const char*, bool> cases[] = {
      // text, kept as its text
      {"123456789012345678901234567890", true},
      {"18446744073709551616", true},
      {"-9223372036854775809", true},
      {"1.50", true},
      {"1e3", true},
      {"0.1000000000000000055511151231257827", true},
      {"18446744073709551615", false},
      {"-9223372036854775808", false},
      {"1.5", false},
      {"0.1", false},
      {"1e+21", false},
      {"-0.0", false},
  };
  for (const auto& [text, kept] : cases) {
    SCOPED_TRACE(text);
    const std::string document = std::string("{\"n\": ") + text + ", \"list\": [" + text + "]}";
    auto value = parse_json(document);
    ASSERT_TRUE(value);
    EXPECT_EQ(number_text((*value)["n"]) != nullptr, kept);
    EXPECT_EQ((*value)["n"].is_number(), !kept);
    EXPECT_EQ(json_compact(*value), std::string("{\"n\":") + text + ",\"list\":[" + text + "]}");
    EXPECT_EQ(json_pretty(*value),
              std::string("{\n  \"n\": ") + text + ",\n  \"list\": [\n    " + text + "\n  ]\n}\n");
    // A value read back from what was printed is the same value.
    EXPECT_EQ(parse_json(json_compact(*value)), value);
  }
}

// The printers keep nlohmann's layout for everything else.
TEST(JsonNumberTest, PrintersMatchTheLibraryLayout) {
  const Json value = Json::parse(
      R"({"a": {}, "b": [], "c": {"d": [1, -2, 2.5, true, null, "中\u0001\"\\"]}, "": {"e": {"f": 1}}})");
  EXPECT_EQ(json_pretty(value), value.dump(2, ' ', false) + "\n");
  EXPECT_EQ(json_compact(value), value.dump());
  const Json bad_text = std::string("a\xff");
  EXPECT_EQ(json_compact(bad_text), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace kovra
