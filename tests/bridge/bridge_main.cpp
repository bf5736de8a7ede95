// kovra-bridge: the program's real command table and dispatcher behind the page server on
// 127.0.0.1 (main/page_server.h), the same server and page the Windows window shows. The page
// tests drive it from a headless browser; other checks call commands through it directly.
//
//   kovra-bridge [--port N] [--home DIR] [--record-spawns FILE] [--service URL]
//                [--status-openai URL] [--status-claude URL] [--ip-geo URL] [--ip-json URL]
//                [--monitor-ip URL]... [--npm URL]
//
// Prints "http://127.0.0.1:PORT/" as its first line and the start address, which holds this
// run's secret in its fragment, as its second, then serves until killed. A call without the
// secret (the page sends it in the X-Kovra-Key header) is refused like any other stranger's.
// Like the window, it keeps its port and the page's choices in the data folder of its home, so
// a second bridge on the same home takes the same port again when it is free.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "config/paths.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "main/link_opener.h"
#include "main/page_server.h"
#include "net/endpoints.h"
#include "platform/detached.h"
#include "platform/environment.h"
#include "platform/overrides.h"

namespace {

namespace shell = kovra::shell;

struct Options {
  int port = 0;
  std::optional<std::string> home;
  std::optional<std::string> record_spawns;
  kovra::net::Endpoints endpoints;
  std::vector<std::string> monitor_ip;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(
      stderr,
      "kovra-bridge: %s\n"
      "usage: kovra-bridge [--port N] [--home DIR] [--record-spawns FILE] [--service URL]\n"
      "       [--status-openai URL] [--status-claude URL] [--ip-geo URL] [--ip-json URL]\n"
      "       [--monitor-ip URL (up to five, in order)] [--npm URL]\n",
      problem.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) usage("missing value for " + flag);
    const std::string value = argv[++i];
    if (flag == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || port < 0 || port > 65535) usage("bad port");
      options.port = static_cast<int>(port);
    } else if (flag == "--home") {
      options.home = value;
    } else if (flag == "--record-spawns") {
      options.record_spawns = value;
    } else if (flag == "--service") {
      options.endpoints.service = value;
    } else if (flag == "--status-openai") {
      options.endpoints.status_openai = value;
    } else if (flag == "--status-claude") {
      options.endpoints.status_claude = value;
    } else if (flag == "--ip-geo") {
      options.endpoints.ip_geo = value;
    } else if (flag == "--ip-json") {
      options.endpoints.ip_json = value;
    } else if (flag == "--monitor-ip") {
      options.monitor_ip.push_back(value);
    } else if (flag == "--npm") {
      options.endpoints.npm = value;
    } else {
      usage("unknown option " + flag);
    }
  }
  const std::size_t slots = options.endpoints.monitor_ip.size();
  if (options.monitor_ip.size() > slots) usage("at most five --monitor-ip");
  // Fewer than five given: the given ones repeat, so no slot keeps an outside address.
  for (std::size_t i = 0; !options.monitor_ip.empty() && i < slots; ++i) {
    options.endpoints.monitor_ip[i] = options.monitor_ip[i % options.monitor_ip.size()];
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  if (options.home) {
    const std::filesystem::path home = kovra::utf8_path(*options.home);
    std::filesystem::create_directories(home);
    kovra::platform::set_env_var("KOVRA_HOME", *options.home);
    kovra::platform::set_overrides(kovra::platform::overrides_under(home));
  }
  if (options.record_spawns) {
    kovra::platform::record_spawns_to(kovra::utf8_path(*options.record_spawns));
  }
  kovra::net::replace_endpoints_for_testing(options.endpoints);

  shell::Dispatcher dispatcher(shell::command_table());
  auto data = kovra::config::data_dir();
  if (!data) {
    std::fprintf(stderr, "kovra-bridge: %s\n", data.error().c_str());
    return 1;
  }
  shell::PageServer server(dispatcher, {.port = options.port,
                                        .state_folder = *data,
                                        .focus_main_window = [] {},
                                        .open_link = shell::open_link});
  if (auto bound = server.bind(); !bound) {
    std::fprintf(stderr, "kovra-bridge: %s\n", bound.error().c_str());
    return 1;
  }
  // The origin, then the start address that lets a browser in (it holds this run's secret and
  // goes only to the test that started the bridge).
  std::printf("%s/\n%s\n", server.origin().c_str(), server.start_url().c_str());
  std::fflush(stdout);
  return server.run() ? 0 : 1;
}
