/*
 * Maps each fix id to the steps that stage its edits, runs the chosen fix and commits the result.
 * run_fix first resolves Codex's .env and config.toml and Claude Code's settings.json into a
 * FixFiles. It then looks the id up in a static registry and lets that entry's steps stage changes
 * into an EditPlan and return a title. It commits only when the plan holds changes, and
 * codex_acl_reset bypasses all of this. Steps that need several TOML keys compute them inside one
 * set_toml_values callback, and the command bodies release free memory before handing the reply
 * back as Json.
 */
#include "doctor/fix_registry.h"

#include <algorithm>
#include <functional>

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "config/text_helpers.h"
#include "config/toml_document.h"
#include "doctor/codex_config.h"
#include "doctor/desktop_config.h"
#include "doctor/edit_plan.h"
#include "doctor/file_locations.h"
#include "doctor/fix_records.h"
#include "doctor/language.h"
#include "doctor/permission_reset.h"
#include "doctor/plan_setters.h"
#include "doctor/tool_detection.h"
#include "platform/memory.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

// The files a fix may edit, resolved before any step runs.
struct FixFiles {
  fs::path env;       // Codex's .env
  fs::path config;    // Codex's config.toml
  fs::path settings;  // Claude Code's settings.json
};

// This text is staged as the "zh" block of Codex's agents file. codex_reply_row counts that block,
// or any mention of 中文 in the file, as done.
constexpr const char* kReplyLanguageBody =
    "## 回复语言\n\n"
    "始终使用简体中文回复，包括说明、计划、总结和提问。代码、命令、文件路径、报错原文和专有名词保持"
    "原样。";
// The value is in seconds and is only ever raised. A server already at or above it is skipped, so
// a server set to 90 stays at 90.
constexpr std::int64_t kMcpTimeout = 60;
// This is the floor for the custom provider's stream_max_retries. A current value of 5 becomes 20,
// and a value of 30 is left alone.
constexpr std::int64_t kStreamRetries = 20;
// This is the floor for request_max_retries, applied the same way as the stream floor: a value is
// written only when it is missing or below the floor.
constexpr std::int64_t kRequestRetries = 10;

// The keys are a path of nested object names in settings.json, so {"language"} is a top-level key
// and {"env", name} reaches env.name.
Result<void> set_setting(EditPlan& plan, const FixFiles& files, std::vector<std::string> keys,
                         const char* value) {
  return set_json_value(plan, files.settings, keys, Json(value));
}

// Every Claude Code environment setting goes through here into the "env" object, which is where
// claude_rows reads ANTHROPIC_BASE_URL and the Git Bash path back from.
Result<void> set_settings_env(EditPlan& plan, const FixFiles& files, const char* name,
                              const std::string& value) {
  return set_json_value(plan, files.settings, {"env", name}, Json(value));
}

// This writes [desktop] localeOverride, the key codex_ui_row reads. "zh-CN" passes its
// is_chinese_locale test, so the row turns ok after the fix.
Result<void> codex_ui_zh(EditPlan& plan, const FixFiles& files) {
  return set_toml_value(plan, files.config, {"desktop", "localeOverride"},
                        config::TomlValue::string("zh-CN"));
}

// The agents file is resolved here rather than in FixFiles, so failing to resolve it stops only
// the fixes that call this step. In zh_all such a failure ends the whole fix before anything is
// committed.
Result<void> codex_chinese(EditPlan& plan) {
  const fs::path agents = TRY(codex_agents_file());
  return set_text_block(plan, agents, "zh", std::string(kReplyLanguageBody));
}

Result<void> claude_chinese(EditPlan& plan, const FixFiles& files) {
  return set_setting(plan, files, {"language"}, "Simplified Chinese");
}

