/*
 * Matches a pasted error text against a fixed sequence of phrase rules and collects each matched
 * rule's finding(s) in that fixed order. match_diagnosis_rules lower-cases the text once. Each
 * rule then tests substrings with holds or holds_any. Most rules push a constant finding, while
 * the MCP, Git Bash and connection rules live in helpers. The machine's callbacks are called only
 * inside the rules that need them, so a text without those phrases causes no disk or network work.
 * One text can match several rules, e.g. "401 ... 429" yields both the key finding and the quota
 * finding.
 */
#include "doctor/diagnosis_rules.h"

#include <initializer_list>

#include "base/text.h"

namespace kovra::doctor {

namespace {

using Words = std::initializer_list<std::string_view>;

// Plain substring search: no word boundaries, so "401" also matches inside 14015.
bool holds(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Returns at the first word found; an empty list gives false.
bool holds_any(std::string_view text, Words words) {
  for (std::string_view word : words) {
    if (holds(text, word)) return true;
  }
  return false;
}

Diagnosis finding(std::string title, std::string cause, std::optional<FixAction> fix = std::nullopt,
                  std::optional<std::string> open = std::nullopt) {
  return Diagnosis{std::move(title), std::move(cause), std::move(fix), std::move(open)};
}

// Rule 2: an MCP server that did not start in time, for Codex or for Claude Code.
std::optional<Diagnosis> mcp_timeout(std::string_view text) {
  // "mcp" alone is not enough: the text must also mention a time-out or a start failure, e.g. "mcp
  // server timed out".
  if (!holds(text, "mcp")) return std::nullopt;
  if (!holds_any(text, {"timed out", "timeout", "failed to start", "startup", "超时"})) {
    return std::nullopt;
  }
  // Any Codex marker picks the Codex finding. Without one, the finding goes to Claude Code, so a
  // generic "mcp startup timeout" is answered with the Claude Code fix.
  if (holds_any(text, {"mcp client for", "startup_timeout", "codex"})) {
    return finding("Codex MCP 启动超时",
                   "MCP 服务器默认只有 10 秒启动时间，首次下载依赖时常常不够。",
                   fix_action("codex_mcp_timeout", "改为 60 秒"));
  }
  return finding("Claude Code MCP 超时", "MCP 服务器启动或响应太慢。把 MCP_TIMEOUT 调到 60 秒。",
                 fix_action("claude_mcp_timeout", "改为 60 秒"));
}

// Rule 3: Claude Code cannot find Git Bash; the fix writes the path when this machine has one.
Diagnosis git_bash_missing(const DiagnosisMachine& machine) {
  // git_bash is called only here, so only when a Git Bash phrase matched.
  if (auto bash = machine.git_bash()) {
    return finding("找不到 Git Bash", "Claude Code 找不到 Git Bash，但本机装了 Git，写入路径即可。",
                   fix_action("claude_git_bash", "写入 Git Bash 路径", Json{{"path", *bash}}));
  }
  // Without a Git Bash path there is no fix to offer; the finding points to the install view
  // instead.
  return finding("找不到 Git Bash", "Claude Code 在 Windows 上需要 Git Bash，本机没有找到 Git。",
                 std::nullopt, kViewInstall);
}

// Rule 7: the long connection dropped. A dropped stream (rather than a failed request) also
// gets the advice about reconnect attempts.
void connection_dropped(std::string_view text, const DiagnosisMachine& machine,
                        std::vector<Diagnosis>& found) {
  // dropped tells a broken stream apart from a failed request. Both get the connection finding,
  // but only dropped also gets the retry finding.
  const bool dropped =
      holds_any(text, {"reconnecting", "stream disconnected", "retry limit", "exceeded retry"});
  // When neither list matches, e.g. for "timeout" alone, the function returns before any callback
  // runs.
  if (!dropped && !holds_any(text, {"error sending request", "connection reset", "econnreset",
                                    "socket hang up", "network error", "fetch failed"})) {
    return;
  }
  // suggested_proxy is asked once. When it finds a local proxy, the fix carries it as {"url":
  // ...}.
  if (auto proxy = machine.suggested_proxy()) {
    found.push_back(finding(
        "连接中断",
        "到服务器的长连接被中断。最常见的原因是开了代理软件，但 Codex 的长连接没走代理。让 Codex "
        "走本机代理能从根上减少断线（只改 Codex，不动系统代理和浏览器）。",
        fix_action("codex_proxy", "让 Codex 走本机代理", Json{{"url", *proxy}}), kViewProxy));
  } else {
    found.push_back(finding("连接中断",
                            "到服务器的长连接被中断。本机没发现正在运行的代理端口；如果人在海外"
                            "也一样断线，请运行一键检测查看中转站连通性和出口 IP。",
                            std::nullopt, kViewProxy));
  }
  // A failed request (not dropped) stops here with a single finding; a dropped stream goes on to
  // get a second one.
  if (!dropped) return;
  // The retry fix needs a custom provider. With the built-in provider the finding explains the
  // limit and points to the proxy view.
  if (machine.codex_custom_provider()) {
    found.push_back(finding("断线后多重试几次",
                            "这一项不会减少断线，只是断线后多尝试重连（5 → 20 次）再放弃，网络短暂"
                            "抖动时任务不会中断。建议先做上面的「走本机代理」。",
                            fix_action("codex_retries", "断线时多重试几次（5 → 20）")));
  } else {
    found.push_back(finding("Codex 重连次数用完",
                            "Codex 现在用的是官方 OpenAI 登录，Codex 不允许修改内置 provider 的重连"
                            "次数。断线多的话，请在「代理设置」里让 Codex 走本机代理，或用「API "
                            "导入」接入 Kovra 后再调重连次数",
                            std::nullopt, kViewProxy));
  }
}

}  // namespace

std::vector<Diagnosis> match_diagnosis_rules(std::string_view pasted,
                                             const DiagnosisMachine& machine) {
  // Lower-casing happens once here, which is why every phrase below is written in lower case; a
  // phrase containing upper-case letters could never match.
  const std::string text = to_lower_unicode(pasted);
  // Empty or whitespace-only text returns an empty list before any rule runs, so no callback is
  // called.
  if (trim_unicode(text).empty()) return {};
  std::vector<Diagnosis> found;

  if (holds_any(text, {"setup refresh had errors", "windows sandbox", "sandbox setup",
                       "codex-windows-sandbox"})) {
    found.push_back(finding("Codex 沙盒初始化失败",
                            "Windows 上 elevated 沙盒初始化出错。改成 unelevated 后重启 Codex。",
                            fix_action("codex_sandbox", "改为 unelevated")));
  }
  // mcp_timeout adds at most one finding: the Codex one or the Claude Code one.
  if (auto mcp = mcp_timeout(text)) found.push_back(std::move(*mcp));
  if (holds_any(text, {"git-bash", "git bash", "requires git", "bash.exe"})) {
    found.push_back(git_bash_missing(machine));
  }
  if (holds_any(text,
                {"self signed certificate", "self-signed certificate", "unable_to_get_issuer_cert",
                 "unable to get local issuer", "certificate verify failed",
                 "unable_to_verify_leaf_signature", "cert_has_expired"})) {
    found.push_back(finding("证书校验失败",
                            "公司网络或代理软件替换了 HTTPS 证书。在「代理设置」里填写根证书文件，"
                            "让 Claude Code 信任它。",
                            std::nullopt, kViewProxy));
  }
  if (holds_any(text, {"output token maximum", "max_output_tokens", "exceeded the 32000",
                       "response exceeded"})) {
    found.push_back(finding("输出超过上限",
                            "单次回复超过了默认输出上限。把 CLAUDE_CODE_MAX_OUTPUT_TOKENS 设为 "
                            "32000。",
                            fix_action("claude_max_output", "设为 32000")));
  }
  if (holds_any(text, {"econnrefused", "connection refused", "proxyconnect", "拒绝连接"})) {
    found.push_back(finding("代理连不上",
                            "客户端设置了代理，但代理软件没开或端口不对。打开代理软件，或清除客户端"
                            "里的代理设置。",
                            fix_action("proxy_clear", "清除代理"), kViewProxy));
  }
  // connection_dropped pushes zero, one or two findings, placed after the proxy-refused finding
  // and before the capacity one.
  connection_dropped(text, machine, found);
  if (holds_any(text, {"at capacity", "model is at capacity", "模型已满", "满载"})) {
    found.push_back(finding("模型满载",
                            "上游这个模型暂时满载（Selected model is at capacity）。稍等一两分钟重"
                            "试，或在「API 导入」里换一个模型。不建议安装来路不明的本地重试中转，它"
                            "能看到你所有的请求和登录凭证。",
                            std::nullopt, kViewImport));
  }
  if (holds_any(text, {"一次性权限", "安装未完成", "installation incomplete", "access is denied",
                       "拒绝访问", "os error 5"})) {
    found.push_back(finding("Codex 文件夹权限异常",
                            "Codex 读写 .codex 文件夹被拒绝（常见提示「ChatGPT 需要一次性权限」"
                            "「Windows 安装未完成」）。重置 .codex 的权限并授予当前用户完全控制即"
                            "可。修复前会备份原权限，可以撤回。",
                            fix_action("codex_acl_reset", "重置 .codex 权限")));
  }
  // "session" appears in many texts (e.g. "session expired"), so this warning is added often.
  if (holds_any(text, {"session", "accesstoken", "access_token"})) {
    found.push_back(finding("当心盗号",
                            "Kovra 不会索要你的密码或 session。任何要求你复制 ChatGPT / Claude 的 "
                            "session、token 粘贴到第三方网站的做法，都等于把账号交给别人。"));
  }
  if (holds_any(text, {"enotfound", "getaddrinfo", "could not resolve", "dns error",
                       "name or service not known"})) {
    // The host in the message is machine.service_host, computed by the caller; the rule itself
    // resolves nothing.
    found.push_back(finding(
        "域名解析失败",
        fmt("解析不到 {}。检查网络或 DNS，或在「代理设置」里配置代理。", machine.service_host),
        std::nullopt, kViewProxy));
  }
  // As a bare substring, "401" also matches inside longer numbers such as "14015".
  if (holds_any(text, {"401", "unauthorized", "invalid api key", "invalid_api_key",
                       "incorrect api key", "authentication_error", "invalid x-api-key"})) {
    found.push_back(finding("密钥无效",
                            "API Key 填错、过期或被禁用，也可能是系统环境变量里的旧密钥盖过了配置。"
                            "到「API 导入」重新导入，并运行一键检测查看环境变量。",
                            std::nullopt, kViewImport));
  }
  if (holds_any(text, {"model_not_found", "model not found", "unknown model",
                       "no available channel", "invalid model"})) {
    found.push_back(finding("模型不可用",
                            "当前模型名在中转站上不存在或没有权限。到「API 导入」重新获取模型列表并"
                            "选择。",
                            std::nullopt, kViewImport));
  }
  // Both markers must appear: a Claude model sent to the Responses endpoint.
  if (holds(text, "/v1/responses") && holds(text, "claude")) {
    found.push_back(finding("Claude 模型走错接口",
                            "Claude 模型要走 /v1/messages。用「API 导入」配置 Codex，Kovra 会把模型"
                            "写进 Codex 模型目录。",
                            std::nullopt, kViewImport));
  }
  // "429" has the same substring reach as "401" above.
  if (holds_any(text, {"429", "rate limit", "rate_limit", "insufficient_quota", "quota exceeded",
                       "余额不足", "额度不足"})) {
    found.push_back(finding("额度不足或被限流",
                            "请求太频繁或账户余额不足。到 Kovra 后台查看余额，稍等后重试。"));
  }
  // The status codes are bare substrings too, so a number such as "15030" matches "503".
  if (holds_any(text,
                {"502", "503", "504", "529", "bad gateway", "overloaded", "service unavailable"})) {
    found.push_back(finding(
        "服务端繁忙", "上游服务暂时不可用，一般几分钟后恢复。可以运行一键检测查看官方状态。"));
  }
  if (holds_any(text, {"auto-update", "autoupdate", "update failed", "更新后"})) {
    found.push_back(finding("更新导致的问题",
                            "关闭 Claude Code 自动更新，必要时在「版本管理」里回退到 stable 版本。",
                            fix_action("claude_autoupdate_off", "关闭自动更新"), kViewVersion));
  }
  // Findings come back in the order of the checks in this function.
  return found;
}

}  // namespace kovra::doctor
