#include "main/page_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "base/json.h"
#include "base/runtime.h"
#include "base/text.h"
#include "config/files.h"
#include "main/app_context.h"
#include "main/http_request.h"
#include "main/page_bodies.h"
#include "main/page_guard.h"
#include "platform/listener.h"

namespace kovra::shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kApiPath = "/.kovra/page_api.js";
constexpr std::string_view kChoicesPath = "/.kovra/choices";
constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr const char* kPortFile = "page-port";
constexpr const char* kChoicesFile = "page-choices.json";
constexpr std::size_t kMaxInputAhead = 256 * 1024;
// A connection that ends after its answer first reads what the client still sends, for a while,
// so that its answer is not lost to the reset that closing over unread bytes brings.
constexpr std::size_t kMaxDrained = 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);

using Headers = std::vector<std::pair<std::string_view, std::string>>;

// A whole response. Nothing a client sent is ever echoed in the headers.
std::string response(int status, std::string_view type, std::string_view body,
                     const Headers& headers, bool close) {
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(status_reason(status)) + "\r\n";
  if (!type.empty()) out += "Content-Type: " + std::string(type) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : headers) out += std::string(name) + ": " + value + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  out += body;
  return out;
}

std::string numbered(std::uint64_t id, const std::string& data) {
  return "id: " + std::to_string(id) + "\ndata: " + data + "\n\n";
}

// What the other threads hand to the serving thread: finished answers and events. Shared with
// every running command, so an answer that comes after the server has gone goes nowhere.
struct Mailbox {
  std::mutex mutex;
  std::uint64_t sent = 0;                                    // events numbered so far
  int streams = 0;                                           // open event streams
  std::deque<std::pair<std::uint64_t, std::string>> events;  // number, frame
  struct Answer {
    std::uint64_t connection;
    std::string response;
    bool close;  // the connection ends once it has gone
  };
  std::vector<Answer> answers;
  std::unique_ptr<platform::SocketWaker> waker;

  void answer(std::uint64_t connection, int status, std::string_view body, const Headers& headers,
              bool close) {
    {
      std::lock_guard lock(mutex);
      answers.push_back({connection, response(status, kJson, body, headers, close), close});
    }
    waker->wake();
  }
  void wake() {
    if (waker) waker->wake();
  }
};

// Events and replies reach the page on different connections, so an event can arrive after the
// reply of a later command (a stopped monitor's last check after the stop's reply). Every event
// is therefore numbered, a stream opens with the number reached so far, and every reply says how
// many events were sent before it: the page settles a reply only once it has seen those.
class EventHub final : public surface::WindowHost {
 public:
  EventHub(std::shared_ptr<Mailbox> mailbox, std::function<void()> focus)
      : mailbox_(std::move(mailbox)), focus_(std::move(focus)) {}

  void emit(const std::string& event, const Json& payload) override {
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = payload;
    {
      std::lock_guard lock(mailbox_->mutex);
      const std::uint64_t number = ++mailbox_->sent;
      // Without a stream nobody gets it; a stream opened later starts after it.
      if (mailbox_->streams == 0) return;
      mailbox_->events.emplace_back(number, numbered(number, json_compact(message)));
    }
    mailbox_->wake();
  }
  void focus_main_window() override { focus_(); }

 private:
  std::shared_ptr<Mailbox> mailbox_;
  std::function<void()> focus_;
};

Headers page_headers() {
  return {
      {"Content-Security-Policy", page_csp("'self'") + "; frame-ancestors 'none'"},
      {"X-Frame-Options", "DENY"},
      // Nothing of the page's address is ever passed on.
      {"Referrer-Policy", "no-referrer"},
  };
}

// The choices of the last start, as the page gets them: JSON text, null when none are kept.
std::string kept_choices(const std::filesystem::path& folder) {
  auto text = config::read_text_file(folder / kChoicesFile);
  if (!text || !*text) return "null";
  auto choices = read_choices(**text);
  return choices ? json_compact(*choices) : "null";
}