// A missing path param becomes empty text and fails like a blank one. The path is trimmed and must
// contain no CR or LF and must name an existing plain file. Only then is the trimmed text written
// as NODE_EXTRA_CA_CERTS.
Result<void> claude_ca(EditPlan& plan, const FixFiles& files, const FixParams& params) {
  const std::string path = params.path ? trim_unicode(*params.path) : std::string();
  if (path.empty() || path.find_first_of("\r\n") != std::string::npos ||
      !config::is_plain_file(utf8_path(path))) {
    return fail("找不到这个证书文件，请填写 .pem / .crt 文件的完整路径");
  }
  return set_settings_env(plan, files, "NODE_EXTRA_CA_CERTS", path);
}

// The test runs on decoded code points, not bytes, so UTF-8 continuation bytes in 0x80–0x9F do not
// count. It flags C0 controls (tab and newline included), DEL and the C1 range.
bool has_control_character(std::string_view text) {
  for (char32_t c : utf8_decode(text)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

// Only Git Bash itself goes into the setting Claude Code runs its commands with.
bool names_git_bash(const fs::path& path) {
  // Only the final component is lowercased, and only ASCII letters. So "BASH.EXE" and "Bash"
  // match, while "git-bash.exe" and "sh.exe" are rejected.
  std::string name = path_utf8(path.filename());
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return (name == "bash" || name == "bash.exe") && !has_control_character(path_utf8(path));
}

// A path given in params wins over detection. Whichever is used must be named bash or bash.exe and
// exist as a plain file, and its display_path form is what gets stored. git_bash_row offers this
// fix with the detected path already filled in as params.
Result<void> claude_git_bash(EditPlan& plan, const FixFiles& files, const FixParams& params) {
  fs::path bash;
  if (auto given = config::trimmed_nonempty(params.path)) {
    bash = utf8_path(*given);
  } else if (auto found = find_git_bash()) {
    bash = *found;
  } else {
    return fail("没有找到 Git Bash，请先在「安装助手」里安装 Git");
  }
  if (!names_git_bash(bash)) return fail("请填写 Git Bash（bash.exe）的完整路径");
  if (!config::is_plain_file(bash)) return fail(fmt("找不到 {}", config::display_path(bash)));
  return set_settings_env(plan, files, "CLAUDE_CODE_GIT_BASH_PATH", config::display_path(bash));
}

Result<void> codex_mcp_timeout(EditPlan& plan, const FixFiles& files) {
  // All the servers' keys in one go: the file is read and written once however many there are.
  return set_toml_values(
      plan, files.config,
      [](const config::TomlDocument& document) -> Result<std::vector<TomlSetting>> {
        // An empty server list fails outright, so this fix never reports "already set" when there
        // is nothing it could set.
        const std::vector<McpServer> servers = codex_mcp_servers(document);
        if (servers.empty()) return fail("Codex 里没有配置 MCP 服务器");
        std::vector<TomlSetting> settings;
        for (const McpServer& server : servers) {
          // A server with no timeout, or one below 60, gets 60. For servers at none, 30 and 90,
          // two settings are produced. When all are already at 60 or more the list is empty, and
          // run_fix replies that no change is needed.
          if (server.startup_timeout_sec && *server.startup_timeout_sec >= kMcpTimeout) continue;
          settings.push_back({{"mcp_servers", server.name, "startup_timeout_sec"},
                              config::TomlValue::integer(kMcpTimeout)});
        }
        return settings;
      });
}

Result<void> codex_retries(EditPlan& plan, const FixFiles& files) {
  return set_toml_values(
      plan, files.config,
      [](const config::TomlDocument& document) -> Result<std::vector<TomlSetting>> {
        // Only a custom provider is edited. Without one the fix fails with guidance and writes
        // nothing under the built-in provider.
        const auto provider = codex_custom_provider(document);
        if (!provider) {
          return fail(
              "Codex 现在用的是官方 OpenAI 登录，Codex 不允许修改内置 provider 的重连次数。断线多"
              "的话，请在「代理设置」里让 Codex 走本机代理，或用「API 导入」接入 Kovra "
              "后再调重连次数");
        }
        std::vector<TomlSetting> settings;
        for (const auto& [key, minimum] : {std::pair{"stream_max_retries", kStreamRetries},
                                           std::pair{"request_max_retries", kRequestRetries}}) {
          auto current = provider_int_value(document, *provider, key);
          // The two keys are judged independently. A stream value of 25 with no request value
          // stages only request_max_retries = 10.
          if (current && *current >= minimum) continue;
          settings.push_back(
              {{"model_providers", *provider, key}, config::TomlValue::integer(minimum)});
        }
        return settings;
      });
}

constexpr const char* kProxyVariables[] = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};

// Passing nullopt stages a removal of each proxy variable from both .env and settings.json's env.
// An empty plan after all six removals means neither file had any of them. That case fails with
// its own message, so run_fix's "already set" reply never appears for this fix.
Result<void> proxy_clear(EditPlan& plan, const FixFiles& files) {
  for (const char* name : kProxyVariables) {
    TRY(set_env_line(plan, files.env, name, std::nullopt));
    TRY(set_json_value(plan, files.settings, {"env", name}, std::nullopt));
  }
  if (plan.changes.empty()) return fail("Codex 和 Claude Code 里都没有代理设置，无需清除");
  return {};
}

Result<std::string> proxy_url(const FixParams& params) {
  // A missing url is normalized as empty text, so the proxy fixes reject it the same way
  // normalize_proxy_url rejects any other unusable URL.
  return normalize_proxy_url(params.url.value_or(""));
}

using FixSteps = std::function<Result<std::string>(EditPlan&, const FixFiles&, const FixParams&)>;

// A fix with a fixed title whose steps stage edits.
FixSteps titled(const char* title,
                std::function<Result<void>(EditPlan&, const FixFiles&, const FixParams&)> steps) {
  // This wraps a step that only stages edits into the registry's common shape: on success it
  // returns the fixed title, and any staging failure passes through unchanged. The title pointer
  // is captured as is, and every caller passes a string literal, which outlives the registry.
  return [title, steps](EditPlan& plan, const FixFiles& files,
                        const FixParams& params) -> Result<std::string> {
    TRY(steps(plan, files, params));
    return std::string(title);
  };
}

// The three Codex and Claude Code steps must all succeed, or the whole fix fails. The desktop step
// is different: its failure, such as no desktop app found or the app running, only changes the
// returned title so that it carries the reason for the skip.
Result<std::string> zh_all(EditPlan& plan, const FixFiles& files) {
  TRY(codex_ui_zh(plan, files));
  TRY(codex_chinese(plan));
  TRY(claude_chinese(plan, files));
  // The desktop app may be missing or running; what is staged so far still goes ahead.
  if (auto desktop = apply_claude_ui_zh(plan); !desktop) {
    return fmt("一键中文（Codex 界面和回复、Claude Code 回复；Claude 桌面版跳过：{}）",
               desktop.error());
  }
  return std::string("一键中文（Codex 界面和回复、Claude 桌面版界面、Claude Code 回复）");
}

// FixEntry pairs an id with the steps that stage its edits; the steps return the reply title. The
// ids are the ones check rows name in fix_action.
struct FixEntry {
  std::string_view id;
  FixSteps steps;
};

// The table is built once, on the first call, as a function-local static, and run_fix looks
// entries up by a linear search on id. Entries whose title depends on a constant or on params are
// plain lambdas rather than titled.
const std::vector<FixEntry>& registry() {
  using P = const FixParams&;
  using F = const FixFiles&;
  static const std::vector<FixEntry> entries = {
      {"codex_ui_zh", titled("Codex 桌面版界面改为中文",
                             [](EditPlan& plan, F files, P) { return codex_ui_zh(plan, files); })},
      {"codex_chinese",
       titled("Codex 改为中文回复", [](EditPlan& plan, F, P) { return codex_chinese(plan); })},
      {"claude_chinese",
       titled("Claude Code 改为中文回复",
              [](EditPlan& plan, F files, P) { return claude_chinese(plan, files); })},
      {"claude_ui_zh", titled("Claude 桌面版开启中文（重启后在「设置 → 语言」选择中文）",
                              [](EditPlan& plan, F, P) { return apply_claude_ui_zh(plan); })},
      {"zh_all", [](EditPlan& plan, F files, P) { return zh_all(plan, files); }},
      {"claude_ca", titled("Claude Code 信任自定义证书", claude_ca)},
      {"claude_git_bash", titled("Claude Code 指定 Git Bash 路径", claude_git_bash)},
      {"claude_max_output", titled("Claude Code 输出上限设为 32000",
                                   [](EditPlan& plan, F files, P) {
                                     return set_settings_env(
                                         plan, files, "CLAUDE_CODE_MAX_OUTPUT_TOKENS", "32000");
                                   })},
      {"claude_mcp_timeout", titled("Claude Code MCP 超时设为 60 秒",
                                    [](EditPlan& plan, F files, P) {
                                      return set_settings_env(plan, files, "MCP_TIMEOUT", "60000");
                                    })},
      {"claude_stable", titled("Claude Code 切换到 stable 渠道",
                               [](EditPlan& plan, F files, P) {
                                 return set_setting(plan, files, {"autoUpdatesChannel"}, "stable");
                               })},
      {"claude_autoupdate_off", titled("Claude Code 关闭自动更新",
                                       [](EditPlan& plan, F files, P) {
                                         return set_settings_env(plan, files, "DISABLE_AUTOUPDATER",
                                                                 "1");
                                       })},
      {"codex_sandbox", titled("Codex 沙盒改为 unelevated",
                               [](EditPlan& plan, F files, P) {
                                 return set_toml_value(plan, files.config, {"windows", "sandbox"},
                                                       config::TomlValue::string("unelevated"));
                               })},
      {"codex_mcp_timeout",
       [](EditPlan& plan, F files, P) -> Result<std::string> {
         TRY(codex_mcp_timeout(plan, files));
         // The title is formatted from kMcpTimeout, so it follows the constant that is actually
         // written.
         return fmt("Codex MCP 启动超时设为 {} 秒", std::to_string(kMcpTimeout));
       }},
      {"codex_retries",
       [](EditPlan& plan, F files, P) -> Result<std::string> {
         TRY(codex_retries(plan, files));
         // The "5" is the default that the local check assumes when stream_max_retries is absent.
         // Only the stream floor appears in the title, although request retries may be raised too.
         return fmt("Codex 断线后多重试几次（5 → {}）", std::to_string(kStreamRetries));
       }},
      {"codex_proxy",
       [](EditPlan& plan, F files, P params) -> Result<std::string> {
         // The URL is normalized before any key is staged, so a bad URL stages nothing. Codex gets
         // it as .env lines and Claude Code in settings.json env, and in both cases as HTTP_PROXY
         // and HTTPS_PROXY only.
         const std::string url = TRY(proxy_url(params));
         TRY(set_env_line(plan, files.env, "HTTP_PROXY", url));
         TRY(set_env_line(plan, files.env, "HTTPS_PROXY", url));
         return fmt("Codex 代理设为 {}", url);
       }},
      {"claude_proxy",
       [](EditPlan& plan, F files, P params) -> Result<std::string> {
         const std::string url = TRY(proxy_url(params));
         TRY(set_settings_env(plan, files, "HTTP_PROXY", url));
         TRY(set_settings_env(plan, files, "HTTPS_PROXY", url));
         return fmt("Claude Code 代理设为 {}", url);
       }},
      {"proxy_clear", titled("清除 Codex / Claude Code 代理",
                             [](EditPlan& plan, F files, P) { return proxy_clear(plan, files); })},
  };
  return entries;
}

}  // namespace

