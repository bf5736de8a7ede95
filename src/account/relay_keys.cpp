/*
 * Makes sure the passed sign-in carries relay keys. It first posts relay activation, then reads
 * the status reply's "keys" array, and pick_relay_key takes the first usable key on each side of
 * the GPT-group test. Only when no GPT-group key is listed does it post a request that creates
 * one, reading it from the reply's nested "key" object. All changes go to the passed Saved;
 * writing it to disk is left to the caller.
 */
#include "account/relay_keys.h"

#include "account/service_request.h"
#include "base/text.h"

namespace kovra::account {

bool is_gpt_group(const Json& entry) {
  if (!entry.is_object()) return false;
  auto group = entry.find("group");
  if (group == entry.end()) return false;
  if (group->is_number_integer()) {
    // An integer group may be parsed as unsigned or signed, so both readings are compared with 3.
    return group->is_number_unsigned() ? group->get<std::uint64_t>() == 3
                                       : group->get<std::int64_t>() == 3;
  }
  return group->is_string() && (*group == "gpt" || *group == "3");
}

bool is_usable_key(const Json& value) {
  return value.is_string() && starts_with(value.get_ref<const std::string&>(), kApiKeyPrefix);
}

std::optional<std::string> pick_relay_key(const Json& keys, bool want_gpt) {
  if (!keys.is_array()) return std::nullopt;
  for (const Json& entry : keys) {
    // Entries that are not objects never count, even when a non-GPT key is wanted.
    if (is_gpt_group(entry) != want_gpt || !entry.is_object()) continue;
    auto key = entry.find("key");
    if (key != entry.end() && is_usable_key(*key)) return key->get<std::string>();
  }
  return std::nullopt;
}

Result<void> ensure_relay_keys(Saved& saved) {
  const std::optional<std::string> token = saved.token;
  TRY(service_request("/api/relay/activate", std::nullopt, true, token));
  const ServiceReply status = TRY(service_request("/api/relay/status", std::nullopt, false, token));
  Json keys = Json::array();
  if (status.body.is_object()) {
    if (auto listed = status.body.find("keys"); listed != status.body.end() && listed->is_array()) {
      keys = *listed;
    }
  }
  saved.gpt_key = pick_relay_key(keys, true);
  saved.claude_key = pick_relay_key(keys, false);
  // The Claude key is only ever taken from the list; only the GPT-group key is ever created.
  if (saved.gpt_key) return {};

  Json request = Json::object();
  request["name"] = "Kovra AI";
  request["group"] = "gpt";
  const ServiceReply created = TRY(service_request("/api/relay/keys", request, true, token));
  // Cleared first, so a reply without a usable key leaves gpt_key empty while the call still
  // succeeds.
  saved.gpt_key.reset();
  if (created.body.is_object()) {
    auto key = created.body.find("key");
    if (key != created.body.end() && key->is_object()) {
      auto text = key->find("key");
      if (text != key->end() && is_usable_key(*text)) saved.gpt_key = text->get<std::string>();
    }
  }
  return {};
}

}  // namespace kovra::account
