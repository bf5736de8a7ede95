/*
 * Implements a loopback fake of the maker's service with raw sockets. An acceptor thread polls the
 * listening socket and gives each connection its own worker thread. The worker reads one HTTP/1.1
 * request, records it, picks a reply and writes it with Content-Length and Connection: close. A
 * reply is chosen in a fixed order: a scripted reply first, then a routed handler, then the
 * built-in behaviour for captchas, codes, accounts, sessions, relay keys and the model endpoints.
 * All shared state sits behind one mutex; routed handlers run outside it, builtin runs inside it.
 * A stop flag and a condition variable let the destructor end polling loops and delayed replies
 * before it joins every thread.
 */
#include "support/fake_service.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>

#include "support/fake_model.h"
#include "support/loopback_socket.h"

namespace kovra::testing {

namespace {

using namespace std::chrono_literals;

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One engine is seeded once and shared by all callers; the mutex serialises worker threads and
// test code. Each hex digit comes from the low four bits of one draw.
std::string random_hex(std::size_t digits) {
  static std::mutex m;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(m);
  std::string out;
  for (std::size_t i = 0; i < digits; ++i) out += "0123456789abcdef"[engine() & 15];
  return out;
}

// This only sets the phrase in the status line. Codes not listed, such as 402, get a generic word,
// and the number itself is always sent unchanged.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// A 1x1 picture, the shape of what the real service sends as a captcha.
constexpr const char* kCaptchaImage =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9Q"
    "DwADhgGAWjR9awAAAABJRU5ErkJggg==";

// When json_string_member yields nothing, the result is the empty string, so the comparisons in
// builtin simply fail to match.
std::string text_of(const Json& body, const char* name) {
  auto value = json_string_member(body, name);
  return value.value_or("");
}

}  // namespace

// Scans the headers in arrival order, so when a header appears twice the first value wins. Both
// names are lower-cased on every comparison.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return std::nullopt;
}

// The parse is called without exceptions, so a body that is not JSON, or an empty body, gives a
// discarded value instead of throwing.
Json RecordedRequest::json() const { return Json::parse(body.begin(), body.end(), nullptr, false); }

// Content-Length is not set here; serve adds it from the body size when the reply is sent.
FakeReply FakeReply::json(int status, const Json& body) {
  FakeReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", "application/json");
  reply.body = body.dump();
  return reply;
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  FakeReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  reply.body = std::move(body);
  return reply;
}

// Each call appends a header rather than replacing one, so several Set-Cookie lines go out in the
// order they were added.
FakeReply& FakeReply::set_cookie(std::string value) {
  headers.emplace_back("Set-Cookie", std::move(value));
  return *this;
}

// Returns *this so that calls chain, e.g. FakeReply::json(...).after(100ms).cut_at(...).
FakeReply& FakeReply::after(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

FakeReply& FakeReply::cut_at(Cut where) {
  cut = where;
  return *this;
}

// listen_on_loopback writes the bound port into port_, which is how a request for port 0 learns
// the port it got. The acceptor thread starts only after the socket is open; if listening fails,
// the constructor throws and no thread is started.
FakeMakerService::FakeMakerService(int port) {
  listen_fd_ = listen_on_loopback(port, port_);
  if (listen_fd_ == kNoSocket) throw std::runtime_error("fake service: cannot listen on 127.0.0.1");
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The flag is set under the lock, then the condition variable wakes any worker waiting on a
// delayed reply. The acceptor and the readers see the flag on their next 50 ms poll. The listening
// socket is closed only after every thread has been joined.
FakeMakerService::~FakeMakerService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  close_socket(listen_fd_);
}

std::string FakeMakerService::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Returns true when the full wait elapsed and false when stopping_ ended it early; wait_for with a
// predicate returns the predicate's final value.
bool FakeMakerService::wait_unless_stopped(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return !stop_signal_.wait_for(lock, wait, [this] { return stopping_; });
}

// Polls with a 50 ms timeout instead of blocking in accept, so the stop flag is checked at least
// that often. Worker threads are kept until the destructor joins them.
void FakeMakerService::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!readable_within(listen_fd_, 50)) continue;
    const SocketHandle fd = accept_connection(listen_fd_);
    // A failed accept is skipped and the loop keeps going.
    if (fd == kNoSocket) continue;
    // workers_ is guarded here because the destructor reads it after joining this thread.
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] {
      serve(fd);
      close_socket(fd);
    });
  }
}

