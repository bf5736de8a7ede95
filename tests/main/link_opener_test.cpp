/*
 * Tests the link opener. `link_allowed` is expected to accept web, mail and phone addresses with
 * something after the scheme, and to reject other schemes, blanks and control characters.
 * `open_link` is expected to refuse what it cannot pass on and to hand an allowed address to the
 * system opener as one argument. Spawns are written to a record file instead of starting a
 * program, so the test can read exactly what would have run.
 */
#include "main/link_opener.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/detached.h"
#include "support/test_support.h"

namespace kovra::shell {
namespace {

TEST(LinkOpener, AllowsOnlyWebMailAndPhoneAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://kovra.example/", true},
      {"http://127.0.0.1:8080/x?y=1#z", true},
      {"HTTPS://Kovra.example", true},
      {"mailto:help@kovra.example", true},
      {"tel:+8612345678", true},
      {"https://", false},
      {"mailto:", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"kovra://app/index.html", false},
      {"ftp://example.com", false},
      {"//example.com", false},
      {"-https://example.com", false},
      {"https://a b.example", false},
      {"https://example.com/\n--help", false},
      {"https://example.com/\x7f", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(link_allowed(url), allowed) << url;
}

TEST(LinkOpener, HandsTheAddressToTheSystemOpenerAsItsOwnArgument) {
  testing::TempDir dir;
  const auto record = dir / "spawns.jsonl";
  // From here until `record_spawns_to(nullopt)`, every spawn is appended to the record as one JSON
  // line. Only the `$(id)` call may leave a line, so the two refused addresses started nothing.
  platform::record_spawns_to(record);
  EXPECT_FALSE(open_link("https://kovra.example/a b"));
  EXPECT_FALSE(open_link("https://kovra.example/?q=1;rm -rf"));
  // Shell-looking text is harmless: the opener gets it as one argument, no shell runs.
  EXPECT_TRUE(open_link("https://kovra.example/?q=$(id)"));
  auto refused = open_link("javascript:alert(1)");
  platform::record_spawns_to(std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "不能打开这个地址：javascript:alert(1)");
  // `default_opener_name` gives the opener's name on the running platform, so the expected line is
  // built from it rather than fixed. The address stays the second `argv` entry, unchanged.
  EXPECT_EQ(testing::read_file(record), "{\"argv\":[\"" +
                                            std::string(platform::default_opener_name()) +
                                            "\",\"https://kovra.example/?q=$(id)\"]}\n");
}

}  // namespace
}  // namespace kovra::shell
