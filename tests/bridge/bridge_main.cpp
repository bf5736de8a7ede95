// kovra-bridge: the program's real command table and dispatcher behind a small HTTP server on
// 127.0.0.1, with the page served from the same embedded files as the window. The page tests
// drive it from a headless browser; other checks call commands through it directly.
//
//   kovra-bridge [--port N] [--home DIR] [--record-spawns FILE] [--service URL]
//                [--status-openai URL] [--status-claude URL] [--ip-geo URL] [--ip-json URL]
//                [--monitor-ip URL]... [--npm URL]
//
// Prints "http://127.0.0.1:PORT/" as its first line, then serves until killed:
//   POST /invoke/<command>  body: the argument object as JSON (empty: none)
//                           200 + reply JSON, or 400 + the error text as a JSON string
//   GET  /events            server-sent events: "event: <name>" / "data: <payload JSON>"
//   POST /open              body {"url": ...}: the page's link opener
//   GET  /, every file of ui/ by its name (/index.html, /frame.js, ...), /.kovra/page_api.js
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/path_text.h"
#include "main/app_context.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "main/link_opener.h"
#include "net/endpoints.h"
#include "platform/detached.h"
#include "platform/environment.h"
#include "platform/overrides.h"

namespace {

using kovra::Json;
namespace shell = kovra::shell;
namespace surface = kovra::surface;

constexpr std::string_view kApiPath = "/.kovra/page_api.js";

// One open /events stream.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> frames;
  bool closed = false;
};

class EventHub final : public surface::WindowHost {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::string frame = "event: " + event + "\ndata: " + kovra::json_compact(payload) + "\n\n";
    std::lock_guard lock(mutex_);
    for (const auto& subscriber : subscribers_) {
      std::lock_guard inner(subscriber->mutex);
      subscriber->frames.push_back(frame);
      subscriber->wake.notify_all();
    }
  }
  // The bridge has no window to bring forward.
  void focus_main_window() override {}

  std::shared_ptr<Subscriber> subscribe() {
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard lock(mutex_);
    subscribers_.push_back(subscriber);
    return subscriber;
  }
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard lock(mutex_);
    subscribers_.remove(subscriber);
  }

 private:
  std::mutex mutex_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;
};

struct Options {
  int port = 0;
  std::optional<std::string> home;
  std::optional<std::string> record_spawns;
  kovra::net::Endpoints endpoints;
  std::vector<std::string> monitor_ip;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(
      stderr,
      "kovra-bridge: %s\n"
      "usage: kovra-bridge [--port N] [--home DIR] [--record-spawns FILE] [--service URL]\n"
      "       [--status-openai URL] [--status-claude URL] [--ip-geo URL] [--ip-json URL]\n"
      "       [--monitor-ip URL (up to five, in order)] [--npm URL]\n",
      problem.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) usage("missing value for " + flag);
    const std::string value = argv[++i];
    if (flag == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || port < 0 || port > 65535) usage("bad port");
      options.port = static_cast<int>(port);
    } else if (flag == "--home") {
      options.home = value;
    } else if (flag == "--record-spawns") {
      options.record_spawns = value;
    } else if (flag == "--service") {
      options.endpoints.service = value;
    } else if (flag == "--status-openai") {
      options.endpoints.status_openai = value;
    } else if (flag == "--status-claude") {
      options.endpoints.status_claude = value;
    } else if (flag == "--ip-geo") {
      options.endpoints.ip_geo = value;
    } else if (flag == "--ip-json") {
      options.endpoints.ip_json = value;
    } else if (flag == "--monitor-ip") {
      options.monitor_ip.push_back(value);
    } else if (flag == "--npm") {
      options.endpoints.npm = value;
    } else {
      usage("unknown option " + flag);
    }
  }
  const std::size_t slots = options.endpoints.monitor_ip.size();
  if (options.monitor_ip.size() > slots) usage("at most five --monitor-ip");
  // Fewer than five given: the given ones repeat, so no slot keeps an outside address.
  for (std::size_t i = 0; !options.monitor_ip.empty() && i < slots; ++i) {
    options.endpoints.monitor_ip[i] = options.monitor_ip[i % options.monitor_ip.size()];
  }
  return options;
}

