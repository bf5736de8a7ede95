// The exit-IP answer readers on any reply body: the doctor's text and JSON answers and the
// monitor's trace and plain answers. An address taken is short and made of address characters
// only; the other fields are single trimmed lines. Never a crash or a hang.
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "doctor/exit_ip.h"
#include "fuzz_check.h"
#include "monitor/exit_reply.h"

namespace {

bool address_like(const std::string& text) {
  return !text.empty() && text.size() <= 45 &&
         text.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos;
}

void check_line(const std::optional<std::string>& field) {
  if (!field) return;
  FUZZ_CHECK(!field->empty() && field->find('\n') == std::string::npos);
  FUZZ_CHECK(kovra::trim_unicode(*field) == *field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // The doctor reads the text answer after a lossy UTF-8 decoding, then the JSON answer.
  doctor::IpRoute route;
  doctor::read_text_answer(utf8_lossy(body), route);
  if (route.ip) FUZZ_CHECK(address_like(*route.ip));
  check_line(route.location);
  check_line(route.asn);
  check_line(route.org);
  const bool had_ip = route.ip.has_value();
  if (auto json = parse_json(body)) doctor::read_json_answer(*json, route);
  if (had_ip) FUZZ_CHECK(route.ip.has_value() && address_like(*route.ip));
  (void)doctor::unsupported_region(route.location, route.country);

  for (auto format : {monitor::ExitReplyFormat::trace, monitor::ExitReplyFormat::plain}) {
    if (auto ip = monitor::parse_exit_ip(body, format)) {
      FUZZ_CHECK(address_like(*ip) && ip->find_first_of(".:") != std::string::npos);
    }
  }
  return 0;
}
