// The environment stored for the user and for the machine (on Windows the registry keys
// `Environment` and `Session Manager\Environment`), as opposed to the running process's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kovra::platform {

enum class EnvScope {
  user,     // the current user's stored environment
  machine,  // the machine's stored environment
};

struct StoredVariable {
  std::string name;   // as the store writes it
  std::string value;  // as stored, references not expanded
};

// The variables of one store in the order the store lists them; a name occurs once (the first
// one wins; names compare without regard to ASCII case, as registry value names do). Names that
// are not valid UTF-8 are left out. None when the store cannot be opened.
std::optional<std::vector<StoredVariable>> read_stored_environment(EnvScope scope);

// The stored value of one variable, its name compared without regard to ASCII case; none when
// the store cannot be opened or holds no such variable.
std::optional<std::string> stored_env_value(EnvScope scope, std::string_view name);

}  // namespace kovra::platform