void FakeMakerService::serve(SocketHandle fd) {
  // Read the head, then as many body bytes as Content-Length says.
  std::string data;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  // Appends whatever one receive returns. It returns false on stop, on peer close or on error, and
  // then serve drops the connection without sending a reply.
  auto read_more = [&]() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
      }
      if (!readable_within(fd, 50)) continue;
      char buffer[8192];
      const long n = receive_some(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  };
  // head_end is the index of the blank line, so the body starts four bytes after it.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) return;
  }
  RecordedRequest request;
  std::string_view head(data.data(), head_end);
  // From "GET /x?a=1 HTTP/1.1" this gives method "GET", target "/x?a=1" and path "/x".
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space + 1);
  request.method = std::string(request_line.substr(0, first_space));
  request.target =
      std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  request.path = request.target.substr(0, request.target.find('?'));
  // Each pass starts two bytes after the previous CRLF. The last header line has no CRLF inside
  // the head, so line_end becomes npos and the loop ends after that line. Lines without a colon
  // are skipped, and only leading spaces and tabs are trimmed from a value.
  while (line_end != std::string_view::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  // Without a Content-Length header the body length stays 0.
  if (auto length = request.header("Content-Length")) body_length = std::stoul(*length);
  // For example, head_end 100 and Content-Length 20 need at least 124 bytes; any bytes beyond that
  // are ignored.
  while (data.size() < head_end + 4 + body_length) {
    if (!read_more()) return;
  }
  request.body = data.substr(head_end + 4, body_length);

  FakeReply reply = answer(request);
  // The delay waits on the stop signal, so destroying the service cuts a delayed reply short and
  // nothing is sent.
  if (reply.delay > 0ms && !wait_unless_stopped(reply.delay)) return;
  // Nothing is written here; the worker then closes the socket, so the client sees the connection
  // end before any byte.
  if (reply.cut == FakeReply::Cut::before_head) return;
  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // Content-Length always announces the full body, even when a cut sends less, so the client finds
  // the body short. Connection: close matches the one-request-per-connection model.
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  // after_head matches neither branch, so only the head is sent. For mid_body, a 10-byte body
  // sends its first 5 bytes.
  if (reply.cut == FakeReply::Cut::mid_body) {
    out += reply.body.substr(0, reply.body.size() / 2);
  } else if (reply.cut == FakeReply::Cut::none) {
    out += reply.body;
  }
  send_all(fd, out);
  // Half-closes the socket, so the client reads end-of-stream right after the reply.
  stop_sending(fd);
}

// Every request except the /__fake/requests listing is recorded before a reply is chosen. A
// scripted queue serves its front and drops it while more than one reply remains, so [A, B] gives
// A, then B for every later call. A route handler is copied out and run without the lock, so it
// may call the public methods, which lock. builtin runs with the lock held.
FakeReply FakeMakerService::answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (request.path != "/__fake/requests") recorded_.push_back(request);
    const auto key = std::make_pair(request.method, request.path);
    if (auto scripted = scripted_.find(key); scripted != scripted_.end()) {
      FakeReply reply = scripted->second.front();
      if (scripted->second.size() > 1) scripted->second.erase(scripted->second.begin());
      return reply;
    }
    if (auto routed = routes_.find(key); routed != routes_.end()) handler = routed->second;
  }
  if (handler) return handler(request);
  std::lock_guard lock(mutex_);
  return builtin(request);
}