std::optional<int> remembered_port(const std::filesystem::path& folder) {
  auto text = config::read_text_file(folder / kPortFile);
  if (!text || !*text) return std::nullopt;
  // As an editor saves it, with a line end.
  const std::string_view digits = trim_ascii(**text);
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int port = std::stoi(std::string(digits));
  if (port < 1024 || port > 65535) return std::nullopt;
  return port;
}

struct Connection {
  enum class Phase {
    head,       // reading a request head
    body,       // reading the body of an admitted request
    answering,  // a command runs; nothing more is read meanwhile
    streaming,  // an event stream
    draining,   // answered and ending: what still comes is read and dropped
  };

  std::uint64_t id = 0;
  platform::Socket socket;
  Phase phase = Phase::head;
  bool proven = false;  // has shown the secret
  Clock::time_point opened;
  bool close_after = false;  // ends once its output has gone
  bool closed = false;       // to be removed
  std::string input;         // read and not yet taken
  RequestHeadReader reader;
  HttpRequestHead request;
  std::string body;
  std::string output;
  std::size_t output_sent = 0;
  Clock::time_point deadline;  // max(): none
  Clock::time_point quiet_since;
  std::uint64_t stream_after = 0;  // a stream gets the events numbered above this
  std::size_t drained = 0;

  std::size_t unsent() const { return output.size() - output_sent; }
};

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
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  std::shared_ptr<EventHub> hub;
  std::optional<PageGuard> guard;
  platform::Socket listener;
  int port = 0;

  std::map<std::uint64_t, std::unique_ptr<Connection>> connections;  // by age
  std::uint64_t next_id = 1;
  Clock::time_point accept_pause;
  std::atomic<bool> stopping{false};
  std::atomic<int> streams{0};
  std::mutex run_mutex;
  std::condition_variable run_ended;
  bool running = false;
  // Writes of the choices run off the serving thread; the newest one wins.
  std::shared_ptr<std::mutex> choices_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::uint64_t> choices_written = std::make_shared<std::uint64_t>(0);
  std::uint64_t choices_sequence = 0;
  // The page's choices as JSON text (null: none), read once at start and replaced by every
  // hand-over; only the serving thread touches them.
  std::string choices = "null";

  State(const Dispatcher& d, Options o)
      : dispatcher(d),
        options(std::move(o)),
        hub(std::make_shared<EventHub>(mailbox, options.focus_main_window)) {}

  void serve();
  void accept_all(Clock::time_point now);
  void read_from(Connection& c, Clock::time_point now);
  void write_to(Connection& c, Clock::time_point now);
  void take_input(Connection& c, Clock::time_point now);
  void on_head(Connection& c, Clock::time_point now);
  void on_request(Connection& c);
  void send(Connection& c, std::string text);
  void finish(Connection& c, int status, std::string_view type, std::string_view body,
              const Headers& headers = {});
  void open_stream(Connection& c);
  void deliver_mail(Clock::time_point now);
  void expire(Clock::time_point now);
  void close(Connection& c);
  // When the connection ends at the latest.
  Clock::time_point ends_at(const Connection& c) const;
  void keep_choices(Connection& c);
};

void PageServer::State::close(Connection& c) {
  if (c.closed) return;
  c.closed = true;
  if (c.phase == Connection::Phase::streaming) {
    std::lock_guard lock(mailbox->mutex);
    --mailbox->streams;
    streams = mailbox->streams;
  }
}

void PageServer::State::send(Connection& c, std::string text) {
  if (c.output_sent == c.output.size()) {
    c.output = std::move(text);
    c.output_sent = 0;
  } else {
    c.output += text;
  }
}

// Answers the request in hand. A kept-alive connection goes back to waiting for a request.
void PageServer::State::finish(Connection& c, int status, std::string_view type,
                               std::string_view body, const Headers& headers) {
  c.close_after = c.close_after || c.request.close;
  send(c, response(status, type, body, headers, c.close_after));
  c.phase = Connection::Phase::head;
  c.reader = RequestHeadReader();
  c.request = HttpRequestHead();
  c.body.clear();
  const auto now = Clock::now();
  c.deadline = now + options.limits.request_time;
}

