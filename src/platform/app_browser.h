// A browser window that shows the program's page, for a system without an embedded web view:
// an installed browser started in app mode (a window of its own, no tabs or address bar). With
// none installed, the user's default browser shows it (platform/detached.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kovra::platform {

// The browser program registered for `exe_name` ("msedge.exe") under App Paths, the user's
// entry first, then the machine's; none when neither names a file that exists.
std::optional<std::filesystem::path> registered_app_path(std::string_view exe_name);

class BrowserProcess {
 public:
  virtual ~BrowserProcess() = default;
  // Waits up to `timeout` for the process to end; true once it has.
  virtual bool wait_for(std::chrono::milliseconds timeout) = 0;
  // Restores the process's top-level window if it is minimized and gives it the focus; false
  // when it has no visible window.
  virtual bool bring_to_front() = 0;
};

// A rectangle of the screen, in the program's (unscaled, 96 dpi) coordinates, which are the ones
// a browser's window size and position are given in.
struct ScreenArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The primary display's work area (without the taskbar); none when the system cannot say.
std::optional<ScreenArea> primary_work_area();

// Restores and focuses a browser's app window titled `title` (Edge's window class, the page's
// title alone, as an app window shows it: a tab's window adds the browser's name), whichever
// process holds it; false when there is none.
bool bring_app_window_to_front(std::string_view title);

// Starts `exe` with `args`, each its own argument, and keeps the process to wait for.
Result<std::unique_ptr<BrowserProcess>> start_browser(const std::filesystem::path& exe,
                                                      const std::vector<std::string>& args);

}  // namespace kovra::platform
