// The provider's model list for the import wizard: the model ids the provider offers to the key.
// For the maker's own service a network or server failure gives a fixed fallback list instead.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "config/providers.h"

namespace kovra::config {

// The ids of a model-list reply: strings or objects with a text `id`, under `data` or as a bare
// array; empty texts skipped, an id equal to the one before it dropped.
std::vector<std::string> model_ids(const Json& body);

// {models, fallback, message}.
Result<Json> fetch_models(const std::string& key, const std::optional<Provider>& provider);

}  // namespace kovra::config
