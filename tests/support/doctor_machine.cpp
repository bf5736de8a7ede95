#include "support/doctor_machine.h"

#include "doctor/proxy_detection.h"

namespace kovra::testing {

namespace fs = std::filesystem;

DoctorMachine::DoctorMachine()
    : path_("PATH", (home_.path() / "bin").string()),
      program_files_("ProgramFiles", std::nullopt),
      program_files_x86_("ProgramFiles(x86)", std::nullopt),
      proxies_{{"http_proxy", std::nullopt},  {"https_proxy", std::nullopt},
               {"all_proxy", std::nullopt},   {"HTTP_PROXY", std::nullopt},
               {"HTTPS_PROXY", std::nullopt}, {"ALL_PROXY", std::nullopt}} {
  fs::create_directories(bin());
}

fs::path DoctorMachine::add_tool(const std::string& name, std::string_view body) {
  return add_tool_at(bin(), name, body);
}

fs::path DoctorMachine::add_tool_at(const fs::path& folder, const std::string& name,
                                    std::string_view body) {
  const fs::path path = folder / name;
  write_script(path, body);
  return path;
}

void DoctorMachine::add_usual_tools() {
  add_tool("codex", "echo 'codex-cli 0.46.0'");
  add_tool("claude", "echo '2.1.3 (Claude Code)'");
  add_tool("node", "echo v20.11.1");
  add_tool_at(home() / "Git" / "cmd", "git", "echo 'git version 2.43.0'");
  write_file(home() / "Git" / "bin" / "bash", "");
  ::setenv("PATH", (bin().string() + ":" + (home() / "Git" / "cmd").string()).c_str(), 1);
}

void DoctorMachine::codex_config(std::string_view toml) {
  write_file(codex_home() / "config.toml", toml);
}
void DoctorMachine::codex_auth(std::string_view json) {
  write_file(codex_home() / "auth.json", json);
}
void DoctorMachine::codex_env(std::string_view text) { write_file(codex_home() / ".env", text); }
void DoctorMachine::claude_settings(std::string_view json) {
  write_file(claude_dir() / "settings.json", json);
}
void DoctorMachine::system_proxy(int enable, std::string_view server) {
  write_file(
      home() / ".platform" / "proxy-settings",
      "ProxyEnable=" + std::to_string(enable) + "\nProxyServer=" + std::string(server) + "\n");
}
void DoctorMachine::user_environment(std::string_view lines) {
  write_file(home() / ".platform" / "environment.d" / "50-test.conf", lines);
}
void DoctorMachine::machine_environment(std::string_view lines) {
  write_file(home() / ".platform" / "environment", lines);
}

std::vector<std::string> ambient_proxy_ports() {
  std::vector<std::string> open;
  for (std::uint16_t port : doctor::kCommonProxyPorts) {
    if (doctor::local_port_open(port)) open.push_back("http://127.0.0.1:" + std::to_string(port));
  }
  return open;
}

}  // namespace kovra::testing
