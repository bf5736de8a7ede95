// Every outside address the program talks to, in one record. The defaults are the program's
// constants; only the test bridge (and tests) replace them, to point at fakes on 127.0.0.1.
#pragma once

#include <array>
#include <string>

namespace kovra::net {

struct Endpoints {
  // The maker's service: an https origin without a path and without a trailing '/'.
  std::string service = "https://api.kovra.example";
  // Public status pages, read at "/api/v2/status.json".
  std::string status_openai = "https://status.openai.com";
  std::string status_claude = "https://status.claude.com";
  // The plain-text geolocation service ("/geo", "/ip").
  std::string ip_geo = "https://ip.kovra.example";
  // The JSON IP-information service ("/json", "/ip").
  std::string ip_json = "https://ipinfo.io";
  // The five services the IP monitor rotates over, each a full address.
  std::array<std::string, 5> monitor_ip = {
      "https://claude.ai/cdn-cgi/trace",
      "https://api.ipify.org",
      "https://api.anthropic.com/cdn-cgi/trace",
      "https://ipinfo.io/ip",
      "https://ip.kovra.example/ip",
  };
  // The public npm registry.
  std::string npm = "https://registry.npmjs.org";
  // The Claude web site (install script, launch page text).
  std::string claude_site = "https://claude.ai";
};

// The addresses in force.
const Endpoints& endpoints();

// Test bridge and tests only: replaces the addresses before any request is made.
void replace_endpoints_for_testing(const Endpoints& replacement);

}  // namespace kovra::net
