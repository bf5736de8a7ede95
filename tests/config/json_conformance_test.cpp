// The JSON reader against the JSONTestSuite parsing cases: every case ends (no crash or hang,
// deep nesting included), the must-accept objects are read and the must-reject texts refused.
#include <gtest/gtest.h>

#include "config/files.h"
#include "support/test_support.h"

namespace kovra::config {
namespace {

namespace fs = std::filesystem;

TEST(JsonConformanceTest, ReadJsonFileOnEveryParsingCase) {
  const fs::path suite = testing::testdata_dir() / "json-test-suite" / "test_parsing";
  KOVRA_NEED_SUITE(suite);
  testing::TempDir dir;
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    const std::string text = testing::read_file(entry.path());
    testing::write_file(dir / "case.json", text);
    auto result = read_json_file(dir / "case.json");
    ++cases;
    // Byte-order marks at the start are dropped and a blank rest is the empty object.
    std::string_view rest = text;
    while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    const auto first = rest.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
      EXPECT_EQ(result.value(), Json::object()) << name;
      continue;
    }
    if (name.starts_with("y_") && rest[first] == '{') {
      EXPECT_TRUE(result) << name << ": " << result.error();
    }
    if (name.starts_with("n_")) {
      EXPECT_FALSE(result) << name;
    }
  }
  EXPECT_GT(cases, 300);
}

}  // namespace
}  // namespace kovra::config
