/*
 * Builds the command line for an app-mode browser window and decides, look by look, whether the
 * program's window is still open. edge_install_places and app_window_profile say where the browser
 * executable and the private profile are; app_window_arguments turns the URL, the profile and the
 * WindowSpec into arguments, with centred_in giving the position. WindowLife keeps the time of the
 * last opening, the start of the current run of open streams and the last look that saw a stream.
 * look() turns these and the browser process state into a verdict, and opened() resets them for a
 * new window.
 */
#include "main/app_browser_window.h"

#include <algorithm>

#include "base/path_text.h"

namespace kovra::shell {

std::vector<std::filesystem::path> edge_install_places(
    const std::function<std::optional<std::string>(const std::string&)>& env) {
  const std::filesystem::path tail =
      std::filesystem::path("Microsoft") / "Edge" / "Application" / "msedge.exe";
  std::vector<std::filesystem::path> places;
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    const auto folder = env(variable);
    // Unset or empty variables are skipped, so the list can hold fewer than three places, or none.
    if (folder && !folder->empty()) places.push_back(utf8_path(*folder) / tail);
  }
  return places;
}

std::pair<int, int> centred_in(const platform::ScreenArea& area, int width, int height) {
  // Half the spare room, clamped at zero: a 900 wide window in a 1920 wide area at left 0 gets x =
  // 510; in an 800 wide area it gets x = left.
  return {area.left + std::max(0, (area.width - width) / 2),
          area.top + std::max(0, (area.height - height) / 2)};
}

std::vector<std::string> app_window_arguments(
    const std::string& url, const std::filesystem::path& profile, const WindowSpec& window,
    const std::optional<platform::ScreenArea>& work_area) {
  std::vector<std::string> args = {
      "--app=" + url,
      "--user-data-dir=" + path_utf8(profile),
      "--window-size=" + std::to_string(window.width) + "," + std::to_string(window.height),
  };
  // Without a known work area, or for a window that is not centred, no position is passed and the
  // browser places the window itself.
  if (window.centred && work_area) {
    const auto [x, y] = centred_in(*work_area, window.width, window.height);
    args.push_back("--window-position=" + std::to_string(x) + "," + std::to_string(y));
  }
  args.insert(args.end(), {
                              "--no-first-run",
                              "--no-default-browser-check",
                              "--disable-extensions",
                              "--disable-sync",
                          });
  return args;
}

std::filesystem::path app_window_profile(const std::filesystem::path& data_dir) {
  return data_dir / "EdgeProfile";
}

void WindowLife::opened(Clock::time_point now) {
  opened_at_ = now;
  shown_since_.reset();
  last_shown_.reset();
  process_is_window_ = false;
  showing_ = false;
}

WindowLife::Verdict WindowLife::look(Clock::time_point now, int open_streams, Browser browser) {
  if (open_streams > 0) {
    if (!shown_since_) shown_since_ = now;
    last_shown_ = now;
    // The stream run must have lasted kOwnWindowProof while our process runs; once set, the flag
    // stays until opened() clears it.
    if (browser == Browser::running && now - *shown_since_ >= kOwnWindowProof) {
      process_is_window_ = true;
    }
  } else {
    shown_since_.reset();
  }
  showing_ = shown_since_.has_value();
  if (process_is_window_) {
    // The window's own process: it runs exactly as long as the window is open, whatever
    // happens to the page's streams meanwhile.
    showing_ = browser == Browser::running;
    return showing_ ? Verdict::open : Verdict::closed;
  }
  // Never shown since opened: open until kShowDeadline has passed, then never_shown.
  if (!last_shown_) return now - opened_at_ >= kShowDeadline ? Verdict::never_shown : Verdict::open;
  // Shown before: closed only when no stream is open now and the last look with one is at least
  // kReconnectGrace old; a last stream seen at t=30 s gives closed from t=40 s.
  return open_streams == 0 && now - *last_shown_ >= kReconnectGrace ? Verdict::closed
                                                                    : Verdict::open;
}

}  // namespace kovra::shell
