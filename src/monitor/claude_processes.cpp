#include "monitor/claude_processes.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "config/paths.h"
#include "monitor/monitor_seam.h"
#include "platform/process_list.h"

namespace kovra::monitor {

bool in_desktop_app_folder(std::string_view image_path) {
  // The marks are written with the Windows separator; a path with '/' is compared the same way.
  std::string path = to_lower_unicode(image_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  for (std::string_view mark : {"\\windowsapps\\", "\\anthropicclaude\\", "\\programs\\claude\\"}) {
    if (path.find(mark) != std::string::npos) return true;
  }
  return false;
}

ClosingResult close_claude_processes(bool kill_cli) {
  // While the home folder is moved (tests, trials) the monitor never ends a real process.
  if (config::test_mode()) return {false, 0};
  const MonitorSeam& s = seam();
  auto processes = s.list_processes ? s.list_processes() : platform::list_processes();
  if (!processes) return {true, 0};
  const auto terminate = s.terminate_process ? s.terminate_process : platform::terminate_process;
  const std::uint64_t self = platform::current_process_id();
  const std::uint32_t user = platform::current_user_id();
  ClosingResult result{true, 0};
  for (const platform::ProcessInfo& process : *processes) {
    if (to_lower_unicode(process.name) != platform::claude_executable_name()) continue;
    // Only what the user could close by hand: their own processes, and never this program.
    if (process.pid == self || process.owner != user) continue;
    if (!in_desktop_app_folder(process.image_path) && !kill_cli) continue;
    if (terminate(process)) ++result.count;
  }
  return result;
}

}  // namespace kovra::monitor
