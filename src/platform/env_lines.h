// The KEY=VALUE lines of a stored-environment file (systemd's environment.d, /etc/environment):
// blank lines and # comments skipped, an `export ` in front allowed, one pair of matching quotes
// around a value dropped. Plain text work, the same on every system.
#pragma once

#include <string_view>
#include <vector>

#include "platform/stored_env.h"

namespace kovra::platform {

// Whether two variable names are the same, ASCII case aside (as registry value names compare).
bool same_env_name(std::string_view a, std::string_view b);

// Adds the variables of `text` to `into`, in order; a name already there (or twice in the text)
// keeps its first value. Names that are empty or not valid UTF-8 are left out.
void add_env_lines(std::string_view text, std::vector<StoredVariable>& into);

}  // namespace kovra::platform
