// What may never reach the model: the relay's API keys and the user name and password that a
// proxy address can carry.
#pragma once

#include <string>
#include <string_view>

namespace kovra::ai {

// Replaces every relay key longer than 8 bytes (the prefix, then ASCII letters, digits, '-' and
// '_') by the prefix followed by "***". Shorter runs are left as they are.
std::string redact_keys(std::string_view text);

// Drops the user information from every address written as "scheme://user:password@host"
// ("http://u:p@127.0.0.1:7890" becomes "http://127.0.0.1:7890").
std::string drop_address_credentials(std::string_view text);

// Both of the above: the form in which any text of this machine goes to the model.
std::string redact_for_model(std::string_view text);

}  // namespace kovra::ai
