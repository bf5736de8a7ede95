#include "config/codex_import.h"

#include <algorithm>

#include "base/path_text.h"
#include "config/backup.h"
#include "config/files.h"
#include "config/model_catalog.h"
#include "config/paths.h"
#include "config/toml_document.h"
#include "platform/memory.h"

namespace kovra::config {

namespace fs = std::filesystem;

namespace {

// Settings of the previous provider entry that the user may have tuned and that the new entry
// keeps.
constexpr const char* kKeptProviderKeys[] = {"stream_max_retries", "request_max_retries",
                                             "stream_idle_timeout_ms"};

// The model first, then the other names in order of first appearance.
std::vector<std::string> import_list(const std::string& model,
                                     const std::vector<std::string>& models) {
  std::vector<std::string> list{model};
  for (const std::string& name : models) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }
  return list;
}

TomlValue provider_table(const Provider& provider, const TomlValue* previous) {
  TomlValue table = TomlValue::table();
  table.set("name", TomlValue::string(provider.name));
  table.set("base_url", TomlValue::string(provider.codex_base));
  table.set("wire_api", TomlValue::string("responses"));
  table.set("requires_openai_auth", TomlValue::boolean(true));
  if (previous != nullptr && previous->is_table()) {
    for (const char* key : kKeptProviderKeys) {
      if (const TomlValue* kept = previous->get(key)) table.set(key, *kept);
    }
  }
  return table;
}

}  // namespace

std::string codex_provider_id(const Provider& provider) {
  return provider.claude_base == service_base_url() ? "kovra" : "kovra-custom";
}

namespace {

Result<void> write_codex_import(const std::string& key, const std::string& model,
                                const std::vector<std::string>& models, const Provider& provider) {
  const std::string id = codex_provider_id(provider);
  const fs::path home = TRY(codex_home());
  const fs::path config_path = home / "config.toml";
  const fs::path catalog_path = home / "kovra-models.json";
  TomlDocument document = TRY(parse_toml_text(TRY(read_text_file(config_path)), config_path));

  TRY(backup_originals(Target::codex, TRY(config_files(Target::codex))));

  Json entries = Json::array();
  const std::vector<std::string> list = import_list(model, models);
  for (std::size_t i = 0; i < list.size(); ++i) {
    entries.push_back(TRY(model_catalog_entry(list[i], i)));
  }
  Json catalog = Json::object();
  catalog["models"] = std::move(entries);

  // The document is edited in memory before any file is written, so that an edit the editor
  // refuses writes nothing at all.
  TRY(document.set({"model_provider"}, TomlValue::string(id)));
  TRY(document.set({"model"}, TomlValue::string(model)));
  TRY(document.set({"model_catalog_json"}, TomlValue::string(path_utf8(catalog_path))));
  const TomlValue new_entry = provider_table(provider, document.find({"model_providers", id}));
  TRY(document.set({"model_providers", id}, new_entry));
  TRY(document.check());

  TRY(write_json_file(catalog_path, catalog));
  TRY(write_file_atomic(config_path, document.text()));
  Json auth = Json::object();
  auth["OPENAI_API_KEY"] = key;
  return write_json_file(home / "auth.json", auth, FileSecrecy::secret);
}

}  // namespace

Result<void> import_codex(const std::string& key, const std::string& model,
                          const std::vector<std::string>& models, const Provider& provider) {
  auto done = write_codex_import(key, model, models, provider);
  // The editable copy of config.toml, many times the file's size, is gone: its memory goes back
  // to the system rather than staying with the window for good.
  platform::give_back_free_memory();
  return done;
}

}  // namespace kovra::config
