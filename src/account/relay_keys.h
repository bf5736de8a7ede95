// The account's relay keys: activation for the relay, the keys it lists, and a key of the GPT
// group made when the account has none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/saved_account.h"
#include "base/json.h"
#include "base/result.h"

namespace kovra::account {

// Every API key of the relay begins with these three characters.
inline constexpr std::string_view kApiKeyPrefix = "sk-";

// Whether a listed key's group is the GPT group: the integer 3, or the text "gpt" or "3".
bool is_gpt_group(const Json& entry);

// Whether the value is a key text the tools can use: a text beginning with the API-key prefix.
bool is_usable_key(const Json& value);

// The first usable key of the wanted kind in the service's key list, or none.
std::optional<std::string> pick_relay_key(const Json& keys, bool want_gpt);

// Activates the relay for the account, reads its keys and creates a GPT-group key when it has
// none. Updates `saved.gpt_key` and `saved.claude_key` in memory only; errors are the texts of
// the service request.
Result<void> ensure_relay_keys(Saved& saved);

}  // namespace kovra::account
