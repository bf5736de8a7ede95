// Reading the two IP services' answers and judging the region they name. Plain text work with
// no network, kept apart so that it can be tested and fuzzed on its own.
#include "base/text.h"
#include "doctor/exit_ip.h"

namespace kovra::doctor {

namespace {

bool is_address_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
         c == ':';
}

// Returns a copy with only the ASCII letters a–z raised, so a country code "cn" or "Cn" compares
// equal to "CN"; other bytes, UTF-8 included, pass through untouched.
std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

void read_text_answer(std::string_view text, IpRoute& route) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string line = trim_unicode(text.substr(0, end));
    if (!line.empty()) lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.empty() || lines[0].size() >= 46) return;
  for (char c : lines[0]) {
    if (!is_address_char(c)) return;
  }
  route.ip = lines[0];
  if (lines.size() > 1) route.location = lines[1];
  if (lines.size() > 2) route.asn = lines[2];
  if (lines.size() > 3) route.org = lines[3];
}

void read_json_answer(const Json& answer, IpRoute& route) {
  if (!answer.is_object()) return;
  // The country is taken from the JSON answer even when the text answer already filled the route,
  // since only this answer carries a code.
  if (auto country = json_string_member(answer, "country")) route.country = country;
  // Once the text answer supplied an address, its location and org are kept and the rest of the
  // JSON is ignored.
  if (route.ip) return;
  route.ip = json_string_member(answer, "ip");
  std::vector<std::string> parts;
  for (const char* key : {"city", "region", "country"}) {
    if (auto part = json_string_member(answer, key)) parts.push_back(*part);
  }
  // Present parts are joined by single spaces: city "Tokyo", no region, country "JP" gives "Tokyo
  // JP".
  if (!parts.empty()) {
    std::string joined = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) joined += " " + parts[i];
    route.location = joined;
  }
  route.org = json_string_member(answer, "org");
}

bool unsupported_region(const std::optional<std::string>& location,
                        const std::optional<std::string>& country) {
  // A location naming Taiwan skips the place search entirely, even if it also contains one of the
  // listed names; the country code is still checked below.
  if (location && location->find("台湾") == std::string::npos) {
    for (const char* place : {"中国", "香港", "澳门"}) {
      if (location->find(place) != std::string::npos) return true;
    }
  }
  if (country) {
    const std::string code = ascii_upper(*country);
    for (const char* refused : {"CN", "HK", "MO", "RU", "BY", "IR", "KP", "SY", "CU"}) {
      if (code == refused) return true;
    }
  }
  return false;
}

}  // namespace kovra::doctor
