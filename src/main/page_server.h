// The page on 127.0.0.1 for a browser to show: the embedded ui/ files with the page's script
// object, and the script object's transport to the back end:
//   POST /invoke/<command>  body: the argument object as JSON (empty: none)
//                           200 + reply JSON, or 400 + the error text as a JSON string;
//                           header X-Kovra-Events: the number of events sent before the reply
//   GET  /events            server-sent events, numbered from 1 ("id: <n>"), each with the data
//                           {"event": <name>, "payload": <payload>}; the stream opens with a
//                           comment and then the number reached so far with the data {}
//   POST /open              body {"url": ...}: the page's link opener
//   POST /.kovra/choices    body: the page's stored choices ("kovra-*" keys of its local
//                           storage) as one JSON object of texts, kept in memory and in the
//                           state folder
//   GET  /.kovra/choices    the kept choices (null: none), for the page as it loads
//   GET  /, every file of ui/ by its name (/index.html, /frame.js, ...), /.kovra/page_api.js:
//                           public, and the same for every caller
// Every request passes the PageGuard first; a refused one gets 403, runs nothing and ends its
// connection. Used by the Windows window (a browser in app mode) and by the test bridge.
//
// Any program on the machine can connect, so the server is built to outlast hostile clients: one
// thread serves every connection without blocking, every part of a request is bounded in size
// and in time, a connection that has not shown the secret lives request_time in all and is
// closed first when too many are open, and an event stream whose reader stops reading is
// dropped (the page reconnects).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "main/dispatcher.h"
#include "surface/command.h"

namespace kovra::shell {

class PageServer {
 public:
  // How long and how much a client may take; tests shorten them.
  struct Limits {
    // From a connection's first byte (or its opening) until its request has arrived whole; a
    // connection that has not shown the secret has this long in all, from its opening.
    std::chrono::milliseconds request_time{10'000};
    // A kept-alive connection without a request; one that never showed the secret gets
    // request_time.
    std::chrono::milliseconds idle_time{60'000};
    // Open connections that have not shown the secret; at the limit the oldest is closed.
    std::size_t unproven_connections = 256;
    // Bytes an event stream may have waiting for its reader before it is dropped.
    std::size_t unsent_output = 1024 * 1024;
    // A comment on every quiet event stream this often, so a page that has gone is noticed.
    std::chrono::milliseconds stream_keepalive{10'000};
  };

  struct Options {
    int port = 0;  // 0: any free port (the one of the last start, when the state folder has it)
    // Where the port of the last start and the page's choices are kept across starts; none:
    // nothing is kept.
    std::optional<std::filesystem::path> state_folder = std::nullopt;
    Limits limits = {};
    // Brings the window showing the page to the front (a command or the monitor asks for it).
    std::function<void()> focus_main_window = [] {};
    // Opens a link of the page in the system's default program.
    std::function<Result<void>(std::string_view)> open_link = {};
  };

  PageServer(const Dispatcher& dispatcher, Options options);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Listens on 127.0.0.1 only, with a fresh secret. Without a port of its own the server takes
  // the port of the last start again when it is free (so the page keeps its origin and with it
  // its storage), else any free port. Fails when no secret can be had or the given port cannot
  // be bound.
  Result<void> bind();
  // Serves until stop(); run it on a thread of its own.
  bool run();
  // Ends run() and waits until it has returned.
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