// This describes the params record of the apply command: two optional string members, url and
// path.
const surface::RecordSpec& fix_params_record() {
  static const surface::RecordSpec record{
      "FixParams",
      {{"url", surface::ArgKind::string, surface::Presence::optional},
       {"path", surface::ArgKind::string, surface::Presence::optional}}};
  return record;
}

FixParams fix_params_from(const Json& record) {
  // Each member is whatever json_string_member yields for its key. The fixes then decide what an
  // absent or empty value means.
  return {json_string_member(record, "url"), json_string_member(record, "path")};
}

// codex_acl_reset is handled before any path is resolved, so it still works when those paths
// cannot be found. Every other fix needs all three paths to resolve, even one that edits a single
// file.
Result<std::string> run_fix(std::string_view id, const FixParams& params) {
  if (id == "codex_acl_reset") return reset_codex_permissions();
  // Resolved one by one: a statement expression leaves nothing half-built behind.
  fs::path env = TRY(codex_env_path());
  fs::path config = TRY(codex_config_path());
  fs::path settings = TRY(claude_settings_path());
  const FixFiles files{std::move(env), std::move(config), std::move(settings)};
  const auto& entries = registry();
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const FixEntry& candidate) { return candidate.id == id; });
  // An id missing from the table fails before any plan is created.
  if (entry == entries.end()) return fail("未知的修复项");
  EditPlan plan;
  // The title comes back from the steps so it can reflect what happened, such as zh_all's skip
  // reason or the proxy URL.
  const std::string title = TRY(entry->steps(plan, files, params));
  // An empty plan means every staged value already matched. commit_fix is not called, and the
  // reply says no change was needed.
  if (plan.changes.empty()) return fmt("{}：已经是这个设置，无需修改", title);
  // The reply reports success only after commit_fix has taken the plan, the id and the title
  // without failing.
  TRY(commit_fix(plan, id, title));
  std::string reply = fmt("{}：已完成", title);
  // This note is added only after a real change; a no-change reply for the same fix goes without
  // it.
  if (id == "codex_retries") {
    reply += "。不会增加断线次数，只是断线后多尝试重连再放弃；经常断线请让 Codex 走本机代理";
  }
  return reply;
}

