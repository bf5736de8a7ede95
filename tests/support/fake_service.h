// A stand-in for the maker's service on 127.0.0.1, for the tests and the page tests.
//
// Out of the box it behaves like the real service in small: accounts with passwords, captchas,
// e-mail codes, registration, sign-in sessions in the `kovra_session` cookie, relay activation,
// relay keys and the model list. A test changes that behaviour in three ways:
//   - script(method, path, replies): the next calls of that endpoint get these replies, one per
//     call, and the last one stays (status, headers such as several Set-Cookie, body, a delay,
//     or a connection dropped before the head, after the head or in the middle of the body);
//   - route(method, path, handler): an endpoint of its own, or one replaced for good (later
//     features add "/v1/responses" this way);
//   - the account helpers (add_account, set_next_code, ...) to set up the service's state.
// Every request is recorded as it arrived: method, target, headers in order, raw body bytes.
//
// It speaks plain HTTP/1.1 over its own sockets (one request per connection), so that a reply
// can be cut at any byte. The program under test is pointed at it with ScopedServiceAddress.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "net/endpoints.h"
#include "support/loopback_socket.h"

namespace kovra::testing {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // as sent, query included
  std::string path;                                          // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;                                          // the raw bytes

  // The first value of a header, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // The body as JSON; discarded when it is not JSON.
  Json json() const;
};

struct FakeReply {
  enum class Cut {
    none,
    before_head,  // the connection closes before a byte of the reply
    after_head,   // the head is sent, then the connection closes
    mid_body,     // the head and half the body, then the connection closes
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  std::chrono::milliseconds delay{0};  // waited before anything is sent
  Cut cut = Cut::none;

  static FakeReply json(int status, const Json& body);
  static FakeReply text(int status, std::string body, std::string content_type = "text/plain");
  // Adds one more Set-Cookie header.
  FakeReply& set_cookie(std::string value);
  FakeReply& after(std::chrono::milliseconds wait);
  FakeReply& cut_at(Cut where);
};

class FakeMakerService {
 public:
  struct Account {
    std::string email;
    std::string password;
    std::int64_t balance_cents = 0;
    std::string invite_code;
    Json keys = Json::array();  // as the relay lists them: objects with `key`, `group`, `name`
  };

  // A code that the service "mailed".
  struct SentCode {
    std::string account;
    std::string purpose;
    std::string challenge_id;
    std::string code;
  };

  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  // The four digits every captcha shows.
  static constexpr const char* kCaptchaAnswer = "4721";

  // Starts listening on 127.0.0.1: on `port`, or on a free port when it is 0.
  explicit FakeMakerService(int port = 0);
  ~FakeMakerService();
  FakeMakerService(const FakeMakerService&) = delete;
  FakeMakerService& operator=(const FakeMakerService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;

  // The service's state.
  void add_account(Account account);
  std::optional<Account> account(const std::string& email) const;
  // The code that the next send-code mails (default "246810").
  void set_next_code(std::string code);
  // The balance that a new registration starts with (default 0).
  void set_registration_balance(std::int64_t cents);
  std::vector<SentCode> sent_codes() const;
  // Signs an account in without a request; the session token.
  std::string open_session(const std::string& email);
  bool session_is_open(const std::string& token) const;

  // Replies for the next calls of `method` `path`, one per call; the last one stays.
  void script(std::string method, std::string path, std::vector<FakeReply> replies);
  // An endpoint of its own (or one replaced for good).
  void route(std::string method, std::string path, Handler handler);

  // ---- the model's Responses interface, POST /v1/responses ----
  // A request with a relay key that some account holds gets the answer chosen here (by
  // default a plan that picks every offered fix); any other key gets 401. The replies
  // themselves are built in support/fake_model.h, where tests can also script them one by one.
  enum class ModelAnswer {
    plan,              // a message item, then one submit_plan call choosing every offered fix
    payment_required,  // 402
    quota_401,         // 401 whose body speaks of the quota
    forbidden,         // 403 with an unrelated body
    server_error,      // 500
    not_json,          // 200 with an HTML body
    no_call,           // 200 with a message item only
    two_calls,         // a submit_plan call whose arguments are no JSON, then a good one
    object_arguments,  // submit_plan with `arguments` as a JSON object instead of text
  };
  void set_model_answer(ModelAnswer answer);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

 private:
  void accept_loop();
  void serve(SocketHandle fd);
  FakeReply answer(const RecordedRequest& request);
  FakeReply builtin(const RecordedRequest& request);
  static std::optional<std::string> session_token(const RecordedRequest& request);
  std::optional<std::string> session_account(const RecordedRequest& request) const;
  FakeReply signed_in_reply(const std::string& email);
  Json user_json(const Account& account) const;
  bool wait_unless_stopped(std::chrono::milliseconds wait);

  SocketHandle listen_fd_ = kNoSocket;
  int port_ = 0;
  bool stopping_ = false;
  std::thread acceptor_;
  std::vector<std::thread> workers_;

  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  std::vector<RecordedRequest> recorded_;
  std::map<std::pair<std::string, std::string>, std::vector<FakeReply>> scripted_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> sessions_;  // token -> e-mail
  std::map<std::string, bool> captchas_;         // id -> still usable
  std::map<std::string, SentCode> challenges_;   // challenge id -> code
  std::vector<SentCode> sent_codes_;
  std::string next_code_ = "246810";
  std::int64_t registration_balance_ = 0;
  ModelAnswer model_answer_ = ModelAnswer::plan;
  std::uint64_t counter_ = 0;
};

// Points the program's service base URL at a fake for the lifetime of the object.
class ScopedServiceAddress {
 public:
  explicit ScopedServiceAddress(const std::string& origin);
  ~ScopedServiceAddress();
  ScopedServiceAddress(const ScopedServiceAddress&) = delete;
  ScopedServiceAddress& operator=(const ScopedServiceAddress&) = delete;

 private:
  net::Endpoints previous_;
};

}  // namespace kovra::testing
