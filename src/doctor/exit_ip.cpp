/*
 * Finds, for each network route this machine may use, the public IP address and region that
 * requests leave from. route_list turns a proxy scan into labelled routes. exit_check sends two
 * lookups per route in parallel and fills an IpRoute from the answers. proxy_routes runs one task
 * per route, collects the results in route order and picks the overall level. check_ip_command
 * returns that report as JSON.
 */
#include "doctor/exit_ip.h"

#include <exception>

#include "base/runtime.h"
#include "base/text.h"
#include "net/endpoints.h"
#include "net/http_client.h"

namespace kovra::doctor {

namespace {

constexpr std::chrono::milliseconds kRequestLimit{8000};
constexpr const char* kUserAgent = "curl/8.0";

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// One GET through the route; none when no answer arrived or its body could not be read.
std::optional<std::string> fetch(const std::string& url, const std::optional<std::string>& proxy) {
  // Each request has an 8-second limit and a small body cap, so one slow route holds its check for
  // a bounded time.
  net::HttpRequest request;
  request.url = url;
  request.timeout = kRequestLimit;
  request.user_agent = kUserAgent;
  request.max_body = net::kSmallReplyMaxBody;
  if (proxy) {
    // An explicit proxy is set only when one is given; otherwise the request keeps its default
    // proxy mode.
    request.proxy_mode = net::ProxyMode::explicit_;
    request.proxy = *proxy;
  }
  auto response = net::send(request);
  // Any send failure becomes none, and its error is dropped.
  if (!response) return std::nullopt;
  return std::move(response->body);
}

}  // namespace

Json ip_route_to_value(const IpRoute& route) {
  Json value = Json::object();
  value["route"] = route.route;
  value["ip"] = optional_text(route.ip);
  value["location"] = optional_text(route.location);
  value["asn"] = optional_text(route.asn);
  value["org"] = optional_text(route.org);
  value["country"] = optional_text(route.country);
  value["level"] = level_text(route.level);
  value["note"] = route.note;
  return value;
}

Json ip_report_to_value(const IpReport& report) {
  Json routes = Json::array();
  for (const IpRoute& route : report.routes) routes.push_back(ip_route_to_value(route));
  Json value = Json::object();
  value["routes"] = std::move(routes);
  value["level"] = level_text(report.level);
  return value;
}

std::vector<RouteSpec> route_list(const ProxyReport& report) {
  // The direct route always comes first and uses no proxy.
  std::vector<RouteSpec> routes = {{"直连", std::nullopt}};
  // A label is shown and may go to the model: a proxy's user name and password stay out of it.
  auto add = [&routes](std::string_view pattern, const std::string& proxy) {
    // A proxy already listed is not added again, e.g. when Codex uses the same proxy as the system
    // only the system label appears.
    for (const RouteSpec& known : routes) {
      if (known.proxy == proxy) return;
    }
    routes.push_back({fmt(pattern, net::proxy_for_display(proxy)), proxy});
  };
  if (report.system_on && report.system) add("系统代理 {}", *report.system);
  if (report.codex) add("Codex 代理 {}", *report.codex);
  if (report.claude) add("Claude Code 代理 {}", *report.claude);
  // The suggested local proxy is checked only while the system proxy is off.
  if (!report.system_on && report.suggested) add("本机代理 {}（未开系统代理）", *report.suggested);
  return routes;
}

IpRoute exit_check(const std::string& label, const std::optional<std::string>& proxy) {
  IpRoute route;
  route.route = label;
  // The route starts at err, so the early return and the failed lookups below report an error.
  route.level = CheckLevel::err;
  std::optional<std::string> route_proxy;
  if (proxy) {
    route_proxy = proxy->find("://") == std::string::npos ? "http://" + *proxy : *proxy;
    if (!net::valid_proxy_text(*route_proxy)) {
      // The note shows the proxy as the caller gave it, and no request is sent.
      route.note = fmt("代理地址 {} 无效", *proxy);
      return route;
    }
  }
  // Both requests at once, as blocking work that waits on nothing else; the route's task waits
  // for the text answer first, then for the JSON answer.
  const net::Endpoints& endpoints = net::endpoints();
  auto text = spawn_blocking([url = endpoints.ip_geo + "/geo", route_proxy] {
    auto body = fetch(url, route_proxy);
    return body ? std::optional<std::string>(utf8_lossy(*body)) : std::nullopt;
  });
  auto json = spawn_blocking([url = endpoints.ip_json + "/json", route_proxy] {
    auto body = fetch(url, route_proxy);
    return body ? parse_json(*body) : std::nullopt;
  });
  std::optional<std::string> text_answer;
  std::optional<Json> json_answer;
  // A task that throws leaves its answer empty, and the other answer is still used.
  try {
    text_answer = text.get();
  } catch (const std::exception&) {
  }
  try {
    json_answer = json.get();
  } catch (const std::exception&) {
  }
  // The text answer is applied first, then the JSON answer, each filling fields of route.
  if (text_answer) read_text_answer(*text_answer, route);
  if (json_answer) read_json_answer(*json_answer, route);

  // With no IP from either source the route stays err, whatever else was filled.
  if (!route.ip) {
    route.note = proxy ? "通过这个代理连不上，代理软件没开或节点失效" : "连不上外网检测站";
  } else if (unsupported_region(route.location, route.country)) {
    route.note = "出口在 Claude / ChatGPT 不支持的地区，直接使用容易被封号，请切换节点";
  } else {
    // ok is reached only when an IP is known and the region check passed.
    route.level = CheckLevel::ok;
    route.note = "出口地区可以正常使用";
  }
  return route;
}

IpReport proxy_routes() {
  std::vector<RouteSpec> specs = {{"直连", std::nullopt}};
  try {
    // The scan runs as blocking work. If it throws, specs stays at the direct route alone.
    specs = route_list(spawn_blocking(scan_proxies).get());
  } catch (const std::exception&) {
    // Without a report the direct route is the only one.
  }
  std::vector<Pending<IpRoute>> checks;
  checks.reserve(specs.size());
  for (const RouteSpec& spec : specs) {
    // spec is captured by value, so each task keeps its own copy after the loop moves on.
    checks.push_back(spawn_task([spec] { return exit_check(spec.label, spec.proxy); }));
  }
  IpReport report;
  // Results arrive in spec order, because each get waits for its own task.
  for (auto& check : checks) {
    try {
      report.routes.push_back(check.get());
    } catch (const std::exception&) {
      // A route whose task ended abnormally contributes nothing.
    }
  }
  report.level = CheckLevel::err;
  for (const IpRoute& route : report.routes) {
    // When a system-proxy route is present, its level becomes the report's level even if other
    // routes did better.
    if (starts_with(route.route, "系统代理")) {
      report.level = route.level;
      return report;
    }
  }
  // Otherwise the first collected route decides, usually the direct one; with no routes the level
  // stays err.
  if (!report.routes.empty()) report.level = report.routes.front().level;
  return report;
}

Result<Json> check_ip_command(const Json&, const surface::CommandContext&) {
  return ip_report_to_value(proxy_routes());
}

}  // namespace kovra::doctor
