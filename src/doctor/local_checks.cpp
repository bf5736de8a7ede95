/*
 * Gathers the local check rows: the clients found and their versions, Codex and Claude Code
 * configuration, language, stored environment variables and proxies. collect_checks starts one
 * version probe per tool on its own thread and builds every other row in the meantime. It then
 * collects the versions and puts the client rows first. A row carries either a fix id that run_fix
 * can carry out, sometimes with params prefilled, or a view to open. LocalCheckParts lets the
 * language rows and the Codex-folder write test be replaced; default_local_check_parts supplies
 * the real ones.
 */
#include "doctor/local_checks.h"

#include <algorithm>
#include <exception>
#include <future>
#include <optional>
#include <string>

#include "base/path_text.h"
#include "base/text.h"
#include "config/files.h"
#include "config/paths.h"
#include "doctor/codex_config.h"
#include "doctor/file_locations.h"
#include "doctor/language.h"
#include "doctor/tool_detection.h"
#include "net/endpoints.h"
#include "platform/file_system.h"
#include "platform/stored_env.h"

namespace kovra::doctor {

namespace fs = std::filesystem;

namespace {

// This is the name of the probe file that write_test_passes creates inside the folder it tests.
constexpr const char* kWriteTestName = ".kovra-write-test";
// Matches the 60 seconds that the codex_mcp_timeout fix writes, so a server the fix touched no
// longer shows up as too short.
constexpr double kMcpThreshold = 60;
// This is assumed when the custom provider has no stream_max_retries.
constexpr std::int64_t kDefaultStreamRetries = 5;
// Equals the fix's stream floor, so after codex_retries the row turns ok.
constexpr std::int64_t kEnoughStreamRetries = 20;

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// ---- Clients ----

struct FoundTool {
  const char* title;
  std::optional<fs::path> path;
};

CheckItem client_row(const FoundTool& tool, const std::optional<std::string>& version,
                     std::size_t index) {
  // A found tool is ok whether or not its version probe answered; a missing version is shown as
  // unknown.
  if (tool.path) {
    return check_item(
        kGroupClients, tool.title, CheckLevel::ok,
        fmt("{} · {}", version.value_or("版本未知"), config::display_path(*tool.path)));
  }
  // index is the position in collect_checks' tools array: 0 Codex, 1 Claude Code, 2 Git, anything
  // else Node.js. Reordering that array would attach the wrong messages.
  switch (index) {
    case 0: {
      auto home = config::codex_home();
      // A Codex folder without the codex command is only info, since the desktop app alone has no
      // command.
      if (home && config::is_folder(*home)) {
        return check_item(kGroupClients, tool.title, CheckLevel::info,
                          "有 Codex 配置目录，但没找到 codex 命令（只装了桌面版时正常）");
      }
      return with_open(check_item(kGroupClients, tool.title, CheckLevel::warn, "没有检测到 Codex"),
                       kViewInstall);
    }
    case 1:
      return with_open(
          check_item(kGroupClients, tool.title, CheckLevel::warn, "没有检测到 Claude Code 命令行"),
          kViewInstall);
    case 2:
      return with_open(check_item(kGroupClients, tool.title, CheckLevel::warn,
                                  "没有检测到 Git。Windows 上的 Claude Code 需要 Git Bash"),
                       kViewInstall);
    default:
      return check_item(kGroupClients, tool.title, CheckLevel::info,
                        "没有检测到 Node.js。只有 npm 安装方式和部分 MCP 服务器需要它");
  }
}

// ---- Codex configuration ----

CheckItem config_row(const char* title, CheckLevel level, std::string detail) {
  return check_item(kGroupConfig, title, level, std::move(detail));
}

// If the config path cannot be resolved, no Codex rows appear at all. The write test runs before
// config.toml is read, so the permission row appears even when the config is unreadable.
void codex_rows(const LocalCheckParts& parts, std::vector<CheckItem>& rows) {
  auto config_path = codex_config_path();
  if (!config_path) return;

  auto home = config::codex_home();
  if (home && config::is_folder(*home) && !parts.codex_home_writable(*home)) {
    rows.push_back(with_fix(
        config_row("Codex 文件夹权限", CheckLevel::err,
                   "当前用户没法写入 .codex 文件夹，Codex 会提示「需要一次性权限」或「Windows "
                   "安装未完成」"),
        fix_action("codex_acl_reset", "重置 .codex 权限")));
  }

  // A read error gives an err row and an absent file gives an import row. Either one ends the
  // Codex rows early, as does a parse failure.
  auto text = config::read_text_file(*config_path);
  if (!text) {
    rows.push_back(config_row("Codex 配置", CheckLevel::err, text.error()));
    return;
  }
  if (!*text) {
    rows.push_back(with_open(
        config_row("Codex 配置", CheckLevel::info, "还没有 config.toml，可以用「API 导入」生成"),
        kViewImport));
    return;
  }
  auto document = config::parse_toml_config(std::move(*text));
  if (!document) {
    rows.push_back(
        config_row("Codex 配置", CheckLevel::err,
                   "config.toml 无法解析，Codex 会启动失败：" + document.error().position_text()));
    return;
  }

  // Only a provider of exactly "kovra" counts as connected; no provider means the official login.
  const auto provider = toml_string_at(*document, {"model_provider"});
  if (!provider) {
    rows.push_back(
        with_open(config_row("Codex 配置", CheckLevel::info, "当前使用官方登录，没有接入 Kovra"),
                  kViewImport));
  } else if (*provider != "kovra") {
    rows.push_back(with_open(
        config_row("Codex 配置", CheckLevel::info, fmt("当前使用 {}，不是 Kovra", *provider)),
        kViewImport));
  } else {
    const std::string model = toml_string_at(*document, {"model"}).value_or("默认");
    rows.push_back(config_row("Codex 配置", CheckLevel::ok, fmt("已指向 Kovra · 模型 {}", model)));
  }

  // A warning appears only when profile names an existing [profiles.X] table that sets
  // model_provider or model itself.
  if (auto profile = toml_string_at(*document, {"profile"});
      profile && toml_table_at(*document, {"profiles", *profile})) {
    std::vector<std::string> overridden;
    for (const char* key : {"model_provider", "model"}) {
      if (document->find({"profiles", *profile, key}) != nullptr) overridden.emplace_back(key);
    }
    if (!overridden.empty()) {
      rows.push_back(config_row("Codex profile", CheckLevel::warn,
                                fmt("默认 profile「{}」会覆盖 {}，Kovra 的设置可能不生效", *profile,
                                    join(overridden, "、"))));
    }
  }

  // The retries row appears only for a custom provider. An absent value reads as 5, which offers
  // the fix; 20 or more is ok.
  if (auto custom = codex_custom_provider(*document)) {
    const std::int64_t retries = provider_int_value(*document, *custom, "stream_max_retries")
                                     .value_or(kDefaultStreamRetries);
    if (retries >= kEnoughStreamRetries) {
      rows.push_back(config_row("Codex 断线重连", CheckLevel::ok,
                                fmt("断线后最多自动重试 {} 次", std::to_string(retries))));
    } else {
      rows.push_back(
          with_fix(config_row("Codex 断线重连", CheckLevel::info,
                              fmt("{} 断线后最多自动重试 {} 次就放弃，网络一抖任务就可能中断。"
                                  "多重试不会增加断线次数",
                                  *custom, std::to_string(retries))),
                   fix_action("codex_retries", "断线时多重试几次（5 → 20）")));
    }
  }

  if (auto sandbox = toml_string_at(*document, {"windows", "sandbox"})) {
    // Only exactly "elevated" warns. Any other value, or no key at all, is ok.
    if (*sandbox == "elevated") {
      rows.push_back(with_fix(
          config_row("Codex 沙盒", CheckLevel::warn,
                     "沙盒模式是 elevated。出现「setup refresh had errors」时改成 unelevated 即可"),
          fix_action("codex_sandbox", "改为 unelevated")));
    } else {
      rows.push_back(config_row("Codex 沙盒", CheckLevel::ok, fmt("沙盒模式 {}", *sandbox)));
    }
  } else {
    rows.push_back(config_row("Codex 沙盒", CheckLevel::ok, "沙盒模式为默认"));
  }

  std::vector<std::string> short_ones;
  for (const McpServer& server : codex_mcp_servers(*document)) {
    // This is the same rule the fix uses: no timeout, or one below 60, is listed. So the row
    // disappears once codex_mcp_timeout has run.
    if (!server.startup_timeout_sec || *server.startup_timeout_sec < kMcpThreshold) {
      short_ones.push_back(server.name);
    }
  }
  if (!short_ones.empty()) {
    rows.push_back(
        with_fix(config_row("Codex MCP", CheckLevel::info,
                            fmt("{} 的启动超时不到 {} 秒（默认 10 秒），慢的 MCP 会启动失败",
                                join(short_ones, "、"), "60")),
                 fix_action("codex_mcp_timeout", "改为 60 秒")));
  }
}

// ---- Claude Code configuration ----

std::optional<std::string> nonempty_string_member(const Json& object, std::string_view key) {
  // An empty string counts as absent; a string of spaces does not.
  auto value = json_string_member(object, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The configured path is checked first. If it exists the row is ok. If it is missing, the row
// offers the fix prefilled with the detected Git Bash, or the install view when none is found.
// With nothing configured, the row depends on detection and on whether git is on the stored PATH.
CheckItem git_bash_row(const Json& env) {
  const auto set = nonempty_string_member(env, "CLAUDE_CODE_GIT_BASH_PATH");
  const auto bash = find_git_bash();
  auto row = [](CheckLevel level, std::string detail) {
    return config_row("Git Bash", level, std::move(detail));
  };
  if (set) {
    if (config::is_plain_file(utf8_path(*set))) return row(CheckLevel::ok, *set);
    if (bash) {
      return with_fix(row(CheckLevel::err, fmt("设置的路径 {} 不存在", *set)),
                      fix_action("claude_git_bash", "改为检测到的路径",
                                 Json{{"path", config::display_path(*bash)}}));
    }
    return with_open(row(CheckLevel::err, fmt("设置的路径 {} 不存在，也没找到 Git", *set)),
                     kViewInstall);
  }
  if (!bash) {
    return with_open(row(CheckLevel::err, "没找到 Git Bash，Claude Code 在 Windows 上无法运行命令"),
                     kViewInstall);
  }
  const std::string shown = config::display_path(*bash);
  // Git on the stored PATH is taken to let Claude Code find bash unaided. Otherwise the fix writes
  // the detected path explicitly.
  if (find_in_dirs("git", registry_path_dirs())) return row(CheckLevel::ok, shown);
  return with_fix(row(CheckLevel::warn, fmt("Git 不在 PATH 上，Claude Code 可能找不到 {}", shown)),
                  fix_action("claude_git_bash", "写入路径", Json{{"path", shown}}));
}

void claude_rows(std::vector<CheckItem>& rows) {
  // An unresolvable settings path adds no Claude Code rows, while a read failure adds one err row
  // and stops.
  auto settings_path = claude_settings_path();
  if (!settings_path) return;
  auto settings = config::read_json_file(*settings_path);
  if (!settings) {
    rows.push_back(config_row("Claude Code 配置", CheckLevel::err, settings.error()));
    return;
  }
  // An env that is missing or not an object is treated as empty, so the later lookups find
  // nothing.
  Json env = Json::object();
  if (auto found = settings->find("env"); found != settings->end() && found->is_object()) {
    env = *found;
  }
  if (auto base_url = nonempty_string_member(env, "ANTHROPIC_BASE_URL")) {
    const std::string base = without_trailing_slashes(*base_url);
    if (base != net::endpoints().service) {
      rows.push_back(with_open(
          config_row("Claude Code 配置", CheckLevel::info, fmt("当前地址 {}，不是 Kovra", base)),
          kViewImport));
    } else {
      const std::string model = nonempty_string_member(env, "ANTHROPIC_MODEL").value_or("默认");
      rows.push_back(
          config_row("Claude Code 配置", CheckLevel::ok, fmt("已指向 Kovra · 模型 {}", model)));
    }
  } else {
    // With no base URL, the row is worded according to whether settings.json exists.
    const char* detail = config::is_plain_file(*settings_path)
                             ? "当前使用官方登录，没有接入 Kovra"
                             : "还没有 settings.json，可以用「API 导入」生成";
    rows.push_back(
        with_open(config_row("Claude Code 配置", CheckLevel::info, detail), kViewImport));
  }
  // The Git Bash row is shown only when the claude command is found.
  if (find_tool("claude")) rows.push_back(git_bash_row(env));
}

// ---- Stored environment ----

bool interferes(std::string_view name) {
  // Names are uppercased in ASCII, so matching ignores case: "openai_api_key" matches,
  // "HTTP_PROXY_X" does not.
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* prefix : {"ANTHROPIC_", "OPENAI_", "CLAUDE_CODE_USE_"}) {
    if (starts_with(upper, prefix)) return true;
  }
  for (const char* exact :
       {"ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "CODEX_HOME", "CLAUDE_CONFIG_DIR"}) {
    if (upper == exact) return true;
  }
  return false;
}

CheckItem environment_row() {
  std::vector<std::string> parts;
  const std::pair<platform::EnvScope, const char*> stores[] = {
      {platform::EnvScope::user, "用户级"}, {platform::EnvScope::machine, "系统级"}};
  // User scope is read before machine scope. A scope that cannot be read is skipped silently, so
  // it can still lead to the ok row.
  for (const auto& [scope, label] : stores) {
    auto variables = platform::read_stored_environment(scope);
    if (!variables) continue;
    std::vector<std::string> kept;
    for (const platform::StoredVariable& variable : *variables) {
      if (interferes(variable.name)) kept.push_back(variable.name);
    }
    if (!kept.empty()) parts.push_back(fmt("{}：{}", label, join(kept, "、")));
  }
  if (parts.empty()) {
    return check_item(kGroupEnvironment, "环境变量", CheckLevel::ok,
                      "没有会干扰配置的 ANTHROPIC_*、OPENAI_* 或代理变量");
  }
  return check_item(
      kGroupEnvironment, "环境变量", CheckLevel::warn,
      fmt("{}。这些变量可能盖过配置文件，出问题时到「系统属性 → 环境变量」里删除后重启"
          "客户端",
          join(parts, "；")));
}

// ---- Local proxies ----

CheckItem client_proxy_row(const char* title, const char* fix_id,
                           const std::optional<std::string>& proxy, const ProxyReport& report) {
  // With no proxy set, the row is ok unless a local proxy was suggested. In that case it offers
  // the client's own fix with that URL prefilled.
  if (!proxy) {
    if (!report.suggested) {
      return check_item(kGroupNetwork, title, CheckLevel::ok, "直连，没有设置代理");
    }
    return with_fix(check_item(kGroupNetwork, title, CheckLevel::info,
                               fmt("直连。经常断线或 stream disconnected 时，可以让它走本机代理 {}",
                                   *report.suggested)),
                    fix_action(fix_id, "使用这个代理", Json{{"url", *report.suggested}}));
  }
  // Only a proxy whose port local_proxy_port can extract is tested. It must share that port with
  // one of the listening URLs; any other proxy is shown as ok without a test.
  if (auto port = local_proxy_port(*proxy)) {
    const bool listening =
        std::any_of(report.listening.begin(), report.listening.end(),
                    [&](const std::string& url) { return local_proxy_port(url) == port; });
    if (!listening) {
      // proxy_clear removes proxies from both clients, not only from the client of this row.
      return with_fix(check_item(kGroupNetwork, title, CheckLevel::err,
                                 fmt("设置了 {}，但这个端口没有在监听，客户端会连不上", *proxy)),
                      fix_action("proxy_clear", "清除代理"));
    }
  }
  return check_item(kGroupNetwork, title, CheckLevel::ok, fmt("走代理 {}", *proxy));
}

}  // namespace

// This always returns three rows, in fixed order: the local proxy summary, then Codex, then Claude
// Code.
std::vector<CheckItem> proxy_rows(const ProxyReport& report) {
  std::string system;
  if (!report.system) {
    system = "没有系统代理";
  } else if (report.system_on) {
    system = fmt("系统代理已开启：{}", *report.system);
  } else {
    system = fmt("系统代理未开启（记录的地址 {}）", *report.system);
  }
  const std::string local = report.listening.empty()
                                ? fmt("{}；本机没有发现正在运行的代理端口", system)
                                : fmt("{}；正在监听：{}", system, join(report.listening, "、"));
  return {
      check_item(kGroupNetwork, "本机代理", CheckLevel::ok, local),
      client_proxy_row("Codex 代理", "codex_proxy", report.codex, report),
      client_proxy_row("Claude Code 代理", "claude_proxy", report.claude, report),
  };
}

bool write_test_passes(const fs::path& folder) {
  const fs::path probe = folder / kWriteTestName;
  // A link left at the probe's name is taken away, never written through: the file it leads to
  // is somebody's, not a probe. A leftover probe file is simply emptied again.
  if (platform::own_entry_kind(probe) == platform::OwnKind::link &&
      !platform::remove_entry(probe)) {
    return false;
  }
  // A leftover plain file is overwritten here. A failed removal is ignored, so the probe may stay
  // behind until the next run empties it again.
  if (!platform::write_file_synced(probe, "x", std::nullopt)) return false;
  std::error_code ignored;
  fs::remove(probe, ignored);
  return true;
}

LocalCheckParts default_local_check_parts() {
  LocalCheckParts parts;
  // These are the real parts; tests can pass their own through the other collect_checks.
  parts.language_rows = collect_zh_checks;
  parts.codex_home_writable = write_test_passes;
  return parts;
}

std::vector<CheckItem> collect_checks() { return collect_checks(default_local_check_parts()); }

std::vector<CheckItem> collect_checks(const LocalCheckParts& parts) {
  // When codex is not on PATH, the newest installed Codex binary stands in, so its version and
  // path still show.
  std::optional<fs::path> codex = find_tool("codex");
  if (!codex) codex = latest_codex_bin();
  const FoundTool tools[] = {
      {"Codex", codex},
      {"Claude Code", find_tool("claude")},
      {"Git", find_tool("git")},
      {"Node.js", find_tool("node")},
  };
  // The four probes run side by side on threads of their own while the rest is read, so a tool
  // that hangs costs the probe limit once, not once per tool.
  std::vector<std::future<std::optional<std::string>>> versions;
  for (const FoundTool& tool : tools) {
    // Each task owns a copy of its path, so it does not depend on the tools array while it runs.
    versions.push_back(
        std::async(std::launch::async, [path = tool.path] { return cli_version(path); }));
  }

  std::vector<CheckItem> later;
  codex_rows(parts, later);
  claude_rows(later);
  for (CheckItem& row : parts.language_rows()) later.push_back(std::move(row));
  later.push_back(environment_row());
  for (CheckItem& row : proxy_rows(scan_proxies())) later.push_back(std::move(row));

  std::vector<CheckItem> rows;
  for (std::size_t i = 0; i < std::size(tools); ++i) {
    std::optional<std::string> version;
    try {
      // get waits for each probe and rethrows whatever it threw, and the catch below turns that
      // into no version.
      version = versions[i].get();
    } catch (const std::exception&) {
      version.reset();  // a probe that ended abnormally gives no version
    }
    rows.push_back(client_row(tools[i], version, i));
  }
  // Client rows come first, and the other rows follow in the order they were built.
  for (CheckItem& row : later) rows.push_back(std::move(row));
  return rows;
}

}  // namespace kovra::doctor
