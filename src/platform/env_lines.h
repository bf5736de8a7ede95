// The KEY=VALUE lines of a stored-environment file (systemd's environment.d, /etc/environment):
// blank lines and # comments skipped, an `export ` in front allowed, one pair of matching quotes
// around a value dropped. Plain text work, the same on every system.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/stored_env.h"

namespace kovra::platform {

// Adds the variables of `text` to `into`, in order; a name already there (or twice in the text),
// ASCII case aside, keeps its first value. Names that are empty or not valid UTF-8 are left out.
void add_env_lines(std::string_view text, std::vector<StoredVariable>& into);

// The variables of one such file; none when it cannot be read.
std::optional<std::vector<StoredVariable>> read_env_file(const std::filesystem::path& file);

// The variables of every `.conf` file in the folder, the files in name order (systemd's
// environment.d); none when the folder is not there.
std::optional<std::vector<StoredVariable>> read_env_folder(const std::filesystem::path& folder);

}  // namespace kovra::platform
