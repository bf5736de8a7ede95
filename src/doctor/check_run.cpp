#include "doctor/check_run.h"

#include <exception>

#include "base/runtime.h"
#include "base/text.h"
#include "config/files.h"
#include "config/import_request.h"
#include "config/paths.h"
#include "config/text_helpers.h"
#include "config/toml_document.h"
#include "doctor/codex_config.h"
#include "doctor/local_checks.h"
#include "net/endpoints.h"
#include "net/system_proxy.h"
#include "platform/memory.h"

namespace kovra::doctor {

namespace {

constexpr std::chrono::milliseconds kRequestLimit{8000};

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The key Codex holds when it points at the service: none when it does not, or when its
// auth.json cannot be read. `stop` tells the caller not to look any further.
std::optional<std::string> codex_key(bool& stop) {
  stop = false;
  auto home = config::codex_home();
  if (!home) {
    stop = true;
    return std::nullopt;
  }
  auto text = config::read_text_file(*home / "config.toml");
  auto document = config::parse_toml_config(text ? std::move(*text) : std::nullopt);
  if (!document || toml_string_at(*document, {"model_provider"}) != "kovra") return std::nullopt;
  auto auth = config::read_json_file(*home / "auth.json");
  if (!auth) {
    stop = true;
    return std::nullopt;
  }
  if (auto key = json_string_member(*auth, "OPENAI_API_KEY")) {
    stop = true;
    return key;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> choose_check_key(const std::optional<std::string>& given) {
  if (auto key = config::trimmed_nonempty(given)) return key;
  bool stop = false;
  auto from_codex = codex_key(stop);
  if (stop) return from_codex;
  auto base = config::claude_settings_env("ANTHROPIC_BASE_URL");
  if (base && without_trailing_slashes(*base) == net::endpoints().service) {
    return config::claude_settings_env("ANTHROPIC_AUTH_TOKEN");
  }
  return std::nullopt;
}

CheckItem service_row(const net::HttpRequest& base, const std::optional<std::string>& key) {
  const std::string service = net::endpoints().service;
  const std::string host = config::url_host_name(service);
  net::HttpRequest request = base;
  request.url = service + "/v1/models";
  if (key) request.headers.emplace_back("Authorization", "Bearer " + *key);
  auto response = net::send(request);
  auto row = [](CheckLevel level, std::string detail) {
    return check_item(kGroupService, "Kovra 中转站", level, std::move(detail));
  };
  // Only the key is text of the user's in this request: a line break or a NUL in it keeps the
  // request from being sent, which is no fault of the network.
  if (!response && response.error().kind == net::HttpFailure::unsendable) {
    return with_open(row(CheckLevel::err, config::kKeyHasSpaces), kViewImport);
  }
  if (!response) {
    const char* what = response.error().kind == net::HttpFailure::timeout ? "连接超时" : "无法连接";
    return with_open(
        row(CheckLevel::err, fmt("{} {}。检查网络，或在「代理设置」里配置代理", what, host)),
        kViewProxy);
  }
  const std::string status = std::to_string(response->status);
  if (!key) {
    return row(CheckLevel::ok, fmt("{} 可以连通（HTTP {}）。还没接入，没有测试密钥", host, status));
  }
  if (response->status == 401 || response->status == 403) {
    return with_open(row(CheckLevel::err, "API Key 无效或已过期，请到「API 导入」重新填写"),
                     kViewImport);
  }
  if (response->status >= 200 && response->status <= 299) {
    std::size_t count = 0;
    if (auto body = parse_json(response->body); body && body->is_object()) {
      if (auto data = body->find("data"); data != body->end() && data->is_array()) {
        count = data->size();
      }
    }
    return row(CheckLevel::ok, fmt("密钥有效，可用模型 {} 个", std::to_string(count)));
  }
  return row(CheckLevel::warn, fmt("中转站返回 HTTP {}，稍后再试", status));
}

CheckItem status_page_row(const net::HttpRequest& base, const std::string& title,
                          const std::string& page) {
  net::HttpRequest request = base;
  request.url = page + "/api/v2/status.json";
  auto response = net::send(request);
  std::optional<Json> body;
  if (response && response->status >= 200 && response->status <= 299) {
    body = parse_json(response->body);
  }
  if (!body) return check_item(kGroupService, title, CheckLevel::info, "状态页打不开，跳过");
  std::string indicator, description;
  if (body->is_object()) {
    if (auto status = body->find("status"); status != body->end()) {
      indicator = json_string_member(*status, "indicator").value_or("");
      description = json_string_member(*status, "description").value_or("");
    }
  }
  CheckLevel level = CheckLevel::err;
  if (indicator == "none") {
    level = CheckLevel::ok;
  } else if (indicator == "minor" || indicator == "maintenance") {
    level = CheckLevel::warn;
  }
  std::string detail = description == "All Systems Operational" ? std::string("官方服务正常")
                                                                : fmt("官方状态：{}", description);
  return check_item(kGroupService, title, level, std::move(detail));
}

CheckItem exit_ip_row(const IpReport& report) {
  if (report.routes.empty()) {
    return check_item(kGroupNetwork, "出口 IP", CheckLevel::info, "没有完成检测");
  }
  const IpRoute* picked = &report.routes.front();
  for (const IpRoute& route : report.routes) {
    if (starts_with(route.route, "系统代理")) {
      picked = &route;
      break;
    }
  }
  std::string place = picked->location.value_or("");
  if (picked->org) place += (place.empty() ? "" : " ") + *picked->org;
  // Only what is known, one separator between two: a dash for a missing address is drawn as
  // wide as a character by the Chinese faces and reads as 一.
  std::vector<std::string> parts;
  for (const std::string& part : {picked->route, picked->ip.value_or(""), place, picked->note}) {
    if (!part.empty()) parts.push_back(part);
  }
  const std::string title = fmt("出口 IP（{}）", config::url_host_name(net::endpoints().ip_geo));
  return with_open(check_item(kGroupNetwork, title, picked->level, join(parts, " · ")),
                   kViewLaunch);
}

Result<std::vector<CheckItem>> run_all_checks(const std::optional<std::string>& given_key) {
  // The key, the Codex rows and the language rows each read config.toml: once is enough.
  const config::TomlReadingShare one_reading;
  const std::optional<std::string> key = choose_check_key(given_key);

  auto local = spawn_blocking([] { return collect_checks(); });

  // One set of request settings for the network rows: 8 seconds for each whole request, no
  // user agent of its own, the route an ordinary client of this machine takes.
  net::HttpRequest shared;
  shared.timeout = kRequestLimit;
  net::use_system_proxy(shared);
  const net::Endpoints endpoints = net::endpoints();
  std::vector<Pending<CheckItem>> network;
  network.push_back(spawn_task([shared, key] { return service_row(shared, key); }));
  network.push_back(spawn_task([shared, page = endpoints.status_openai] {
    return status_page_row(shared, "OpenAI 状态", page);
  }));
  network.push_back(spawn_task([shared, page = endpoints.status_claude] {
    return status_page_row(shared, "Claude 状态", page);
  }));
  network.push_back(spawn_task([] { return exit_ip_row(proxy_routes()); }));

  std::vector<CheckItem> rows;
  try {
    rows = local.get();
  } catch (const std::exception& e) {
    return fail(fmt("本机检查的任务异常结束：{}", e.what()));
  }
  for (auto& task : network) {
    try {
      rows.push_back(task.get());
    } catch (const std::exception&) {
      // A network task that ended abnormally loses its row.
    }
  }
  return rows;
}

Result<Json> run_checks_command(const Json& args, const surface::CommandContext&) {
  std::optional<std::string> key;
  if (auto given = json_string_member(args, "key")) key = given;
  auto rows = run_all_checks(key);
  // What the check read (config.toml may be megabytes) goes back to the system, not to the
  // allocator's free lists of the threads that read it.
  platform::give_back_free_memory();
  if (!rows) return fail(std::move(rows).error());
  return check_items_to_value(*rows);
}

}  // namespace kovra::doctor