void set_page_headers(httplib::Response& res) {
  res.set_header("Content-Security-Policy", shell::page_csp("'self'"));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
}

// The page as the window shows it, with the script object loaded first, before the page's own
// script, the way the window injects it at document start.
std::string bridged_index(std::string_view page) {
  std::string text(page);
  const std::string tag = "<script src=\"" + std::string(kApiPath) + "\"></script>";
  const std::size_t head_end = text.find("</head>");
  if (head_end == std::string::npos) return tag + text;
  text.insert(head_end, tag + "\n");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  if (options.home) {
    const std::filesystem::path home = kovra::utf8_path(*options.home);
    std::filesystem::create_directories(home);
    kovra::platform::set_env_var("KOVRA_HOME", *options.home);
    kovra::platform::set_overrides(kovra::platform::overrides_under(home));
  }
  if (options.record_spawns) {
    kovra::platform::record_spawns_to(kovra::utf8_path(*options.record_spawns));
  }
  kovra::net::replace_endpoints_for_testing(options.endpoints);

  auto hub = std::make_shared<EventHub>();
  shell::Dispatcher dispatcher(shell::command_table());
  httplib::Server server;
  // Streams and slow commands each hold a worker while they run.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };

  std::string origin;
  // Only the bridge's own page may call it from a browser.
  server.set_pre_routing_handler([&origin](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post(R"(/invoke/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    auto answer = std::make_shared<std::promise<shell::Reply>>();
    auto future = answer->get_future();
    shell::CommandCall call;
    call.name = req.matches[1];
    if (!req.body.empty()) call.args_text = req.body;
    call.context.host = hub;
    call.reply = [answer](const shell::Reply& reply) { answer->set_value(reply); };
    dispatcher.dispatch_or_reject(std::move(call));
    const shell::Reply reply = future.get();
    res.status = reply ? 200 : 400;
    res.set_content(reply ? *reply : kovra::json_compact(Json(reply.error())),
                    "application/json; charset=utf-8");
  });

  server.Post("/open", [](const httplib::Request& req, httplib::Response& res) {
    auto body = kovra::parse_json(req.body);
    const std::string url = body ? kovra::json_string_member(*body, "url").value_or("") : "";
    auto opened = shell::open_link(url);
    res.status = opened ? 200 : 400;
    res.set_content(opened ? "null" : kovra::json_compact(Json(opened.error())),
                    "application/json; charset=utf-8");
  });

  server.Get("/events", [hub](const httplib::Request&, httplib::Response& res) {
    auto subscriber = hub->subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber, first = true](std::size_t, httplib::DataSink& sink) mutable {
          std::string out;
          if (first) {
            out = ": ready\n\n";
            first = false;
          } else {
            std::unique_lock lock(subscriber->mutex);
            subscriber->wake.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return !subscriber->frames.empty(); });
            while (!subscriber->frames.empty()) {
              out += subscriber->frames.front();
              subscriber->frames.pop_front();
            }
            // A comment keeps the stream alive and finds out when the page has gone.
            if (out.empty()) out = ": idle\n\n";
          }
          return sink.write(out.data(), out.size());
        },
        [hub, subscriber](bool) { hub->unsubscribe(subscriber); });
  });

  server.Get(R"(/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    set_page_headers(res);
    if (req.path == kApiPath) {
      res.set_content(std::string(shell::page_api_script()), "text/javascript; charset=utf-8");
      return;
    }
    const shell::EmbeddedFile* file = shell::find_ui_file(req.path);
    if (file == nullptr) {
      res.status = 404;
      return;
    }
    const std::string body =
        file->path == "/index.html" ? bridged_index(file->bytes) : std::string(file->bytes);
    res.set_content(body, std::string(file->mime).c_str());
  });

  const int port = options.port == 0
                       ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "kovra-bridge: cannot listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  origin = "http://127.0.0.1:" + std::to_string(port);
  std::printf("%s/\n", origin.c_str());
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
