// The Codex import: points Codex at a relay by writing the base URL, the key, the default model
// and a catalogue of the chosen models into the files of the Codex home.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "config/providers.h"

namespace kovra::config {

// The provider id Codex knows the relay by: "kovra" for the maker's service, else
// "kovra-custom".
std::string codex_provider_id(const Provider& provider);

// Writes kovra-models.json, then config.toml (edited in place, comments and other tables
// kept), then auth.json (only the key). A config.toml that cannot be read or understood stops
// the import before anything is written or backed up.
Result<void> import_codex(const std::string& key, const std::string& model,
                          const std::vector<std::string>& models, const Provider& provider);

}  // namespace kovra::config
