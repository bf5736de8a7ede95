// The KEY=VALUE lines of a stored-environment file (systemd's environment.d, /etc/environment):
// blank lines and # comments skipped, an `export ` in front allowed, one pair of matching quotes
// around a value dropped. Plain text work, the same on every system.
#pragma once

#include <string_view>
#include <vector>

#include "platform/stored_env.h"

namespace kovra::platform {

// Adds the variables of `text` to `into`, in order; a name already there (or twice in the text),
// ASCII case aside, keeps its first value. Names that are empty or not valid UTF-8 are left out.
void add_env_lines(std::string_view text, std::vector<StoredVariable>& into);

}  // namespace kovra::platform
