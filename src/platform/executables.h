// How this system names and finds executables: the separator of a search-path list, whether
// quotes group an entry, which extensions mark an executable, and whether the execute bit must
// be set. Both systems' rules are data, so the search logic above them is written once.
#pragma once

#include <string>
#include <vector>

namespace kovra::platform {

struct ExecutableRules {
  char list_separator;  // between the entries of a search path
  bool list_quoting;    // '"' opens and closes a stretch the separator does not split
  std::vector<std::string> extensions;  // tried in this order; empty: the bare name
  bool needs_execute_bit;               // a candidate must carry an execute permission bit
};

// Windows: ';' with quoting; `exe`, `cmd`, `bat`; any existing file counts.
inline const ExecutableRules kWindowsExecutableRules{';', true, {"exe", "cmd", "bat"}, false};
// POSIX: ':' without quoting; the bare name with an execute bit.
inline const ExecutableRules kPosixExecutableRules{':', false, {}, true};

// The rules of the system the program runs on.
const ExecutableRules& executable_rules();

}  // namespace kovra::platform
