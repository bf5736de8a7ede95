/*
 * Looks up one stored variable by scanning the whole list read_stored_environment returns.
 */
#include "platform/stored_env.h"

#include "base/text.h"

namespace kovra::platform {

std::optional<std::string> stored_env_value(EnvScope scope, std::string_view name) {
  auto variables = read_stored_environment(scope);
  if (!variables) return std::nullopt;
  for (const StoredVariable& v : *variables) {
    // The store holds each name once, so the first case-insensitive match is the answer.
    if (equal_ignoring_ascii_case(v.name, name)) return v.value;
  }
  return std::nullopt;
}

}  // namespace kovra::platform
