// Runs one command of the program's real command table on a temporary home, as the window
// runs it, and reports what it cost: the time until the reply (and the processor time the
// process spent meanwhile, on all its threads), how far the process's resident
// memory rose above where it stood before the command, and how much of that is still resident
// once the reply is there (nothing is trimmed here: what the command gives back, it gives back
// by itself).
//
//   kovra-toml-command HOME NAME [ARGS_JSON]
//
// HOME becomes KOVRA_HOME, and every machine-wide place the platform layer reads is pointed
// inside it; every outside service is a closed port on 127.0.0.1, so the network rows of a
// check fail at once. Prints one JSON object.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <string>

#include "base/json.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "net/endpoints.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "platform/overrides.h"

namespace {

namespace shell = kovra::shell;
namespace platform = kovra::platform;

constexpr double kMb = 1024.0 * 1024.0;

kovra::net::Endpoints closed_endpoints() {
  const std::string closed = "http://127.0.0.1:9";
  kovra::net::Endpoints endpoints;
  endpoints.service = closed;
  endpoints.status_openai = closed;
  endpoints.status_claude = closed;
  endpoints.ip_geo = closed;
  endpoints.ip_json = closed;
  for (auto& address : endpoints.monitor_ip) address = closed + "/ip";
  endpoints.npm = closed;
  endpoints.claude_site = closed;
  return endpoints;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: kovra-toml-command HOME NAME [ARGS_JSON]\n");
    return 2;
  }
  const std::string home = argv[1];
  platform::set_env_var("KOVRA_HOME", home);
  platform::set_overrides(platform::overrides_under(home));
  kovra::net::replace_endpoints_for_testing(closed_endpoints());

  const shell::Dispatcher dispatcher(shell::command_table());
  auto answer = std::make_shared<std::promise<shell::Reply>>();
  auto reply = answer->get_future();

  const auto before = platform::memory_use();
  if (!before || !platform::reset_peak_memory()) {
    std::fprintf(stderr, "kovra-toml-command: the system does not report the peak afresh\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  dispatcher.dispatch_or_reject({argv[2],
                                 argc == 4 ? std::optional<std::string>(argv[3]) : "{}",
                                 false,
                                 {},
                                 [answer](const shell::Reply& r) { answer->set_value(r); }});
  const shell::Reply result = reply.get();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const auto after = platform::memory_use();

  kovra::Json out = kovra::Json::object();
  out["command"] = argv[2];
  out["ok"] = result.has_value();
  out["seconds"] = seconds;
  out["cpu_seconds"] = cpu_seconds;
  out["base_mb"] = static_cast<double>(before->resident) / kMb;
  out["peak_mb"] =
      (static_cast<double>(after->peak_resident) - static_cast<double>(before->resident)) / kMb;
  out["kept_mb"] =
      (static_cast<double>(after->resident) - static_cast<double>(before->resident)) / kMb;
  const std::string text = result ? *result : result.error();
  out["reply"] = text.size() > 600 ? text.substr(0, 600) + "..." : text;
  std::printf("%s\n", out.dump(-1, ' ', false, kovra::Json::error_handler_t::replace).c_str());
  // The window's pools may still hold threads; the process ends here all the same.
  std::fflush(stdout);
  std::_Exit(0);
}