void PageServer::State::accept_all(Clock::time_point now) {
  for (int i = 0; i < 64; ++i) {
    bool failed = false;
    auto socket = platform::accept_connection(listener, failed);
    if (!socket) {
      if (failed) {
        // Out of sockets: a stranger's connection makes room, or accepting pauses a moment.
        auto oldest = std::find_if(connections.begin(), connections.end(),
                                   [](const auto& entry) { return !entry.second->proven; });
        if (oldest != connections.end()) {
          close(*oldest->second);
        } else {
          accept_pause = now + std::chrono::milliseconds(100);
        }
      }
      return;
    }
    std::size_t unproven = 0;
    for (const auto& [id, connection] : connections) {
      if (!connection->proven && !connection->closed) ++unproven;
    }
    if (unproven >= options.limits.unproven_connections) {
      // The oldest stranger goes, not the newcomer: the page's own next connection gets in.
      for (auto& [id, connection] : connections) {
        if (!connection->proven && !connection->closed) {
          close(*connection);
          break;
        }
      }
    }
    auto connection = std::make_unique<Connection>();
    connection->id = next_id++;
    connection->socket = std::move(*socket);
    connection->opened = now;
    connection->deadline = now + options.limits.request_time;
    connections.emplace(connection->id, std::move(connection));
  }
}

void PageServer::State::read_from(Connection& c, Clock::time_point now) {
  char buffer[16 * 1024];
  for (int round = 0; round < 4 && !c.closed; ++round) {
    const platform::SocketIo got = c.socket.receive(buffer, sizeof buffer);
    if (got.kind == platform::SocketIo::Kind::later) break;
    if (got.kind == platform::SocketIo::Kind::closed) {
      close(c);
      return;
    }
    // A stream's reader has nothing to say; whatever it sends is dropped.
    if (c.phase == Connection::Phase::streaming) continue;
    if (c.phase == Connection::Phase::draining) {
      c.drained += got.bytes;
      if (c.drained > kMaxDrained) close(c);
      continue;
    }
    c.input.append(buffer, got.bytes);
    // Bytes sent ahead of their turn (while an answer is on its way) are bounded too.
    if (c.input.size() > kMaxInputAhead) {
      close(c);
      return;
    }
    take_input(c, now);
    // Input beyond the request in hand waits in the socket, not in memory.
    if (c.phase != Connection::Phase::head && c.phase != Connection::Phase::body) break;
    if (c.unsent() > 0) break;
  }
}

// Works through the bytes read so far: the head, then the body, then the request itself.
void PageServer::State::take_input(Connection& c, Clock::time_point now) {
  while (!c.closed && !c.close_after && c.unsent() == 0) {
    if (c.phase == Connection::Phase::head) {
      if (c.input.empty()) return;
      const bool started = c.reader.started();
      std::size_t taken = 0;
      const auto status = c.reader.feed(c.input, taken);
      c.input.erase(0, taken);
      if (!started && c.reader.started()) c.deadline = now + options.limits.request_time;
      if (status == RequestHeadReader::Status::more) return;
      if (status == RequestHeadReader::Status::bad) {
        c.request = HttpRequestHead();
        c.close_after = true;
        finish(c, c.reader.error_status(), "", "");
        return;
      }
      c.request = c.reader.head();
      on_head(c, now);
      continue;
    }
    if (c.phase == Connection::Phase::body) {
      const std::size_t wanted = c.request.content_length - c.body.size();
      const std::size_t part = std::min(wanted, c.input.size());
      c.body.append(c.input, 0, part);
      c.input.erase(0, part);
      if (c.body.size() < c.request.content_length) return;
      on_request(c);
      continue;
    }
    return;
  }
}

// The verdict comes before anything else of the request is looked at.
void PageServer::State::on_head(Connection& c, Clock::time_point) {
  PageRequest facts;
  facts.method = c.request.method;
  facts.path = c.request.path;
  if (c.request.host) facts.host = *c.request.host;
  if (c.request.origin) facts.origin = *c.request.origin;
  if (c.request.key) facts.key = *c.request.key;
  const PageVerdict verdict = guard->judge(facts);
  if (verdict == PageVerdict::refuse) {
    // The connection ends with the answer: a body it announced is never read, let alone
    // taken for a request.
    c.close_after = true;
    finish(c, 403, "", "");
    return;
  }
  if (verdict == PageVerdict::allow) {
    c.proven = true;
  } else if (c.request.content_length > 0) {
    c.close_after = true;
    finish(c, 403, "", "");
    return;
  }
  // The choices and a link are a few short texts: a body that says it is more is refused
  // unread.
  if (auto limit = body_limit(c.request.path); limit && c.request.content_length > *limit) {
    c.close_after = true;
    finish(c, 400, kJson, json_compact(Json("too large")));
    return;
  }
  c.phase = Connection::Phase::body;
}

