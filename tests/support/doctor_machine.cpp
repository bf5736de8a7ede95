/*
 * Sets up a temporary machine for the doctor's tests. The constructor holds ScopedEnv members that
 * point PATH at the home's bin folder and give ProgramFiles, ProgramFiles(x86) and six proxy
 * variables no value. The helpers write stub tools, configuration files, and stored proxy and
 * environment settings under that home. ambient_proxy_ports reports which of the real machine's
 * common proxy ports are open.
 */
#include "support/doctor_machine.h"

#include "base/path_text.h"
#include "doctor/proxy_detection.h"
#include "platform/environment.h"

namespace kovra::testing {

namespace fs = std::filesystem;

DoctorMachine::DoctorMachine()
    : path_("PATH", search_path({home_.path() / "bin"})),
      program_files_("ProgramFiles", std::nullopt),
      program_files_x86_("ProgramFiles(x86)", std::nullopt),
      proxies_{{"http_proxy", std::nullopt},  {"https_proxy", std::nullopt},
               {"all_proxy", std::nullopt},   {"HTTP_PROXY", std::nullopt},
               {"HTTPS_PROXY", std::nullopt}, {"ALL_PROXY", std::nullopt}} {
  // PATH already names bin, so the folder is created at once for the tools added later.
  fs::create_directories(bin());
}

fs::path DoctorMachine::add_tool(const std::string& name, const FakeTool& tool) {
  return add_tool_at(bin(), name, tool);
}

fs::path DoctorMachine::add_tool_at(const fs::path& folder, const std::string& name,
                                    const FakeTool& tool) {
  fs::create_directories(folder);
  return write_fake_tool(folder, name, tool);
}

void DoctorMachine::add_usual_tools() {
  add_tool("codex", {.out = "codex-cli 0.46.0"});
  add_tool("claude", {.out = "2.1.3 (Claude Code)"});
  add_tool("node", {.out = "v20.11.1"});
  // git is placed under Git/cmd, and an empty bash executable is written under Git/bin beside it.
  add_tool_at(home() / "Git" / "cmd", "git", {.out = "git version 2.43.0"});
  write_file(home() / "Git" / "bin" / utf8_path(executable_name("bash")), "");
  // After this call PATH holds only bin and Git/cmd.
  platform::set_env_var("PATH", search_path({bin(), home() / "Git" / "cmd"}));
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

// Probes real loopback ports, so the result depends on what is listening on the host at the moment
// of the call.
std::vector<std::string> ambient_proxy_ports() {
  std::vector<std::string> open;
  for (std::uint16_t port : doctor::kCommonProxyPorts) {
    if (doctor::local_port_open(port)) open.push_back("http://127.0.0.1:" + std::to_string(port));
  }
  return open;
}

}  // namespace kovra::testing
