#include "ai/redaction.h"

#include "account/relay_keys.h"

namespace kovra::ai {

namespace {

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Where the authority of an address ends: at its path, query or fragment, at white space or
// quoting, or at the first character outside ASCII (Chinese punctuation follows addresses).
bool ends_authority(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b >= 0x7F || c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' ||
         c == '<' || c == '>' || c == '\\' || c == '`';
}

}  // namespace

std::string redact_keys(std::string_view text) {
  const std::string_view prefix = account::kApiKeyPrefix;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = text.find(prefix, pos);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    std::size_t end = found + prefix.size();
    while (end < text.size() && is_key_char(text[end])) ++end;
    const std::string_view run = text.substr(found, end - found);
    if (run.size() > 8) {
      out.append(prefix);
      out.append("***");
    } else {
      out.append(run);
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string drop_address_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t scheme_end = text.find("://", pos);
    if (scheme_end == std::string_view::npos) break;
    const std::size_t host_start = scheme_end + 3;
    std::size_t end = host_start;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    out.append(text.substr(pos, host_start - pos));
    const std::string_view authority = text.substr(host_start, end - host_start);
    const std::size_t at = authority.rfind('@');
    out.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_for_model(std::string_view text) {
  return redact_keys(drop_address_credentials(text));
}

}  // namespace kovra::ai