void PageServer::State::on_request(Connection& c) {
  const std::string& method = c.request.method;
  const std::string& path = c.request.path;
  if (method == "GET" && path == "/events" && c.proven) {
    open_stream(c);
    return;
  }
  // The choices are the user's: the page asks for them with the secret, and they are never
  // part of a file that anyone may fetch.
  if (method == "GET" && path == kChoicesPath && c.proven) {
    finish(c, 200, kJson, choices);
    return;
  }
  if (method == "POST" && c.proven) {
    if (path.starts_with("/invoke/")) {
      c.phase = Connection::Phase::answering;
      c.deadline = Clock::time_point::max();
      CommandCall call;
      call.name = path.substr(std::string_view("/invoke/").size());
      if (!c.body.empty()) call.args_text = c.body;
      call.context.host = hub;
      const bool close_after = c.request.close;
      call.reply = [mailbox = mailbox, id = c.id, close_after](const Reply& reply) {
        std::string sent;
        {
          std::lock_guard lock(mailbox->mutex);
          sent = std::to_string(mailbox->sent);
        }
        mailbox->answer(id, reply ? 200 : 400, reply ? *reply : json_compact(Json(reply.error())),
                        {{"X-Kovra-Events", sent}}, close_after);
      };
      dispatcher.dispatch_or_reject(std::move(call));
      return;
    }
    if (path == "/open") {
      c.phase = Connection::Phase::answering;
      c.deadline = Clock::time_point::max();
      post_task([mailbox = mailbox, open = options.open_link, body = std::move(c.body), id = c.id,
                 close_after = c.request.close] {
        const std::string url = read_link(body);
        auto opened = open ? open(url) : Result<void>(fail("no link opener"));
        mailbox->answer(id, opened ? 200 : 400,
                        opened ? "null" : json_compact(Json(opened.error())), {}, close_after);
      });
      return;
    }
    if (path == kChoicesPath) {
      keep_choices(c);
      return;
    }
  }
  if (method != "GET") {
    finish(c, 405, "", "");
    return;
  }
  if (path == kApiPath) {
    finish(c, 200, "text/javascript; charset=utf-8", page_api_script(), page_headers());
    return;
  }
  const EmbeddedFile* file = find_ui_file(path);
  if (file == nullptr) {
    finish(c, 404, "", "", page_headers());
    return;
  }
  if (file->path == "/index.html") {
    finish(c, 200, file->mime, page_with_api(file->bytes), page_headers());
  } else {
    finish(c, 200, file->mime, file->bytes, page_headers());
  }
}

void PageServer::State::open_stream(Connection& c) {
  std::uint64_t reached = 0;
  {
    std::lock_guard lock(mailbox->mutex);
    reached = mailbox->sent;
    ++mailbox->streams;
    streams = mailbox->streams;
  }
  c.phase = Connection::Phase::streaming;
  c.stream_after = reached;
  c.deadline = Clock::time_point::max();
  c.quiet_since = Clock::now();
  c.input.clear();
  send(c,
       "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
       "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n: ready\n\n" +
           numbered(reached, "{}"));
}

