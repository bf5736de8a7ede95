/*
 * Checks how relay API keys are picked from a key list and how a saved sign-in gets its GPT and
 * Claude keys. pick_relay_key runs on hand-made JSON. ensure_relay_keys runs against the fixture's
 * fake service, which records every request so the tests can check their order, bodies and cookie.
 * The flow these tests pin down is: activate, read the status list, then create a GPT key only
 * when the list has none, stopping at the first failed request.
 */
#include "account/relay_keys.h"

#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "base/text.h"

namespace kovra::account {
namespace {

using testing::FakeReply;

// Only an object whose string "key" starts with "sk-" is usable. For GPT the integer 3 counts as
// the group, so the prefix-less key and the float 3.0 are skipped and "sk-gpt-second" wins. For
// the other group, 3.0 counts, so "sk-float" comes first.
TEST(PickRelayKeyTest, TakesTheFirstUsableKeyOfTheWantedGroup) {
  const Json keys = Json::parse(R"([
    "not an object",
    {"key": "pk-gpt-no-prefix", "group": 3},
    {"key": "sk-float", "group": 3.0},
    {"key": "sk-gpt-second", "group": 3},
    {"key": "sk-text-three", "group": "3"},
    {"key": "sk-one", "group": 1},
    {"key": "sk-no-group"}
  ])");
  EXPECT_EQ(pick_relay_key(keys, true), "sk-gpt-second");
  EXPECT_EQ(pick_relay_key(keys, false), "sk-float");  // 3.0 is not the GPT group

  struct Case {
    const char* keys;
    std::optional<std::string> gpt, other;
  };
  // Traced: the text "gpt" counts as the GPT group and "GPT" does not, "3" does too, "sk-" is
  // usable and "sk" is not, a numeric or missing key is skipped, a null group counts as other, and
  // a non-array gives nothing.
  const Case cases[] = {
      {R"([{"key":"sk-a","group":"gpt"},{"key":"sk-b"}])", "sk-a", "sk-b"},
      {R"([{"key":"sk-a","group":"GPT"}])", std::nullopt, "sk-a"},
      {R"([{"key":"sk-","group":"3"},{"key":"sk","group":"3"}])", "sk-", std::nullopt},
      {R"([{"key":7,"group":2},{"group":2},{"key":"sk-b","group":null}])", std::nullopt, "sk-b"},
      {R"({"key":"sk-a","group":3})", std::nullopt, std::nullopt},
      {R"([])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Json list = Json::parse(c.keys);
    EXPECT_EQ(pick_relay_key(list, true), c.gpt) << c.keys;
    EXPECT_EQ(pick_relay_key(list, false), c.other) << c.keys;
  }
}

class RelayKeysTest : public testing::AccountTest {
 protected:
  // Returns a fresh session with stale keys, so each test can see which keys ensure_relay_keys
  // overwrote.
  Saved signed_in(Json keys) {
    service_.add_account({"u@b.co", "password1", 0, "INV1", std::move(keys)});
    return Saved{service_.open_session("u@b.co"), "u@b.co", "sk-old-gpt", "sk-old-claude"};
  }
};

// "xx-gpt" lacks the prefix, so the second group-3 key wins. Because a GPT key is listed, only
// activate and status are sent, each with the session cookie.
TEST_F(RelayKeysTest, UsesTheListedKeysWhenTheAccountHasAGptKey) {
  Saved saved = signed_in(Json::parse(R"([
    {"key":"xx-gpt","group":3},{"key":"sk-gpt","group":3},{"key":"sk-claude","group":1}])"));
  ASSERT_TRUE(ensure_relay_keys(saved));
  EXPECT_EQ(saved.gpt_key, "sk-gpt");
  EXPECT_EQ(saved.claude_key, "sk-claude");
  auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method + " " + sent[0].path, "POST /api/relay/activate");
  EXPECT_EQ(sent[0].body, "{}");
  EXPECT_EQ(sent[1].method + " " + sent[1].path, "GET /api/relay/status");
  for (const auto& r : sent) EXPECT_EQ(r.header("Cookie"), "kovra_session=" + saved.token);
}

// The created key is appended to the account's list on the service, and the saved GPT key is that
// new entry.
TEST_F(RelayKeysTest, CreatesAGptKeyWhenThereIsNone) {
  Saved saved = signed_in(Json::parse(R"([{"key":"sk-claude","group":"claude"}])"));
  ASSERT_TRUE(ensure_relay_keys(saved));
  auto created = service_.requests_to("/api/relay/keys");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].body, R"({"name":"Kovra AI","group":"gpt"})");
  const Json listed = service_.account("u@b.co")->keys;
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(saved.gpt_key, listed[1]["key"]);
  EXPECT_TRUE(starts_with(*saved.gpt_key, "sk-"));
  EXPECT_EQ(saved.claude_key, "sk-claude");
}