// Replaces any account that has the same e-mail. The key is copied first because the account is
// moved into the map.
void FakeMakerService::add_account(Account account) {
  std::lock_guard lock(mutex_);
  const std::string email = account.email;
  accounts_[email] = std::move(account);
}

std::optional<FakeMakerService::Account> FakeMakerService::account(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto found = accounts_.find(email);
  if (found == accounts_.end()) return std::nullopt;
  return found->second;
}

void FakeMakerService::set_next_code(std::string code) {
  std::lock_guard lock(mutex_);
  next_code_ = std::move(code);
}

void FakeMakerService::set_registration_balance(std::int64_t cents) {
  std::lock_guard lock(mutex_);
  registration_balance_ = cents;
}

std::vector<FakeMakerService::SentCode> FakeMakerService::sent_codes() const {
  std::lock_guard lock(mutex_);
  return sent_codes_;
}

// Uses the same token format as a sign-in through the API, so the token works as a kovra_session
// cookie value.
std::string FakeMakerService::open_session(const std::string& email) {
  std::lock_guard lock(mutex_);
  const std::string token = random_hex(64);
  sessions_[token] = email;
  return token;
}

bool FakeMakerService::session_is_open(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return sessions_.count(token) != 0;
}

// An empty list is rejected because answer always reads the front of a queue. A new script for the
// same method and path replaces the old queue.
void FakeMakerService::script(std::string method, std::string path,
                              std::vector<FakeReply> replies) {
  if (replies.empty()) throw std::invalid_argument("fake service: script without a reply");
  std::lock_guard lock(mutex_);
  scripted_[{std::move(method), std::move(path)}] = std::move(replies);
}

