#include "ai/redaction.h"

#include <gtest/gtest.h>

namespace kovra::ai {
namespace {

TEST(RedactKeysTest, KeysLongerThanEightBytesAreMasked) {
  const std::pair<const char*, const char*> cases[] = {
      {"密钥 sk-abcdef123 有问题", "密钥 sk-*** 有问题"},
      // Eight bytes in all stay as they are.
      {"sk-abcde", "sk-abcde"},
      {"sk-abcdef", "sk-***"},
      // The run stops at the first character outside letters, digits, '-' and '_'.
      {"sk-ab_cd-ef12.tail", "sk-***.tail"},
      {"key=sk-abcdefgh，另一个 sk-1234567890xyz", "key=sk-***，另一个 sk-***"},
      {"sk-abc.sk-abcdefghij", "sk-abc.sk-***"},
      // Exact, case-sensitive prefix.
      {"SK-abcdefghijkl Sk-abcdefghijkl", "SK-abcdefghijkl Sk-abcdefghijkl"},
      {"ask-questionsnow", "ask-***"},
      {"", ""},
      {"sk-", "sk-"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(redact_keys(given), expected) << given;
  }
}

TEST(RedactKeysTest, RedactingTwiceChangesNothingMore) {
  const std::string once = redact_keys("a sk-0123456789abcdef b sk-12345");
  EXPECT_EQ(redact_keys(once), once);
  EXPECT_EQ(redact_for_model(once), once);
}

TEST(DropAddressCredentialsTest, UserInformationOfAddressesGoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"设置了 http://alice:s3cret@127.0.0.1:7890，但这个端口没有在监听",
       "设置了 http://127.0.0.1:7890，但这个端口没有在监听"},
      {"socks5h://bob@proxy.lan:1080/x?y", "socks5h://proxy.lan:1080/x?y"},
      {"http://u:p@ss@host:1 and https://plain.example/a@b",
       "http://host:1 and https://plain.example/a@b"},
      {"走代理 http://127.0.0.1:7890", "走代理 http://127.0.0.1:7890"},
      {"no address at all@here", "no address at all@here"},
      {"://@", "://"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(drop_address_credentials(given), expected) << given;
  }
}

TEST(RedactForModelTest, KeyInsideAProxyPasswordGoesWithTheUserInformation) {
  EXPECT_EQ(redact_for_model("http://me:sk-abcdefghijk@10.0.0.1:8080 sk-zyxwvutsrq"),
            "http://10.0.0.1:8080 sk-***");
}

}  // namespace
}  // namespace kovra::ai
