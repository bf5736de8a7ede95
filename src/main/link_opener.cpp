/*
 * Decides whether an address may go to the system's default program and passes it on if so;
 * otherwise open_link fails with a message that names the address.
 */
#include "main/link_opener.h"

#include <array>
#include <string>

#include "base/text.h"
#include "platform/detached.h"

namespace kovra::shell {

namespace {

// Only text is lowered, so the prefix must be lower case, as every entry of kPrefixes is.
bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool link_allowed(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  constexpr std::array<std::string_view, 4> kPrefixes = {"http://", "https://", "mailto:", "tel:"};
  for (const std::string_view prefix : kPrefixes) {
    // Something must follow the scheme, so "mailto:" alone is refused.
    if (starts_with_folded(url, prefix)) return url.size() > prefix.size();
  }
  return false;
}

Result<void> open_link(std::string_view url) {
  if (!link_allowed(url)) return fail(fmt("不能打开这个地址：{}", url));
  return platform::open_with_default_program(url);
}

}  // namespace kovra::shell