// A "keys" object, an absent "keys" or a null status all act as an empty list. A key is created,
// and the Claude key is replaced by nothing.
TEST_F(RelayKeysTest, AStatusWithoutAKeyListLeadsToCreation) {
  Saved saved = signed_in(Json::array());
  for (const char* status : {R"({"keys":{"key":"sk-x","group":3}})", R"({})", R"(null)"}) {
    service_.script("GET", "/api/relay/status", {FakeReply::text(200, status)});
    service_.script("POST", "/api/relay/keys",
                    {FakeReply::json(200, {{"key", {{"key", "sk-made"}, {"group", "gpt"}}}})});
    service_.clear_requests();
    ASSERT_TRUE(ensure_relay_keys(saved)) << status;
    EXPECT_EQ(saved.gpt_key, "sk-made");
    EXPECT_EQ(saved.claude_key, std::nullopt);  // replaced, also by nothing
    EXPECT_EQ(service_.requests_to("/api/relay/keys").size(), 1u);
  }
}

// Each reply lacks an object "key" whose own "key" starts with "sk-". The old GPT key is therefore
// dropped, yet the call still succeeds.
TEST_F(RelayKeysTest, ACreatedKeyThatIsNotUsableLeavesNoGptKey) {
  Saved saved = signed_in(Json::array());
  for (const char* reply : {R"({"key":{"name":"x"}})", R"({"key":{"key":"pk-123"}})",
                            R"({"key":"sk-top-level"})", R"("ok")"}) {
    service_.script("POST", "/api/relay/keys", {FakeReply::text(200, reply)});
    saved.gpt_key = "sk-old";
    ASSERT_TRUE(ensure_relay_keys(saved)) << reply;
    EXPECT_EQ(saved.gpt_key, std::nullopt) << reply;
  }
}

// An activation refusal returns the reply's "error" text, changes no field and sends nothing more.
TEST_F(RelayKeysTest, StopsAtTheFirstFailure) {
  Saved saved = signed_in(Json::array());
  const Saved before = saved;
  service_.script("POST", "/api/relay/activate", {FakeReply::json(403, {{"error", "余额不足"}})});
  auto failed = ensure_relay_keys(saved);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "余额不足");
  EXPECT_EQ(saved, before);
  EXPECT_EQ(service_.requests().size(), 1u);

  // A failed creation keeps what the list gave.
  service_.script("POST", "/api/relay/activate", {FakeReply::json(200, {})});
  // The list holds only a group-1 key, so creation runs and fails with the generic status message.
  // The listed Claude key is kept and the GPT key cleared.
  service_.script("GET", "/api/relay/status",
                  {FakeReply::json(200, {{"keys", {{{"key", "sk-c"}, {"group", 1}}}}})});
  service_.script("POST", "/api/relay/keys", {FakeReply::text(500, "")});
  failed = ensure_relay_keys(saved);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "请求失败（HTTP 500）");
  EXPECT_EQ(saved.gpt_key, std::nullopt);
  EXPECT_EQ(saved.claude_key, "sk-c");
}

}  // namespace
}  // namespace kovra::account