void PageServer::State::keep_choices(Connection& c) {
  auto given = read_choices(c.body);
  if (!given || !options.state_folder) {
    finish(c, 400, kJson, json_compact(Json(!given ? "bad choices" : "nowhere to keep them")));
    return;
  }
  // A page loaded from now on gets these, also when the file cannot take them (the page then
  // hands them over again).
  choices = json_compact(*given);
  c.phase = Connection::Phase::answering;
  c.deadline = Clock::time_point::max();
  const std::uint64_t sequence = ++choices_sequence;
  post_blocking([mailbox = mailbox, lock = choices_mutex, written = choices_written, sequence,
                 path = *options.state_folder / kChoicesFile, text = choices, id = c.id,
                 close_after = c.request.close] {
    Result<void> kept;
    {
      std::lock_guard guard(*lock);
      // An older write that comes late leaves the newer choices alone.
      if (sequence > *written) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        kept = config::write_file_atomic(path, text);
        if (kept) *written = sequence;
      }
    }
    mailbox->answer(id, kept ? 200 : 500, kept ? "null" : json_compact(Json(kept.error())), {},
                    close_after);
  });
}

void PageServer::State::deliver_mail(Clock::time_point now) {
  std::deque<std::pair<std::uint64_t, std::string>> events;
  std::vector<Mailbox::Answer> answers;
  {
    std::lock_guard lock(mailbox->mutex);
    events.swap(mailbox->events);
    answers.swap(mailbox->answers);
  }
  for (auto& answer : answers) {
    auto found = connections.find(answer.connection);
    if (found == connections.end() || found->second->closed) continue;
    Connection& c = *found->second;
    send(c, std::move(answer.response));
    c.close_after = c.close_after || answer.close;
    c.phase = Connection::Phase::head;
    c.reader = RequestHeadReader();
    c.request = HttpRequestHead();
    c.body.clear();
    c.deadline = now + options.limits.request_time;
  }
  for (const auto& [number, frame] : events) {
    for (auto& [id, connection] : connections) {
      Connection& c = *connection;
      if (c.closed || c.phase != Connection::Phase::streaming || number <= c.stream_after) {
        continue;
      }
      // A reader that does not read is dropped; the page opens a new stream.
      if (c.unsent() > options.limits.unsent_output) {
        close(c);
        continue;
      }
      send(c, frame);
      c.quiet_since = now;
    }
  }
}

void PageServer::State::write_to(Connection& c, Clock::time_point now) {
  while (c.unsent() > 0) {
    const platform::SocketIo put =
        c.socket.send(c.output.data() + c.output_sent, c.output.size() - c.output_sent);
    if (put.kind == platform::SocketIo::Kind::later) break;
    if (put.kind == platform::SocketIo::Kind::closed) {
      close(c);
      return;
    }
    c.output_sent += put.bytes;
    if (c.phase != Connection::Phase::streaming) c.deadline = now + options.limits.request_time;
  }
  if (c.unsent() == 0) {
    c.output.clear();
    c.output_sent = 0;
    if (c.close_after) {
      if (c.phase != Connection::Phase::draining) {
        c.socket.shutdown_send();
        c.phase = Connection::Phase::draining;
        c.input.clear();
        c.deadline = now + kDrainTime;
      }
      return;
    }
    if (c.phase == Connection::Phase::head && !c.reader.started()) {
      c.deadline = now + (c.proven ? options.limits.idle_time : options.limits.request_time);
    }
    take_input(c, now);
  } else if (c.output_sent > 64 * 1024) {
    c.output.erase(0, c.output_sent);
    c.output_sent = 0;
  }
}

// A connection that has not shown the secret has request_time in all, from its opening to its
// last byte, however it spends it: neither a trickle of bytes nor an answer read a few bytes at
// a time nor one request after another buys it more.
Clock::time_point PageServer::State::ends_at(const Connection& c) const {
  if (c.proven) return c.deadline;
  return std::min(c.deadline, c.opened + options.limits.request_time);
}

void PageServer::State::expire(Clock::time_point now) {
  for (auto& [id, connection] : connections) {
    Connection& c = *connection;
    if (c.closed) continue;
    if (c.phase == Connection::Phase::streaming) {
      // A reader that does not read is dropped; the page opens a new stream.
      if (c.unsent() > options.limits.unsent_output) {
        close(c);
      } else if (now - c.quiet_since >= options.limits.stream_keepalive) {
        send(c, ": idle\n\n");
        c.quiet_since = now;
      }
      continue;
    }
    if (now >= ends_at(c)) close(c);
  }
  std::erase_if(connections, [](const auto& entry) { return entry.second->closed; });
}