Result<bool> fix_may_edit(const fs::path& path) {
  const fs::path codex = TRY(config::codex_home());
  fs::path env = TRY(codex_env_path());
  fs::path config = TRY(codex_config_path());
  fs::path settings = TRY(claude_settings_path());
  const fs::path known[] = {env, config, settings, codex / "AGENTS.md",
                            codex / "AGENTS.override.md"};
  for (const fs::path& file : known) {
    if (file == path) return true;
  }
  return is_desktop_config_path(path);
}

namespace {

// The texts of the files a fix or an undo edited (config.toml may be megabytes) go back to the
// system once the reply is made.
Result<Json> giving_back_memory(Result<std::string> reply) {
  // Memory is released before the error check, so a failed fix or undo also gives it back.
  platform::give_back_free_memory();
  if (!reply) return fail(std::move(reply).error());
  return Json(std::move(*reply));
}

}  // namespace

Result<Json> apply_fix_command(const Json& args, const surface::CommandContext&) {
  // id must be present as a string and params must be present. A null params object becomes an
  // empty FixParams.
  const std::string id = args.at("id").get<std::string>();
  const Json& params = args.at("params");
  return giving_back_memory(run_fix(id, params.is_null() ? FixParams{} : fix_params_from(params)));
}

Result<Json> undo_fix_command(const Json& args, const surface::CommandContext&) {
  return giving_back_memory(undo_fix(args.at("id").get<std::string>()));
}

Result<Json> list_fixes_command(const Json&, const surface::CommandContext&) {
  // Listing edits no file, so there is nothing to give back and no wrapping is needed.
  return list_fixes();
}

}  // namespace kovra::doctor
