#include "support/windows_programs.h"

#include "support/call_log.h"

namespace kovra::testing {

WindowsPrograms::WindowsPrograms() : saved_(platform::overrides()) {
  platform::Overrides with_programs = saved_;
  with_programs.windows_programs_dir = dir_.path();
  platform::set_overrides(with_programs);
}

WindowsPrograms::~WindowsPrograms() { platform::set_overrides(saved_); }

void WindowsPrograms::add(const std::string& name, std::string_view body) {
  // One line per call: the name and each argument, every one followed by the unit separator.
  const std::string log = (dir_ / "calls.log").string();
  write_script(dir_ / name, "printf '%s\\037' '" + name + "' \"$@\" >> '" + log +
                                "'\nprintf '\\n' >> '" + log + "'\n" + std::string(body));
}

std::vector<std::vector<std::string>> WindowsPrograms::calls() const {
  if (!std::filesystem::exists(dir_ / "calls.log")) return {};
  return parse_call_log(read_file(dir_ / "calls.log"));
}

}  // namespace kovra::testing
