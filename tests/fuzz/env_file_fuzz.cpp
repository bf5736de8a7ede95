// The two readers of KEY=VALUE files on any text: the stored environment's lines
// (environment.d, /etc/environment) and one value of Codex's .env. Each variable is one line's
// name and value; a name is there once. Never a crash or a hang.
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "doctor/env_file.h"
#include "fuzz_check.h"
#include "platform/env_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<platform::StoredVariable> variables;
  platform::add_env_lines(text, variables);
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const auto& v = variables[i];
    FUZZ_CHECK(!v.name.empty() && is_valid_utf8(v.name));
    FUZZ_CHECK(v.name.find_first_of("=\n") == std::string::npos);
    FUZZ_CHECK(v.value.find('\n') == std::string::npos);
    FUZZ_CHECK(trim_ascii(v.name).size() == v.name.size());
    for (std::size_t j = 0; j < i; ++j)
      FUZZ_CHECK(!equal_ignoring_ascii_case(variables[j].name, v.name));
  }
  // A second file adds only names the first did not have.
  const std::size_t first = variables.size();
  platform::add_env_lines(text, variables);
  FUZZ_CHECK(variables.size() == first);

  for (const char* key : {"HTTPS_PROXY", "HTTP_PROXY", "", "export"}) {
    if (auto value = doctor::env_file_value(text, key)) {
      FUZZ_CHECK(value->find('\n') == std::string::npos);
    }
  }
  return 0;
}
