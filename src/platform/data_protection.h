// Protection of small secrets at rest for the current user on this machine: what is protected
// here can be read back only by the same user on the same machine, and a protected buffer that
// was changed in any byte does not read back at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::platform {

// Protects `bytes`; none when protection is unavailable. `key_folder` is the program's data
// folder, where this system keeps the user's own key material (created on first use, readable
// by the user only).
std::optional<std::string> protect_data(std::string_view bytes,
                                        const std::filesystem::path& key_folder);

// The bytes that `protect_data` protected; none when the buffer was changed, was protected for
// another user or machine, or the key material is gone.
std::optional<std::string> unprotect_data(std::string_view protected_bytes,
                                          const std::filesystem::path& key_folder);

}  // namespace kovra::platform
