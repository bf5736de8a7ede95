// The window on Windows without an embedded web view: the page server on 127.0.0.1 and Edge
// showing its start address in app mode, with the user's default browser as the fall-back.
// The program lives as long as the window the user sees (WindowLife).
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
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "platform/thread.h"

namespace kovra::shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr auto kLookEvery = std::chrono::milliseconds(250);

constexpr const char* kNeverShownText =
    "Kovra 的页面在一分钟内没有在浏览器中显示出来，关闭此提示后 Kovra 将退出。\n"
    "请确认 Microsoft Edge 或默认浏览器能正常打开网页，然后重新启动 Kovra。";

// The window as the program keeps it: how the page is opened, the browser process started for
// it (when Edge shows the page) and the rules of its life. A later start reaches it from the
// hand-over's thread, the page server from its own.
class Window {
 public:
  // The start address and, where Edge is installed, Edge's program and arguments.
  struct Opener {
    std::string url;
    std::optional<std::filesystem::path> edge;
    std::vector<std::string> edge_args;
  };

  explicit Window(std::string_view title) : title_(title) {}

  Result<void> open(Opener opener) {
    std::lock_guard lock(mutex_);
    opener_ = std::move(opener);
    return open_locked();
  }

  // Unminimizes and focuses the window: the one of the browser process the program started, or
  // an Edge app window showing the page that another Edge process took over. The default
  // browser's window is not the program's to find.
  void focus() {
    std::lock_guard lock(mutex_);
    focus_locked();
  }

  // A later start: the window comes forward, and where there is none the page opens again.
  void second_start() {
    std::lock_guard lock(mutex_);
    if (!opener_) return;  // the first start is still opening it
    if (life_.showing()) {
      focus_locked();
      return;
    }
    if (auto opened = open_locked(); !opened) {
      std::fprintf(stderr, "cannot open the page again: %s\n", opened.error().c_str());
    }
  }

  WindowLife::Verdict look(int open_streams) {
    std::lock_guard lock(mutex_);
    using Browser = WindowLife::Browser;
    const Browser browser = process_ == nullptr                                ? Browser::none
                            : process_->wait_for(std::chrono::milliseconds(0)) ? Browser::ended
                                                                               : Browser::running;
    return life_.look(WindowLife::Clock::now(), open_streams, browser);
  }

 private:
  void focus_locked() {
    if (process_ && process_->bring_to_front()) return;
    if (opener_ && opener_->edge) platform::bring_app_window_to_front(title_);
  }

  Result<void> open_locked() {
    process_.reset();
    if (opener_->edge) {
      auto started = platform::start_browser(*opener_->edge, opener_->edge_args);
      if (started) process_ = std::move(*started);
    }
    if (process_ == nullptr) TRY(platform::open_with_default_program(opener_->url));
    life_.opened(WindowLife::Clock::now());
    return {};
  }

  const std::string title_;  // the page's, which an app window shows as its own
  std::mutex mutex_;
  std::optional<Opener> opener_;
  std::unique_ptr<platform::BrowserProcess> process_;
  WindowLife life_{WindowLife::Clock::now()};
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

int run_shell(const AppContext& context) {
  auto window = std::make_shared<Window>(context.window.title);
  auto role = platform::claim_single_instance(
      context.identity.identifier,
      // A second start only brings the window forward (or opens the page where none shows it);
      // its arguments and folder are dropped.
      [window](platform::SecondStart) { window->second_start(); });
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

  Window::Opener opener{.url = server.start_url(), .edge = find_edge(), .edge_args = {}};
  if (opener.edge) {
    opener.edge_args = app_window_arguments(opener.url, app_window_profile(*data), context.window,
                                            platform::primary_work_area());
  }
  if (auto opened = window->open(std::move(opener)); !opened) {
    return start_failure(opened.error());
  }
  // Up while no page has shown in time; it goes as soon as one shows, or a later start (which
  // the message asks for) opens the page again. Only answering it while nothing shows ends the
  // program, so a page that shows meanwhile never dies with it.
  std::unique_ptr<platform::ShownMessageBox> never_shown;
  for (;;) {
    // Read before the look: an answer counts only when no page showed up to it.
    const bool answered = never_shown && never_shown->closed();
    const WindowLife::Verdict verdict = window->look(server.open_streams());
    if (verdict != WindowLife::Verdict::never_shown) never_shown.reset();
    switch (verdict) {
      case WindowLife::Verdict::open:
        break;
      case WindowLife::Verdict::closed:
        return EXIT_SUCCESS;
      case WindowLife::Verdict::never_shown:
        if (answered) {
          // Nobody could quit a program that shows nothing; the installer would refuse to run
          // beside it.
          return EXIT_FAILURE;
        }
        if (!never_shown) {
          std::fprintf(stderr, "%s\n", kNeverShownText);
          never_shown =
              std::make_unique<platform::ShownMessageBox>(context.window.title, kNeverShownText);
        }
        break;
    }
    std::this_thread::sleep_for(kLookEvery);
  }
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
