// The window on a system without an embedded web view: the page server's start address shown
// by Edge in app mode, in a profile folder of the program's own, or by the default browser.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/app_context.h"
#include "platform/app_browser.h"

namespace kovra::shell {

// Where an installed Edge lives when App Paths does not say: under ProgramFiles(x86),
// ProgramFiles and LOCALAPPDATA (a per-user install), in this order; `env` reads a variable.
std::vector<std::filesystem::path> edge_install_places(
    const std::function<std::optional<std::string>(const std::string&)>& env);

// Edge's arguments for the program's window: the page as an app window of the window's size in
// a profile of its own (so it never joins the user's browser session, and its one browser
// process is the window's), without first-run pages, prompts, extensions or sync. A centred
// window is placed in the middle of `work_area` when that is known.
std::vector<std::string> app_window_arguments(const std::string& url,
                                              const std::filesystem::path& profile,
                                              const WindowSpec& window,
                                              const std::optional<platform::ScreenArea>& work_area);

// The top-left corner of a `width` x `height` window in the middle of `area`; a window larger
// than the area starts at its top-left corner, so that its title bar stays on the screen.
std::pair<int, int> centred_in(const platform::ScreenArea& area, int width, int height);

// The profile folder below the program's data folder.
std::filesystem::path app_window_profile(const std::filesystem::path& data_dir);

// The program's life follows the window the user sees. The page counts as shown while at least
// one of its event streams is open (whichever browser shows it); the browser process the
// program started counts only once it has been seen running with the page shown for a moment,
// because Edge may hand the address to an Edge already running on the same profile and end at
// once. Looked at a few times a second by the shell; every time is given, so that the rules can
// be followed without waiting.
class WindowLife {
 public:
  using Clock = std::chrono::steady_clock;

  // No page has shown within this time of a start or a re-open: nobody sees the program.
  static constexpr auto kShowDeadline = std::chrono::seconds(60);
  // The page's event streams have all been gone this long: the page has been closed. The server
  // sees a stream end as soon as its connection closes, and a page that is still there opens a
  // new one a second later (a reload takes a moment longer); the rest is for a reload that
  // hangs. Only counts where no browser process of ours stands for the window (the default
  // browser, a window handed to an Edge already running), so closing such a page ends the
  // program within about ten seconds.
  static constexpr auto kReconnectGrace = std::chrono::seconds(10);
  // The browser process the program started has run this long with the page shown: it is the
  // window's, not one that handed the address over and is about to end.
  static constexpr auto kOwnWindowProof = std::chrono::seconds(2);

  enum class Browser {
    none,     // no process of ours: the default browser, or none started yet
    running,  // the browser process the program started runs
    ended,    // it has ended
  };
  enum class Verdict {
    open,         // keep running
    closed,       // the user closed the window
    never_shown,  // no browser has shown the page in time (until one does, or it is opened again)
  };

  explicit WindowLife(Clock::time_point start) { opened(start); }

  // A window has been asked for (at start, or again by a later start while none was shown): the
  // page has the show deadline again, and a browser process must prove itself anew.
  void opened(Clock::time_point now);
  // One look at the page's open event streams and at the browser process.
  Verdict look(Clock::time_point now, int open_streams, Browser browser);
  // At the last look a window showed the page (or the window's own process ran): a later start
  // brings it forward rather than opening another.
  bool showing() const { return showing_; }

 private:
  Clock::time_point opened_at_;
  std::optional<Clock::time_point> shown_since_;  // while a stream is open
  std::optional<Clock::time_point> last_shown_;   // the last look that saw a stream since opened
  bool process_is_window_ = false;
  bool showing_ = false;
};

}  // namespace kovra::shell
