// The page on 127.0.0.1 for a browser to show: the embedded ui/ files with the page's script
// object, and the script object's transport to the back end:
//   POST /invoke/<command>  body: the argument object as JSON (empty: none)
//                           200 + reply JSON, or 400 + the error text as a JSON string;
//                           header X-Kovra-Events: the number of events sent before the reply
//   GET  /events            server-sent events, numbered from 1 ("id: <n>"), each with the data
//                           {"event": <name>, "payload": <payload>}; the stream opens with a
//                           comment and then the number reached so far with the data {}
//   POST /open              body {"url": ...}: the page's link opener
//   GET  /, every file of ui/ by its name (/index.html, /frame.js, ...), /.kovra/page_api.js
// Every request passes the PageGuard first; a refused one gets 403 and runs nothing.
// Used by the Windows window (a browser in app mode) and by the test bridge.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "main/dispatcher.h"
#include "surface/command.h"

namespace kovra::shell {

class PageServer {
 public:
  struct Options {
    int port = 0;  // 0: any free port
    // Brings the window showing the page to the front (a command or the monitor asks for it).
    std::function<void()> focus_main_window = [] {};
    // Opens a link of the page in the system's default program.
    std::function<Result<void>(std::string_view)> open_link;
  };

  PageServer(const Dispatcher& dispatcher, Options options);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Listens on 127.0.0.1 only, with a fresh secret. Fails when no secret can be had or the port
  // cannot be bound.
  Result<void> bind();
  // Serves until stop(); run it on a thread of its own.
  bool run();
  void stop();

  int port() const;
  // "http://127.0.0.1:PORT"
  std::string origin() const;
  // The address a browser opens first; it holds the secret, so it is never logged.
  std::string start_url() const;
  // The window as the commands see it: events go to every open event stream.
  std::shared_ptr<surface::WindowHost> host() const;
  // How many event streams are open: a page that has gone holds none.
  int open_streams() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The page as the window shows it, with the script object loaded first, before the page's own
// script, the way the GTK window injects it at document start.
std::string page_with_api(std::string_view page);

}  // namespace kovra::shell
