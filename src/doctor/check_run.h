// The one-click check: the local checks and four network rows side by side, answered in a fixed
// order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "doctor/check_item.h"
#include "doctor/exit_ip.h"
#include "net/http_client.h"
#include "surface/command.h"

namespace kovra::doctor {

// The key to test: the given one when it is not blank (trimmed), else the one Codex or
// Claude Code is set up with for the service, else none.
std::optional<std::string> choose_check_key(const std::optional<std::string>& given);

// The four network rows. `request` carries the route and time-out every request shares.
CheckItem service_row(const net::HttpRequest& request, const std::optional<std::string>& key);
CheckItem status_page_row(const net::HttpRequest& request, const std::string& title,
                          const std::string& page);
CheckItem exit_ip_row(const IpReport& report);

// The whole doctor once: local rows, then the service, the two status pages and the exit IP.
Result<std::vector<CheckItem>> run_all_checks(const std::optional<std::string>& key);

// The command `run_checks`.
Result<Json> run_checks_command(const Json& args, const surface::CommandContext& context);

}  // namespace kovra::doctor
