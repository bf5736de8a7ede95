// The log the recording stand-ins of the Windows programs write: one line per call, the
// program's name and each argument every one followed by U+001F. Shared by the stand-ins of
// every system's tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovra::testing {

// The calls in the log, in order: the name, then the arguments.
inline std::vector<std::vector<std::string>> parse_call_log(std::string_view text) {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> call;
  std::string field;
  for (char c : text) {
    if (c == '\x1f') {
      call.push_back(field);
      field.clear();
    } else if (c == '\n' && field.empty()) {
      calls.push_back(call);
      call.clear();
    } else {
      field += c;
    }
  }
  return calls;
}

}  // namespace kovra::testing
