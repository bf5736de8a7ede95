#include "base/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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

// An object of `count` members "k0", "k1", ... holding their numbers.
std::string object_text(std::size_t count) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

// The entries and index slots examined to read an object of `count` members and then to look
// each of them up.
std::uint64_t steps_to_read_and_look_up(std::size_t count) {
  const std::string text = object_text(count);
  const std::uint64_t before = json_detail::lookup_steps;
  auto value = parse_json(text);
  EXPECT_TRUE(value);
  if (!value) return 0;
  EXPECT_EQ(value->size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string key = "k" + std::to_string(i);
    EXPECT_TRUE(value->contains(key));
    EXPECT_EQ(value->at(key), i);
  }
  return json_detail::lookup_steps - before;
}

// Reading an object and finding each of its keys takes work in proportion to its size: a few
// steps per key, about four times the work for four times the keys (not sixteen).
TEST(JsonObjectTest, ALargeObjectIsReadAndSearchedInProportionToItsSize) {
  const std::uint64_t small = steps_to_read_and_look_up(5000);
  const std::uint64_t large = steps_to_read_and_look_up(20000);
  EXPECT_LT(large, 6 * small);
  EXPECT_LT(large, 10u * 20000u);
}

// A name given twice keeps the place of its first appearance and the value given last, in small
// objects and large ones, at every depth.
TEST(JsonObjectTest, ANameGivenAgainKeepsItsPlaceAndTakesTheLastValue) {
  for (const std::size_t count : {3u, 40u, 5000u}) {
    SCOPED_TRACE(count);
    std::string text = object_text(count);
    text.insert(text.size() - 1, ",\"k1\":\"again\",\"inner\":{\"a\":1,\"a\":[2]}");
    auto value = parse_json(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), count + 1);
    EXPECT_EQ(std::next(value->begin()).key(), "k1");
    EXPECT_EQ((*value)["k1"], "again");
    EXPECT_EQ(value->back(), Json::parse(R"({"a": [2]})"));
  }
}

// Random edits of one object, checked after each against a plain list of entries: the object
// finds what the list holds, where the list holds it, as it grows past the size at which it
// keeps an index and shrinks below it again, twice.
TEST(JsonObjectTest, EditsKeepTheKeysFindable) {
  constexpr std::uint32_t kKeys = 200;
  std::mt19937 random(20240611);
  std::vector<std::pair<std::string, int>> model;
  Json object = Json::object();
  auto key_of = [](std::uint32_t n) { return "key" + std::to_string(n); };
  auto model_find = [&](const std::string& key) {
    return std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
  };
  std::size_t largest = 0;
  for (int step = 0; step < 2400; ++step) {
    // Mostly growth in the first half of each round, mostly removal in the second.
    const std::uint32_t action = random() % 10;
    const std::string key = key_of(random() % kKeys);
    const bool growing = step % 1200 < 600;
    if (action < (growing ? 6u : 2u)) {
      object[key] = step;
      if (auto found = model_find(key); found != model.end()) {
        found->second = step;
      } else {
        model.emplace_back(key, step);
      }
    } else if (action < 8) {
      auto found = model_find(key);
      EXPECT_EQ(object.erase(key), found != model.end() ? 1u : 0u);
      if (found != model.end()) model.erase(found);
    } else if (action == 8 && !model.empty()) {
      // A run of entries taken out at once.
      const std::size_t from = random() % model.size();
      const std::size_t to = std::min<std::size_t>(model.size(), from + 1 + random() % 5);
      object.erase(std::next(object.begin(), static_cast<std::ptrdiff_t>(from)),
                   std::next(object.begin(), static_cast<std::ptrdiff_t>(to)));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(from),
                  model.begin() + static_cast<std::ptrdiff_t>(to));
    } else {
      // A copy, and a value moved through, find the same keys.
      Json copy = object;
      object = std::move(copy);
    }
    largest = std::max(largest, model.size());
    ASSERT_EQ(object.size(), model.size()) << "step " << step;
    std::vector<std::ptrdiff_t> place(kKeys, -1);
    for (std::size_t i = 0; i < model.size(); ++i) {
      place[std::stoul(model[i].first.substr(3))] = static_cast<std::ptrdiff_t>(i);
    }
    for (std::uint32_t n = 0; n < kKeys; ++n) {
      const std::string probe = key_of(n);
      auto found = object.find(probe);
      if (place[n] < 0) {
        ASSERT_EQ(found, object.end()) << "step " << step << " " << probe;
      } else {
        ASSERT_EQ(std::distance(object.begin(), found), place[n]) << "step " << step;
        ASSERT_EQ(found.value(), model[static_cast<std::size_t>(place[n])].second);
      }
    }
  }
  EXPECT_GT(largest, 48u);
  EXPECT_LT(model.size(), 32u);
  object.clear();
  EXPECT_FALSE(object.contains(key_of(1)));
  object[key_of(1)] = 1;
  EXPECT_EQ(object.size(), 1u);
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
      {"-0", true},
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

// -0 keeps its sign wherever it stands among other numbers and texts that look like it.
TEST(JsonNumberTest, MinusZeroKeepsItsSign) {
  const std::string text = R"({"a":[-0,0,"-0",-0.0,-0e0,1e-0,-10,-0],"-0":{"b":-0},"c":"\"-0",)"
                           R"("d":-0})";
  auto value = parse_json(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(json_compact(*value), text);
  EXPECT_TRUE(number_text((*value)["a"][0]));
  EXPECT_EQ((*value)["a"][1], 0);
  EXPECT_TRUE(number_text((*value)["d"]));
  // Read as plain numbers, -0 is 0.
  JsonReadOptions plain;
  plain.keep_number_text = false;
  EXPECT_EQ((*parse_json("[-0]", plain))[0], 0);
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
