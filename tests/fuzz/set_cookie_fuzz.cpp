// The sign-in token reader on any set-cookie values (the input split at NUL bytes): a token
// found is 64 hexadecimal digits that one of the values sets as the session cookie, and every
// value that only sets a well-formed token is found. Never a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "account/session_token.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra::account;
  std::vector<std::string> values(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      values.emplace_back();
    } else {
      values.back().push_back(static_cast<char>(data[i]));
    }
  }
  const std::string prefix = std::string(kSessionCookie) + "=";
  const auto token = session_token_from(values);
  if (token) {
    FUZZ_CHECK(is_session_token(*token) && is_plain_header_text(*token));
    bool set_by_a_value = false;
    for (const std::string& value : values) {
      set_by_a_value |= value.rfind(prefix + *token, 0) == 0 &&
                        (value.size() == prefix.size() + 64 || value[prefix.size() + 64] == ';');
    }
    FUZZ_CHECK(set_by_a_value);
  }
  for (const std::string& value : values) {
    if (value.size() == prefix.size() + 64 && value.rfind(prefix, 0) == 0 &&
        is_session_token(std::string_view(value).substr(prefix.size()))) {
      FUZZ_CHECK(token.has_value());
    }
  }
  return 0;
}
