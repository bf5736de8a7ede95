/*
 * Builds, once, the table of commands the page may call. Each entry gives the command's name, its
 * declared arguments with their kinds and presence rules, its run mode (window or task) and its
 * handler. The lambda handlers read arguments with helpers that throw on a missing or mistyped
 * member, so they expect arguments shaped as decode_arguments leaves them, with a key for every
 * declared argument. command_table builds the list on first use into a function-local static and
 * hands out a span over it.
 */
#include "main/command_table.h"

#include "account/sign_in.h"
#include "ai/ai_check.h"
#include "ai/ai_zh.h"
#include "config/backup.h"
#include "config/history.h"
#include "config/import_request.h"
#include "config/model_list.h"
#include "config/providers.h"
#include "config/tool_status.h"
#include "doctor/check_run.h"
#include "doctor/claude_launch.h"
#include "doctor/diagnosis.h"
#include "doctor/exit_ip.h"
#include "doctor/fix_registry.h"
#include "doctor/proxy_detection.h"
#include "doctor/terminal_actions.h"
#include "doctor/version_info.h"
#include "monitor/monitor.h"

namespace kovra::shell {

using surface::ArgKind;
using surface::CommandContext;
using surface::CommandSpec;
using surface::Presence;
using surface::RunMode;

namespace {

std::string text_arg(const Json& args, const char* name) {
  // Only for required string arguments: after decoding, an optional one may be null, and reading
  // null as a string throws.
  return args.at(name).get<std::string>();
}

config::Target target_arg(const Json& args) {
  // value() throws on a name parse_target refuses; decoding a target argument lets through only
  // "claude" and "codex".
  return config::parse_target(text_arg(args, "target")).value();
}

// The tool configuration: providers, the API import, history, backups, status, model list.
void add_config_commands(std::vector<CommandSpec>& table) {
  using config::provider_record;
  // Entries are {name, arguments, run mode, handler}; an empty argument list means the command
  // takes no argument and ignores whatever arguments arrive.
  table.push_back({"status", {}, RunMode::window, [](const Json&, const CommandContext&) {
                     return config::tool_status();
                   }});
  table.push_back({"list_providers",
                   {},
                   RunMode::window,
                   [](const Json&, const CommandContext&) -> Result<Json> {
                     return config::list_providers();
                   }});
  table.push_back({"save_provider",
                   {{"provider", ArgKind::record, Presence::required, &provider_record()}},
                   RunMode::window,
                   [](const Json& args, const CommandContext&) -> Result<Json> {
                     // A conversion that fails here throws from value() instead of producing an
                     // error result for the page.
                     const auto raw = config::provider_from_json(args.at("provider")).value();
                     // TRY hands a save error back as the command's result; on success the saved
                     // provider, not the request, goes back as JSON.
                     return config::provider_json(TRY(config::save_provider(raw)));
                   }});
  table.push_back({"delete_provider",
                   {{"claudeBase", ArgKind::string}},
                   RunMode::window,
                   [](const Json& args, const CommandContext&) -> Result<Json> {
                     TRY(config::delete_provider(text_arg(args, "claudeBase")));
                     // A successful delete answers null.
                     return Json(nullptr);
                   }});
  table.push_back({"import_config",
                   {{"req", ArgKind::record, Presence::required, &config::import_request_record()}},
                   RunMode::window,
                   [](const Json& args, const CommandContext&) {
                     return config::import_config(config::import_request_from(args.at("req")));
                   }});
  table.push_back({"list_history",
                   {{"target", ArgKind::target}},
                   RunMode::window,
                   [](const Json& args, const CommandContext&) {
                     return config::list_history(target_arg(args));
                   }});
  table.push_back({"apply_history",
                   {{"target", ArgKind::target}, {"id", ArgKind::string}},
                   RunMode::window,
                   [](const Json& args, const CommandContext&) -> Result<Json> {
                     return Json(
                         TRY(config::apply_history(target_arg(args), text_arg(args, "id"))));
                   }});
  table.push_back({"restore_config",
                   {{"target", ArgKind::target}},
                   RunMode::window,
                   [](const Json& args, const CommandContext&) -> Result<Json> {
                     return Json(TRY(config::restore_config(target_arg(args))));
                   }});
  // The provider is optional, so args.at("provider") can be null here; provider_from_json receives
  // it as it is.
  table.push_back({"fetch_models",
                   {{"key", ArgKind::string},
                    {"provider", ArgKind::record, Presence::optional, &provider_record()}},
                   RunMode::task,
                   [](const Json& args, const CommandContext&) {
                     return config::fetch_models(text_arg(args, "key"),
                                                 config::provider_from_json(args.at("provider")));
                   }});
}

std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> table;
  add_config_commands(table);
  // Handlers written elsewhere are registered directly and receive the decoded arguments and the
  // context.
  table.push_back({"check_ip", {}, RunMode::task, doctor::check_ip_command});
  // An absent or null key reaches run_checks as null.
  table.push_back({"run_checks",
                   {{"key", ArgKind::string, Presence::optional}},
                   RunMode::task,
                   doctor::run_checks_command});
  table.push_back({"detect_proxy", {}, RunMode::task, doctor::detect_proxy_command});
  // Fixes and their records.
  table.push_back(
      {"undo_fix", {{"id", ArgKind::string}}, RunMode::window, doctor::undo_fix_command});
  // params is optional: left out or null, it reaches apply_fix as null.
  table.push_back({"apply_fix",
                   {{"id", ArgKind::string},
                    {"params", ArgKind::record, Presence::optional, &doctor::fix_params_record()}},
                   RunMode::window,
                   doctor::apply_fix_command});
  table.push_back({"list_fixes", {}, RunMode::window, doctor::list_fixes_command});
  table.push_back({"monitor_stop", {}, RunMode::window, monitor::monitor_stop_command});
  // interval must be a non-negative integer, so a signed non-negative number is stored unsigned by
  // decoding; killCli must be a JSON boolean.
  table.push_back({"monitor_start",
                   {{"interval", ArgKind::u64}, {"killCli", ArgKind::boolean}},
                   RunMode::task,
                   monitor::monitor_start_command});
  table.push_back({"monitor_status", {}, RunMode::window, monitor::monitor_status_command});
  table.push_back({"monitor_interval",
                   {{"interval", ArgKind::u64}},
                   RunMode::window,
                   monitor::monitor_interval_command});
  table.push_back({"account_me", {}, RunMode::task, [](const Json&, const CommandContext&) {
                     return account::account_me();
                   }});
  table.push_back({"account_auth",
                   {{"req", ArgKind::record, Presence::required, &account::auth_request_record()}},
                   RunMode::task,
                   [](const Json& args, const CommandContext&) {
                     return account::account_auth(account::auth_request_from(args.at("req")));
                   }});
  table.push_back({"account_keys", {}, RunMode::window, [](const Json&, const CommandContext&) {
                     return account::account_keys();
                   }});
  table.push_back({"account_captcha", {}, RunMode::task, [](const Json&, const CommandContext&) {
                     return account::account_captcha();
                   }});
  table.push_back(
      {"account_logout", {}, RunMode::task, [](const Json&, const CommandContext&) -> Result<Json> {
         return account::account_logout();
       }});
  // All four are required strings, so text_arg always finds each one.
  table.push_back({"account_send_code",
                   {{"email", ArgKind::string},
                    {"purpose", ArgKind::string},
                    {"captchaId", ArgKind::string},
                    {"captcha", ArgKind::string}},
                   RunMode::task,
                   [](const Json& args, const CommandContext&) {
                     return account::account_send_code(
                         text_arg(args, "email"), text_arg(args, "purpose"),
                         text_arg(args, "captchaId"), text_arg(args, "captcha"));
                   }});
  // The AI assistant's plans.
  table.push_back({"ai_zh", {}, RunMode::task, ai::ai_zh_command});
  // The text is optional and reaches ai_check as null when left out.
  table.push_back({"ai_check",
                   {{"text", ArgKind::string, Presence::optional}},
                   RunMode::task,
                   ai::ai_check_command});

  // Diagnosis, launch, version and terminal actions.
  table.push_back(
      {"diagnose", {{"text", ArgKind::string}}, RunMode::window, doctor::diagnose_command});
  table.push_back({"find_claude", {}, RunMode::task, doctor::find_claude_command});
  table.push_back({"launch_claude",
                   {{"path", ArgKind::string}},
                   RunMode::window,
                   doctor::launch_claude_command});
  // Registered in task mode; the handler blocks on both the registry request and the probe.
  table.push_back({"claude_version_info", {}, RunMode::task, doctor::claude_version_info_command});
  // action is required, while version may arrive as null.
  table.push_back({"run_terminal",
                   {{"action", ArgKind::string}, {"version", ArgKind::string, Presence::optional}},
                   RunMode::window,
                   doctor::run_terminal_command});
  return table;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  // Built on the first call; a function-local static is initialised once even under concurrent
  // first calls, and the returned span points into it for the program's life.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

}  // namespace kovra::shell
