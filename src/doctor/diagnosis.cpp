/*
 * Connects the rule matcher to this machine and to the command surface. local_diagnosis builds a
 * DiagnosisMachine whose callbacks find Git Bash, scan the proxies and read Codex's config only
 * when called. It then hands the text to match_diagnosis_rules. diagnose_command turns the
 * findings into a JSON array of four-key objects.
 */
#include "doctor/diagnosis.h"

#include "config/files.h"
#include "config/text_helpers.h"
#include "config/toml_document.h"
#include "doctor/codex_config.h"
#include "doctor/file_locations.h"
#include "doctor/proxy_detection.h"
#include "doctor/tool_detection.h"
#include "net/endpoints.h"

namespace kovra::doctor {

namespace {

// Whether Codex's config.toml reads and names a provider of its own; any failure is no.
bool codex_uses_custom_provider() {
  auto path = codex_config_path();
  // An early exit at any step (no path, unreadable text, a parse failure) answers false, which
  // leads the connection rule to the advice for the built-in provider.
  if (!path) return false;
  auto text = config::read_text_file(*path);
  if (!text) return false;
  auto document = config::parse_toml_text(*text, *path);
  return document && codex_custom_provider(*document).has_value();
}

}  // namespace

Json diagnosis_to_value(const Diagnosis& diagnosis) {
  Json value = Json::object();
  value["title"] = diagnosis.title;
  value["cause"] = diagnosis.cause;
  value["fix"] = fix_action_to_value(diagnosis.fix);
  // open is written as null rather than left out, so every object has the same keys.
  value["open"] = diagnosis.open ? Json(*diagnosis.open) : Json(nullptr);
  return value;
}

Json diagnoses_to_value(const std::vector<Diagnosis>& diagnoses) {
  Json list = Json::array();
  for (const Diagnosis& diagnosis : diagnoses) list.push_back(diagnosis_to_value(diagnosis));
  return list;
}

std::vector<Diagnosis> local_diagnosis(std::string_view text) {
  const DiagnosisMachine machine{
      [] {
        auto bash = find_git_bash();
        return bash ? std::optional<std::string>(config::display_path(*bash)) : std::nullopt;
      },
      [] { return scan_proxies().suggested; },
      codex_uses_custom_provider,
      config::url_host_name(net::endpoints().service),
  };
  return match_diagnosis_rules(text, machine);
}

Result<Json> diagnose_command(const Json& args, const surface::CommandContext&) {
  // The "text" argument goes to the matcher as given; lower-casing happens there.
  return diagnoses_to_value(local_diagnosis(args.at("text").get<std::string>()));
}

}  // namespace kovra::doctor
