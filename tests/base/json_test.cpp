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

}  // namespace
}  // namespace kovra