// Replaces any earlier handler for the same key, though scripted replies for that key still come
// first.
void FakeMakerService::route(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeMakerService::set_model_answer(ModelAnswer answer) {
  std::lock_guard lock(mutex_);
  model_answer_ = answer;
}

std::vector<RecordedRequest> FakeMakerService::requests() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

std::vector<RecordedRequest> FakeMakerService::requests_to(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> found;
  for (const RecordedRequest& request : recorded_) {
    if (request.path == path) found.push_back(request);
  }
  return found;
}

// Only the request log is cleared; sessions, codes and accounts are untouched.
void FakeMakerService::clear_requests() {
  std::lock_guard lock(mutex_);
  recorded_.clear();
}

// ---- the service's own behaviour (called with the lock held) ----

std::optional<std::string> FakeMakerService::session_token(const RecordedRequest& request) {
  // Splits the Cookie header on ';', trims leading spaces and returns the value of the first pair
  // named kovra_session. For example, "a=1; kovra_session=abc" yields "abc". The name is compared
  // exactly, case included.
  auto cookie = request.header("Cookie");
  if (!cookie) return std::nullopt;
  std::string_view rest = *cookie;
  while (!rest.empty()) {
    const auto end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.substr(0, 14) == "kovra_session=") return std::string(pair.substr(14));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A missing cookie, or a token that was never opened or has been logged out, gives nothing.
std::optional<std::string> FakeMakerService::session_account(const RecordedRequest& request) const {
  auto token = session_token(request);
  if (!token) return std::nullopt;
  auto found = sessions_.find(*token);
  if (found == sessions_.end()) return std::nullopt;
  return found->second;
}

Json FakeMakerService::user_json(const Account& account) const {
  return Json{{"email", account.email},
              {"balanceCents", account.balance_cents},
              {"inviteCode", account.invite_code}};
}

// Every sign-in opens a new session, so earlier tokens of the same account stay valid.
FakeReply FakeMakerService::signed_in_reply(const std::string& email) {
  const std::string token = random_hex(64);
  sessions_[token] = email;
  FakeReply reply = FakeReply::json(200, Json{{"ok", true}, {"user", user_json(accounts_[email])}});
  // An unrelated cookie first: the program must pick its own among several.
  reply.set_cookie("theme=light; Path=/");
  reply.set_cookie("kovra_session=" + token + "; Path=/; HttpOnly; Secure; SameSite=Lax");
  return reply;
}

// Checks in order: the test-only listings, captcha and code sending, sign-in and registration, the
// two model endpoints gated by relay key, then the endpoints that need a session. It runs under
// the lock, so it reads and writes the maps directly.
FakeReply FakeMakerService::builtin(const RecordedRequest& request) {
  const auto error = [](int status, const char* text) {
    return FakeReply::json(status, Json{{"error", text}});
  };
  const std::string& method = request.method;
  const std::string& path = request.path;
  const Json body = request.json();

  // Each entry reports the full target, query included, under the name "path", and the body as raw
  // text.
  if (method == "GET" && path == "/__fake/requests") {
    Json list = Json::array();
    for (const RecordedRequest& r : recorded_) {
      list.push_back(Json{{"method", r.method}, {"path", r.target}, {"body", r.body}});
    }
    return FakeReply::json(200, list);
  }
  if (method == "GET" && path == "/__fake/codes") {
    Json list = Json::array();
    for (const SentCode& sent : sent_codes_) {
      list.push_back(Json{{"account", sent.account},
                          {"purpose", sent.purpose},
                          {"challengeId", sent.challenge_id},
                          {"code", sent.code}});
    }
    return FakeReply::json(200, list);
  }
  if (method == "GET" && path == "/api/auth/captcha") {
    // Captcha ids, challenge ids and invite codes all draw from one counter, so the first captcha
    // is "cap-1" and no two ids of any kind repeat.
    const std::string id = "cap-" + std::to_string(++counter_);
    captchas_[id] = true;
    return FakeReply::json(200, Json{{"captchaId", id}, {"image", kCaptchaImage}});
  }
  if (method == "POST" && path == "/api/auth/send-code") {
    const std::string email = text_of(body, "account");
    const std::string purpose = text_of(body, "purpose");
    // The captcha must exist, still be usable and carry kCaptchaAnswer.
    auto captcha = captchas_.find(text_of(body, "captchaId"));
    if (captcha == captchas_.end() || !captcha->second ||
        text_of(body, "captcha") != kCaptchaAnswer) {
      return error(400, "图形验证码错误");
    }
    // The captcha is spent here, before the account checks, so it is used up even when those
    // checks then fail.
    captcha->second = false;
    if (purpose == "register" && accounts_.count(email)) return error(400, "该邮箱已注册");
    if (purpose == "login" && !accounts_.count(email)) return error(400, "该邮箱未注册");
    // The mailed code is whatever next_code_ holds now. It is not reset, so later sends reuse it
    // until set_next_code changes it.
    SentCode sent{email, purpose, "chal-" + std::to_string(++counter_), next_code_};
    challenges_[sent.challenge_id] = sent;
    sent_codes_.push_back(sent);
    return FakeReply::json(200, Json{{"challengeId", sent.challenge_id}});
  }
  if (method == "POST" && (path == "/api/auth/login" || path == "/api/auth/register")) {
    const std::string email = text_of(body, "account");
    // A challenge matches only with the same account, the same purpose and the exact code. It is
    // erased after a successful registration or code sign-in, so each challenge works once.
    const auto code_matches = [&](const char* purpose) {
      auto challenge = challenges_.find(text_of(body, "challengeId"));
      return challenge != challenges_.end() && challenge->second.account == email &&
             challenge->second.purpose == purpose &&
             challenge->second.code == text_of(body, "code");
    };
    if (path == "/api/auth/register") {
      // The code is checked before the duplicate test, so a wrong code gets the code error even
      // for an address that is already taken.
      if (!code_matches("register")) return error(400, "验证码错误或已过期");
      if (accounts_.count(email)) return error(400, "该邮箱已注册");
      Account account{email, text_of(body, "password"), registration_balance_,
                      "INV" + std::to_string(++counter_), Json::array()};
      accounts_[email] = account;
      challenges_.erase(text_of(body, "challengeId"));
      return signed_in_reply(email);
    }
    // A password sign-in needs no challenge. An unknown e-mail and a wrong password get the same
    // 401.
    if (text_of(body, "method") == "password") {
      auto account = accounts_.find(email);
      if (account == accounts_.end() || account->second.password != text_of(body, "password")) {
        return error(401, "邮箱或密码错误");
      }
      return signed_in_reply(email);
    }
    if (!code_matches("login")) return error(400, "验证码错误或已过期");
    challenges_.erase(text_of(body, "challengeId"));
    return signed_in_reply(email);
  }

  // A key is accepted when some account holds a key object whose "key" field, with "Bearer " in
  // front, equals the Authorization header exactly. The reply is always the same two-model list.
  if (path == "/v1/models" && method == "GET") {
    const std::string bearer = request.header("Authorization").value_or("");
    for (const auto& [email, account] : accounts_) {
      for (const Json& key : account.keys) {
        if (key.is_object() && "Bearer " + text_of(key, "key") == bearer) {
          return FakeReply::json(
              200, Json{{"object", "list"},
                        {"data",
                         Json::array({Json{{"id", "gpt-5"}, {"object", "model"}},
                                      Json{{"id", "claude-sonnet-4-5"}, {"object", "model"}}})}});
        }
      }
    }
    return FakeReply::json(401, Json{{"error", {{"message", "invalid api key"}}}});
  }

  // The key check is the same as for the model list. The reply is built by model_reply from
  // model_answer_ and this request.
  if (path == "/v1/responses" && method == "POST") {
    const std::string bearer = request.header("Authorization").value_or("");
    for (const auto& [email, account] : accounts_) {
      for (const Json& key : account.keys) {
        if (key.is_object() && "Bearer " + text_of(key, "key") == bearer) {
          return model_reply(model_answer_, request);
        }
      }
    }
    return FakeReply::json(401, Json{{"error", {{"message", "invalid api key"}}}});
  }

  // Everything below needs a sign-in.
  const bool known =
      (method == "GET" && (path == "/api/auth/me" || path == "/api/relay/status")) ||
      (method == "POST" &&
       (path == "/api/auth/logout" || path == "/api/relay/activate" || path == "/api/relay/keys"));
  // An unlisted method and path pair gets 404 before any session check.
  if (!known) return error(404, "not found");
  if (path == "/api/auth/logout") {
    // Logging out with an unknown session is no error.
    if (auto token = session_token(request)) sessions_.erase(*token);
    return FakeReply::json(200, Json{{"ok", true}});
  }
  auto email = session_account(request);
  if (!email) return error(401, "未登录");
  Account& account = accounts_[*email];
  if (path == "/api/auth/me") return FakeReply::json(200, Json{{"user", user_json(account)}});
  if (path == "/api/relay/activate") return FakeReply::json(200, Json{{"ok", true}});
  // Activation keeps no state, so status always reports activated true along with the account's
  // keys.
  if (path == "/api/relay/status") {
    return FakeReply::json(200, Json{{"activated", true}, {"keys", account.keys}});
  }
  // POST /api/relay/keys
  Json key{{"key", "sk-" + random_hex(48)},
           {"name", text_of(body, "name")},
           {"group", body.is_object() && body.contains("group") ? body["group"] : Json("default")}};
  account.keys.push_back(key);
  return FakeReply::json(200, Json{{"key", key}});
}

// Only the service address changes; every other endpoint keeps its current value until the
// destructor restores the saved set.
ScopedServiceAddress::ScopedServiceAddress(const std::string& origin)
    : previous_(net::endpoints()) {
  net::Endpoints replaced = previous_;
  replaced.service = origin;
  net::replace_endpoints_for_testing(replaced);
}

ScopedServiceAddress::~ScopedServiceAddress() { net::replace_endpoints_for_testing(previous_); }

}  // namespace kovra::testing
