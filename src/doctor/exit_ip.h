// The exit IP and its place on each proxy route the machine's settings offer, judged against
// the regions the model vendors do not serve.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "doctor/check_item.h"
#include "doctor/proxy_detection.h"
#include "surface/command.h"

namespace kovra::doctor {

struct IpRoute {
  std::string route;  // the route's label
  std::optional<std::string> ip;
  std::optional<std::string> location;
  std::optional<std::string> asn;
  std::optional<std::string> org;
  std::optional<std::string> country;
  CheckLevel level = CheckLevel::err;  // ok or err
  std::string note;
};

struct IpReport {
  std::vector<IpRoute> routes;
  CheckLevel level = CheckLevel::err;
};

// {route, ip, location, asn, org, country, level, note}
Json ip_route_to_value(const IpRoute& route);
// {routes, level}
Json ip_report_to_value(const IpReport& report);

struct RouteSpec {
  std::string label;
  std::optional<std::string> proxy;  // none: direct
};

// The routes a proxy report offers, in order; a proxy already used by an earlier route is not
// listed again.
std::vector<RouteSpec> route_list(const ProxyReport& report);

// Reads the two services' answers into a route (the text answer first, the JSON answer filling
// in); exposed for tests.
void read_text_answer(std::string_view text, IpRoute& route);
void read_json_answer(const Json& answer, IpRoute& route);

// Whether the place or the country is one the model vendors do not serve.
bool unsupported_region(const std::optional<std::string>& location,
                        const std::optional<std::string>& country);

// Asks both IP services through the route's proxy (none: really direct) and judges the exit.
IpRoute exit_check(const std::string& label, const std::optional<std::string>& proxy);

// Scans the proxies, checks every route side by side and answers them in route order.
IpReport proxy_routes();

// The command `check_ip`.
Result<Json> check_ip_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::doctor
