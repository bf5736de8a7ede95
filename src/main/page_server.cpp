#include "main/page_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <optional>

#include "base/json.h"
#include "main/app_context.h"
#include "main/page_guard.h"

namespace kovra::shell {

namespace {

constexpr std::string_view kApiPath = "/.kovra/page_api.js";
constexpr const char* kJson = "application/json; charset=utf-8";

// One open /events stream.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> frames;
};

// Events and replies reach the page on different connections, so an event can arrive after the
// reply of a later command (a stopped monitor's last check after the stop's reply). Every event
// is therefore numbered, a stream opens with the number reached so far, and every reply says how
// many events were sent before it: the page settles a reply only once it has seen those.
class EventHub final : public surface::WindowHost {
 public:
  explicit EventHub(std::function<void()> focus) : focus_(std::move(focus)) {}

  void emit(const std::string& event, const Json& payload) override {
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = payload;
    std::lock_guard lock(mutex_);
    const std::string frame = numbered(++sent_, json_compact(message));
    for (const auto& subscriber : subscribers_) {
      std::lock_guard inner(subscriber->mutex);
      subscriber->frames.push_back(frame);
      subscriber->wake.notify_all();
    }
  }
  void focus_main_window() override { focus_(); }

  // How many events have been sent so far.
  std::uint64_t sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  std::shared_ptr<Subscriber> subscribe() {
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard lock(mutex_);
    subscriber->frames.push_back(numbered(sent_, "{}"));
    subscribers_.push_back(subscriber);
    return subscriber;
  }
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard lock(mutex_);
    subscribers_.remove(subscriber);
  }
  int count() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(subscribers_.size());
  }

 private:
  static std::string numbered(std::uint64_t id, const std::string& data) {
    return "id: " + std::to_string(id) + "\ndata: " + data + "\n\n";
  }

  std::function<void()> focus_;
  std::mutex mutex_;
  std::uint64_t sent_ = 0;
  std::list<std::shared_ptr<Subscriber>> subscribers_;
};

std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

void set_page_headers(httplib::Response& res) {
  res.set_header("Content-Security-Policy", page_csp("'self'"));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
  // The start address holds the secret: no page is ever told where it came from.
  res.set_header("Referrer-Policy", "no-referrer");
}

}  // namespace

std::string page_with_api(std::string_view page) {
  std::string text(page);
  const std::string tag = "<script src=\"" + std::string(kApiPath) + "\"></script>";
  const std::size_t head_end = text.find("</head>");
  if (head_end == std::string::npos) return tag + text;
  text.insert(head_end, tag + "\n");
  return text;
}

struct PageServer::State {
  const Dispatcher& dispatcher;
  Options options;
  std::shared_ptr<EventHub> hub;
  httplib::Server server;
  std::optional<PageGuard> guard;
  int port = 0;

  State(const Dispatcher& d, Options o)
      : dispatcher(d),
        options(std::move(o)),
        hub(std::make_shared<EventHub>(options.focus_main_window)) {}

  void routes();
};

void PageServer::State::routes() {
  // Streams and slow commands each hold a worker while they run.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The texts the request's view points into live until the verdict.
    const auto host = header(req, "Host");
    const auto origin = header(req, "Origin");
    const auto cookie = header(req, "Cookie");
    const std::string parameter(PageGuard::kStartParameter);
    const std::string key =
        req.has_param(parameter.c_str()) ? req.get_param_value(parameter.c_str()) : std::string();
    PageRequest facts;
    facts.method = req.method;
    facts.path = req.path;
    if (host) facts.host = *host;
    if (origin) facts.origin = *origin;
    if (cookie) facts.cookie = *cookie;
    if (!key.empty()) facts.start_key = key;
    switch (guard->judge(facts)) {
      case PageVerdict::allow:
        return httplib::Server::HandlerResponse::Unhandled;
      case PageVerdict::admit:
        // The secret leaves the address bar at once: the page itself loads from "/".
        res.set_header("Set-Cookie", guard->admit_cookie());
        res.set_header("Cache-Control", "no-store");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_redirect("/", 303);
        return httplib::Server::HandlerResponse::Handled;
      case PageVerdict::refuse:
        break;
    }
    res.status = 403;
    res.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post(R"(/invoke/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    auto answer = std::make_shared<std::promise<Reply>>();
    auto future = answer->get_future();
    CommandCall call;
    call.name = req.matches[1];
    if (!req.body.empty()) call.args_text = req.body;
    call.context.host = hub;
    call.reply = [answer](const Reply& reply) { answer->set_value(reply); };
    dispatcher.dispatch_or_reject(std::move(call));
    const Reply reply = future.get();
    res.set_header("X-Kovra-Events", std::to_string(hub->sent()));
    res.status = reply ? 200 : 400;
    res.set_content(reply ? *reply : json_compact(Json(reply.error())), kJson);
  });

  server.Post("/open", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_json(req.body);
    const std::string url = body ? json_string_member(*body, "url").value_or("") : "";
    auto opened = options.open_link(url);
    res.status = opened ? 200 : 400;
    res.set_content(opened ? "null" : json_compact(Json(opened.error())), kJson);
  });

  server.Get("/events", [hub = hub](const httplib::Request&, httplib::Response& res) {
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
      res.set_content(std::string(page_api_script()), "text/javascript; charset=utf-8");
      return;
    }
    const EmbeddedFile* file = find_ui_file(req.path);
    if (file == nullptr) {
      res.status = 404;
      return;
    }
    const std::string body =
        file->path == "/index.html" ? page_with_api(file->bytes) : std::string(file->bytes);
    res.set_content(body, std::string(file->mime).c_str());
  });
}

PageServer::PageServer(const Dispatcher& dispatcher, Options options)
    : state_(std::make_unique<State>(dispatcher, std::move(options))) {
  state_->routes();
}

PageServer::~PageServer() { stop(); }

Result<void> PageServer::bind() {
  std::string secret = TRY(fresh_page_secret());
  // Loopback only: no other machine can reach the server at all.
  const int port =
      state_->options.port == 0
          ? state_->server.bind_to_any_port("127.0.0.1")
          : (state_->server.bind_to_port("127.0.0.1", state_->options.port) ? state_->options.port
                                                                            : -1);
  if (port <= 0) {
    return fail("cannot listen on 127.0.0.1:" + std::to_string(state_->options.port));
  }
  state_->port = port;
  state_->guard.emplace(port, std::move(secret));
  return {};
}

bool PageServer::run() { return state_->guard && state_->server.listen_after_bind(); }

void PageServer::stop() {
  if (state_) state_->server.stop();
}

int PageServer::port() const { return state_->port; }
std::string PageServer::origin() const { return state_->guard->origin(); }
std::string PageServer::start_url() const { return state_->guard->start_url(); }
std::shared_ptr<surface::WindowHost> PageServer::host() const { return state_->hub; }
int PageServer::open_streams() const { return state_->hub->count(); }

}  // namespace kovra::shell
