// A made-up machine for the doctor's tests: a temporary home (KOVRA_HOME, profile folder,
// stored environment and proxy settings inside it), a search path holding only its own bin
// folder, and helpers to put stub tools and configuration files in place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/test_support.h"
#include "support/test_system.h"

namespace kovra::testing {

class DoctorMachine {
 public:
  DoctorMachine();

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path bin() const { return home() / "bin"; }
  std::filesystem::path codex_home() const { return home() / ".codex"; }
  std::filesystem::path claude_dir() const { return home() / ".claude"; }

  // A stand-in tool on the search path, or at `folder` when given.
  std::filesystem::path add_tool(const std::string& name, const FakeTool& tool);
  std::filesystem::path add_tool_at(const std::filesystem::path& folder, const std::string& name,
                                    const FakeTool& tool);
  // The four tools answering their versions; git inside Git/cmd with Git Bash beside it.
  void add_usual_tools();

  void codex_config(std::string_view toml);
  void codex_auth(std::string_view json);
  void codex_env(std::string_view text);
  void claude_settings(std::string_view json);
  // ProxyEnable and ProxyServer of the system proxy.
  void system_proxy(int enable, std::string_view server);
  // KEY=VALUE lines of the user's and the machine's stored environment.
  void user_environment(std::string_view lines);
  void machine_environment(std::string_view lines);

 private:
  TestHome home_;
  ScopedEnv path_, program_files_, program_files_x86_, proxies_[6];
};

// The common proxy ports of this machine that accept connections right now, as listening URLs.
std::vector<std::string> ambient_proxy_ports();

}  // namespace kovra::testing