void PageServer::State::serve() {
  std::vector<platform::SocketWatch> watches;
  std::vector<Connection*> watched;
  while (!stopping) {
    const auto now = Clock::now();
    auto next = now + std::chrono::seconds(1);
    watches.clear();
    watched.clear();
    const bool accepting = now >= accept_pause;
    watches.push_back({listener.handle(), accepting, false});
    for (auto& [id, connection] : connections) {
      Connection& c = *connection;
      const bool reading =
          c.phase == Connection::Phase::streaming || c.phase == Connection::Phase::draining ||
          ((c.phase == Connection::Phase::head || c.phase == Connection::Phase::body) &&
           c.unsent() == 0 && !c.close_after);
      watches.push_back({c.socket.handle(), reading, c.unsent() > 0});
      watched.push_back(&c);
      if (c.phase == Connection::Phase::streaming) {
        next = std::min(next, c.quiet_since + options.limits.stream_keepalive);
      } else {
        next = std::min(next, ends_at(c));
      }
    }
    if (!accepting) next = std::min(next, accept_pause);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
    platform::wait_for_sockets(
        watches, *mailbox->waker,
        std::clamp(wait + std::chrono::milliseconds(1), std::chrono::milliseconds(0),
                   std::chrono::milliseconds(1000)));
    if (stopping) break;
    const auto after = Clock::now();
    deliver_mail(after);
    for (std::size_t i = 0; i < watched.size(); ++i) {
      Connection& c = *watched[i];
      if (!c.closed && watches[i + 1].readable) read_from(c, after);
      if (!c.closed && (watches[i + 1].writable || c.unsent() > 0)) write_to(c, after);
    }
    if (watches[0].readable) accept_all(after);
    expire(after);
  }
  for (auto& [id, connection] : connections) close(*connection);
  connections.clear();
}

PageServer::PageServer(const Dispatcher& dispatcher, Options options)
    : state_(std::make_unique<State>(dispatcher, std::move(options))) {}

PageServer::~PageServer() { stop(); }

Result<void> PageServer::bind() {
  std::string secret = TRY(fresh_page_secret());
  state_->mailbox->waker = TRY(platform::SocketWaker::create());
  const auto& folder = state_->options.state_folder;
  std::optional<platform::Socket> bound;
  if (state_->options.port != 0) {
    bound = TRY(platform::listen_on_loopback(static_cast<std::uint16_t>(state_->options.port)));
  } else {
    // The last start's port keeps the page's origin, and with it the page's storage.
    if (auto last = folder ? remembered_port(*folder) : std::nullopt) {
      if (auto again = platform::listen_on_loopback(static_cast<std::uint16_t>(*last))) {
        bound = std::move(*again);
      }
    }
    if (!bound) bound = TRY(platform::listen_on_loopback(0));
  }
  state_->listener = std::move(*bound);
  state_->port = platform::local_port(state_->listener);
  if (state_->port == 0) return fail("cannot listen on 127.0.0.1");
  if (folder) {
    state_->choices = kept_choices(*folder);
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    // Not kept: the next start takes any free port, and the choices still come from their file.
    (void)config::write_file_atomic(*folder / kPortFile, std::to_string(state_->port));
  }
  state_->guard.emplace(state_->port, std::move(secret));
  return {};
}

bool PageServer::run() {
  if (!state_->guard) return false;
  {
    std::lock_guard lock(state_->run_mutex);
    if (state_->stopping) return true;
    state_->running = true;
  }
  state_->serve();
  std::lock_guard lock(state_->run_mutex);
  state_->running = false;
  state_->run_ended.notify_all();
  return true;
}

void PageServer::stop() {
  if (!state_) return;
  std::unique_lock lock(state_->run_mutex);
  state_->stopping = true;
  if (state_->mailbox->waker) state_->mailbox->waker->wake();
  state_->run_ended.wait(lock, [this] { return !state_->running; });
}

int PageServer::port() const { return state_->port; }
std::string PageServer::origin() const { return state_->guard->origin(); }
std::string PageServer::start_url() const { return state_->guard->start_url(); }
std::shared_ptr<surface::WindowHost> PageServer::host() const { return state_->hub; }
int PageServer::open_streams() const { return state_->streams; }

}  // namespace kovra::shell
