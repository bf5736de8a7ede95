// The window on Windows without an embedded web view: the page server on 127.0.0.1 and Edge
// showing its start address in app mode, with the user's default browser as the fall-back.
// The program ends when the window's browser process ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "config/paths.h"
#include "main/app_browser_window.h"
#include "main/app_context.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "main/link_opener.h"
#include "main/page_server.h"
#include "main/shell/app_main.h"
#include "platform/app_browser.h"
#include "platform/detached.h"
#include "platform/environment.h"
#include "platform/single_instance.h"
#include "platform/thread.h"

namespace kovra::shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// A page whose event streams have all been closed this long has gone (a reload reconnects well
// within it).
constexpr auto kPageGoneGrace = std::chrono::seconds(10);

// The window as the rest of the program reaches it: the browser process, once started.
class BrowserWindow {
 public:
  void set(std::unique_ptr<platform::BrowserProcess> process) {
    std::lock_guard lock(mutex_);
    process_ = std::move(process);
  }
  platform::BrowserProcess* process() {
    std::lock_guard lock(mutex_);
    return process_.get();
  }
  // Unminimizes and focuses the window; with the default browser there is no window of ours
  // to find, and nothing more is done.
  void focus() {
    std::lock_guard lock(mutex_);
    if (process_) process_->bring_to_front();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<platform::BrowserProcess> process_;
};

int start_failure(const std::string& error) {
  std::fprintf(stderr, "failed to start Kovra: %s\n", error.c_str());
  return EXIT_FAILURE;
}

std::optional<std::filesystem::path> find_edge() {
  if (auto registered = platform::registered_app_path("msedge.exe")) return registered;
  for (const auto& place : edge_install_places(platform::env_var)) {
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) return place;
  }
  return std::nullopt;
}

// Waits until the window has gone: its browser process has ended and no page of ours is open,
// or the page has been open and then closed for the grace period. The page counts because Edge
// may hand the window to a browser process already running on the same profile, and the
// default browser gives no process at all.
void wait_until_window_gone(BrowserWindow& window, const PageServer& server) {
  using Clock = std::chrono::steady_clock;
  bool page_seen = false;
  auto closed_since = Clock::now();
  for (;;) {
    platform::BrowserProcess* process = window.process();
    const bool ended = process == nullptr || process->wait_for(std::chrono::milliseconds(250));
    if (process == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto now = Clock::now();
    if (server.open_streams() > 0) {
      page_seen = true;
      closed_since = now;
      continue;
    }
    if (ended && process != nullptr) return;
    if (page_seen && now - closed_since >= kPageGoneGrace) return;
  }
}

int run_shell(const AppContext& context) {
  auto window = std::make_shared<BrowserWindow>();
  auto role = platform::claim_single_instance(
      context.identity.identifier,
      // A second start only brings the window forward; its arguments and folder are dropped.
      [window](platform::SecondStart) { window->focus(); });
  if (!role) return start_failure(role.error());
  if (*role == platform::InstanceRole::handed_over) return EXIT_SUCCESS;

  Dispatcher dispatcher(command_table());
  auto data = config::data_dir();
  if (!data) return start_failure(data.error());
  // The data folder keeps the page's port (its origin, and so its storage) and its choices.
  PageServer server(dispatcher, {.state_folder = *data,
                                 .focus_main_window = [window] { window->focus(); },
                                 .open_link = open_link});
  if (auto bound = server.bind(); !bound) return start_failure(bound.error());
  std::thread serving([&server] { server.run(); });
  serving.detach();

  const std::string url = server.start_url();
  if (auto edge = find_edge()) {
    auto started = platform::start_browser(
        *edge, app_window_arguments(url, app_window_profile(*data), context.window));
    if (started) window->set(std::move(*started));
  }
  if (window->process() == nullptr) {
    if (auto opened = platform::open_with_default_program(url); !opened) {
      return start_failure(opened.error());
    }
  }
  wait_until_window_gone(*window, server);
  return EXIT_SUCCESS;
}

}  // namespace

int app_main() {
  AppContext context;
  bool built = false;
  auto thread = platform::run_on_thread_with_stack(kContextStack, [&] {
    context = build_app_context();
    built = true;
  });
  if (!thread) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", thread.error().c_str());
    return EXIT_FAILURE;
  }
  if (!built) return EXIT_FAILURE;
  const int status = run_shell(context);
  // Nothing of the program's own runs at exit: commands still running end with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace kovra::shell
