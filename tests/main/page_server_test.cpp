/*
 * Tests the server that serves the app's page on loopback. `PageGuard` judges each request by its
 * Host, Origin and secret header as allowed, refused or a public file. `RequestHeadReader` takes a
 * request head in pieces and answers hostile heads with an HTTP status. `PageServer` joins these
 * to a `Dispatcher`, an event stream and a state folder that keeps its port and the page's
 * choices. Most tests run a server on its own thread, talk to it through httplib or raw sockets,
 * and count command runs to show that refused requests run nothing.
 */
#include "main/page_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "main/app_context.h"
#include "main/http_request.h"
#include "main/page_bodies.h"
#include "main/page_guard.h"
#include "platform/file_system.h"
#include "platform/listener.h"
#include "support/monitor_fakes.h"
#include "support/planted_entries.h"
#include "support/test_support.h"

namespace kovra::shell {
namespace {

using surface::RunMode;

TEST(PageGuard, FreshSecretsAre256BitsOfHexAndDiffer) {
  const auto a = fresh_page_secret();
  const auto b = fresh_page_secret();
  ASSERT_TRUE(a && b);
  // 64 lowercase hex digits are 32 bytes, the 256 bits of the test's name. Two draws that differ
  // show the value is not fixed.
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(PageGuard, JudgesHostOriginAndSecret) {
  const std::string secret(64, 'a');
  const PageGuard guard(4242, secret);
  const std::string wrong(64, 'b');
  struct Case {
    const char* what;
    std::string method, path;
    std::optional<std::string> host, origin, key;
    PageVerdict verdict;
  };
  const std::string own = "127.0.0.1:4242";
  // `allow` needs the full secret, a Host on the guard's port, and an Origin that is absent or the
  // guard's own. `public_file` is for page files such as "/" and the script object, which need no
  // secret but still need a right Host and no foreign Origin. "/.kovra/choices" sits beside the
  // script yet needs the secret.
  const std::vector<Case> cases = {
      {"own page", "POST", "/invoke/status", own, "http://" + own, secret, PageVerdict::allow},
      {"localhost", "GET", "/events", "localhost:4242", {}, secret, PageVerdict::allow},
      {"no secret", "POST", "/invoke/status", own, {}, {}, PageVerdict::refuse},
      {"no secret, stream", "GET", "/events", own, {}, {}, PageVerdict::refuse},
      {"no secret, the kept choices", "GET", "/.kovra/choices", own, {}, {}, PageVerdict::refuse},
      {"the kept choices", "GET", "/.kovra/choices", own, {}, secret, PageVerdict::allow},
      {"no secret, a file", "GET", "/", own, {}, {}, PageVerdict::public_file},
      {"no secret, script object",
       "GET",
       "/.kovra/page_api.js",
       own,
       {},
       {},
       PageVerdict::public_file},
      {"wrong secret", "POST", "/open", own, {}, wrong, PageVerdict::refuse},
      {"wrong secret, a file", "GET", "/", own, {}, wrong, PageVerdict::public_file},
      {"short secret", "POST", "/open", own, {}, "aaaa", PageVerdict::refuse},
      {"foreign origin", "POST", "/invoke/status", own, "http://evil.example", secret,
       PageVerdict::refuse},
      {"foreign origin, a file", "GET", "/", own, "http://evil.example", {}, PageVerdict::refuse},
      {"null origin", "POST", "/open", own, "null", secret, PageVerdict::refuse},
      {"other port's origin", "POST", "/invoke/status", own, "http://127.0.0.1:1", secret,
       PageVerdict::refuse},
      {"localhost origin on 127.0.0.1", "POST", "/invoke/status", own, "http://localhost:4242",
       secret, PageVerdict::refuse},
      {"rebinding name", "POST", "/invoke/status", "evil.example:4242", "http://evil.example:4242",
       secret, PageVerdict::refuse},
      {"rebinding name, a file", "GET", "/", "evil.example:4242", {}, {}, PageVerdict::refuse},
      {"other port in host", "GET", "/", "127.0.0.1:80", {}, secret, PageVerdict::refuse},
      {"no host", "GET", "/", {}, {}, secret, PageVerdict::refuse},
  };
  for (const Case& c : cases) {
    PageRequest request;
    request.method = c.method;
    request.path = c.path;
    if (c.host) request.host = *c.host;
    if (c.origin) request.origin = *c.origin;
    // An empty optional leaves that field at `PageRequest`'s default. That is how the no-secret,
    // no-origin and "no host" cases are built.
    if (c.key) request.key = *c.key;
    EXPECT_EQ(guard.judge(request), c.verdict) << c.what;
  }
  // The secret rides after '#', the fragment, which browsers keep out of the requests they send.
  EXPECT_EQ(guard.start_url(), "http://127.0.0.1:4242/#key=" + secret);
}

// Feeds `text` whole, and again one byte at a time: both must agree.
struct HeadOutcome {
  RequestHeadReader::Status status;
  // What `reader.error_status()` reports at the end: the HTTP status the server should answer
  // with, 0 when the head was not refused.
  int error = 0;
  // Bytes consumed summed over all feeds. A head followed by more data must report only the head's
  // own length.
  std::size_t taken = 0;
  HttpRequestHead head;
};

// Feeding "GET / HTTP/1.0\r\n\r\n" whole is one `feed` of 18 bytes. Bytewise it is up to 18 feeds
// of one byte, and the loop ends as soon as the status leaves `more`.
HeadOutcome read_head(std::string_view text, bool bytewise) {
  RequestHeadReader reader;
  // Starts at `more` so the loop runs. For empty text no feed happens and the outcome stays `more`
  // with error 0.
  HeadOutcome out{RequestHeadReader::Status::more, 0, 0, {}};
  std::size_t step = bytewise ? 1 : text.size();
  for (std::size_t at = 0; at < text.size() && out.status == RequestHeadReader::Status::more;) {
    std::size_t taken = 0;
    out.status = reader.feed(text.substr(at, step), taken);
    out.taken += taken;
    // The index advances by the piece just handed, so the whole-text case takes exactly one turn.
    at += std::min(step, text.size() - at);
    if (out.status == RequestHeadReader::Status::done && taken < step) break;
  }
  out.error = reader.error_status();
  // The head is read only once the reader reports `done`.
  if (out.status == RequestHeadReader::Status::done) out.head = reader.head();
  return out;
}

// Builds the headers that run into the thousands below. Reserving once keeps the 3000 appends from
// regrowing the buffer.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(RequestHeadReader, RefusesHostileHeadsWithTheRightStatus) {
  using Status = RequestHeadReader::Status;
  // Port 1 is arbitrary: the reader only parses, it does not judge the Host.
  const std::string host = "Host: 127.0.0.1:1\r\n";
  std::string many_ranges = "Range: bytes=0-0";
  // 2020 more ranges make 2021 in one header line of 16 + 2020 × 4 = 8096 bytes. The case expects
  // `done`, so a single header line of that length is within the reader's limit.
  for (int i = 0; i < 2020; ++i) many_ranges += ",0-0";
  struct Case {
    const char* what;
    std::string text;
    Status status;
    int error;
  };
  // The statuses are standard HTTP: 414 for a request line too long, 431 for header lines, count
  // or total too large, 413 for a declared body too large, 501 for chunked transfer, 505 for
  // another version, and 400 for anything malformed. 200000000 in Content-Length is a number too
  // large (413), while twenty nines overflow and count as malformed (400). The unfinished head
  // stays `more` with no error.
  const std::vector<Case> cases = {
      {"huge request line", "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n", Status::bad, 414},
      {"endless request line", "GET /" + std::string(40000, 'a'), Status::bad, 414},
      {"endless header line", "GET / HTTP/1.1\r\nX-A: " + std::string(9000, 'a'), Status::bad, 431},
      {"thousands of headers", "GET / HTTP/1.1\r\n" + repeat("X-A: 1\r\n", 3000), Status::bad, 431},
      {"a head too large in all",
       "GET / HTTP/1.1\r\n" + repeat("X-" + std::string(7000, 'a') + ": 1\r\n", 5), Status::bad,
       431},
      // Scanned once like any header, never parsed.
      {"Range with thousands of ranges", "GET / HTTP/1.1\r\n" + host + many_ranges + "\r\n\r\n",
       Status::done, 0},
      {"letters in Content-Length", "POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", Status::bad,
       400},
      {"negative Content-Length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Status::bad,
       400},
      {"two Content-Lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       Status::bad, 400},
      {"huge Content-Length", "POST / HTTP/1.1\r\nContent-Length: 200000000\r\n\r\n", Status::bad,
       413},
      {"endless Content-Length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       Status::bad, 400},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Status::bad, 501},
      {"folded header", "GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", Status::bad, 400},
      {"two Hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", Status::bad, 400},
      {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", Status::bad, 400},
      {"space in a name", "GET / HTTP/1.1\r\nX A: 1\r\n\r\n", Status::bad, 400},
      {"bare CR", "GET / HTTP/1.1\r\nX-A: 1\r2\r\n\r\n", Status::bad, 400},
      {"NUL in a value", std::string("GET / HTTP/1.1\r\nX-A: 1\0 2\r\n\r\n", 29), Status::bad, 400},
      {"non-ASCII in the path", "GET /\xe4\xbd\xa0 HTTP/1.1\r\n\r\n", Status::bad, 400},
      {"non-ASCII in a name", "GET / HTTP/1.1\r\nX-\xe4\xbd\xa0: 1\r\n\r\n", Status::bad, 400},
      {"encoded control character", "GET /a%0a HTTP/1.1\r\n\r\n", Status::bad, 400},
      {"broken escape", "GET /a%g1 HTTP/1.1\r\n\r\n", Status::bad, 400},
      {"absolute target", "GET http://a/ HTTP/1.1\r\n\r\n", Status::bad, 400},
      {"lower-case method", "get / HTTP/1.1\r\n\r\n", Status::bad, 400},
      {"other version", "GET / HTTP/2.0\r\n\r\n", Status::bad, 505},
      {"no version", "GET /\r\n\r\n", Status::bad, 400},
      {"unfinished head", "GET / HTTP/1.1\r\n" + host, Status::more, 0},
  };
  for (const Case& c : cases) {
    // Each case is fed whole and byte by byte, and both must agree. A limit or check must not
    // depend on how the bytes were split.
    for (const bool bytewise : {false, true}) {
      const HeadOutcome out = read_head(c.text, bytewise);
      EXPECT_EQ(out.status, c.status) << c.what << (bytewise ? " (bytewise)" : "");
      EXPECT_EQ(out.error, c.error) << c.what << (bytewise ? " (bytewise)" : "");
    }
  }
}

TEST(RequestHeadReader, KeepsOnlyWhatTheServerNeedsAndStopsAtTheHeadsEnd) {
  // The head shows what the reader tolerates. There is a blank line before the request line.
  // Header names come in any case ("host", "ORIGIN"). The key value is padded with blanks. A
  // Cookie value is not ASCII, which is allowed in values but not in names. The two
  // Content-Lengths, "0002" and "2", agree as numbers; 1 and 2 disagree and are refused above.
  const std::string first =
      "\r\nPOST /invoke/monitor_status%20?x=1 HTTP/1.1\r\nhost: 127.0.0.1:1\r\n"
      "ORIGIN: http://127.0.0.1:1\r\nX-Kovra-Key:  abc \r\nCookie: a=\xe4\xbd\xa0\r\n"
      "Range: bytes=0-0,0-0\r\nContent-Length: 0002\r\nContent-Length: 2\r\n"
      "Connection: keep-alive, Close\r\n\r\n";
  // After the blank line come the two-byte body "{}" and a second request. The reader must consume
  // neither, so they are left for the server.
  const std::string pipelined = first + "{}GET / HTTP/1.1\r\n\r\n";
  for (const bool bytewise : {false, true}) {
    const HeadOutcome out = read_head(pipelined, bytewise);
    ASSERT_EQ(out.status, RequestHeadReader::Status::done);
    EXPECT_EQ(out.taken, first.size());
    EXPECT_EQ(out.head.method, "POST");
    EXPECT_EQ(out.head.target, "/invoke/monitor_status%20?x=1");
    // `path` is the target with the query cut and %20 decoded to a blank, while `target` keeps the
    // text as sent.
    EXPECT_EQ(out.head.path, "/invoke/monitor_status ");
    EXPECT_EQ(out.head.host, "127.0.0.1:1");
    EXPECT_EQ(out.head.origin, "http://127.0.0.1:1");
    // The key's surrounding blanks are trimmed: "  abc " becomes "abc".
    EXPECT_EQ(out.head.key, "abc");
    EXPECT_EQ(out.head.content_length, 2u);
    // "keep-alive, Close" still closes, because one of its tokens is close in any case.
    EXPECT_TRUE(out.head.close);
    EXPECT_FALSE(out.head.http10);
  }
  const HeadOutcome old = read_head("GET / HTTP/1.0\r\n\r\n", false);
  ASSERT_EQ(old.status, RequestHeadReader::Status::done);
  EXPECT_TRUE(old.head.close);
  // An HTTP/1.0 head without a Connection header closes. With no Host line, `host` stays empty,
  // which the guard refuses.
  EXPECT_FALSE(old.head.host);
}

// A server on a table of one command that counts its runs.
class PageServerTest : public ::testing::Test {
 protected:
  // `bind` must succeed first: it gives the port the client is built for. The GET loop then waits
  // until the serving thread answers.
  void SetUp() override {
    ASSERT_TRUE(server_.bind());
    thread_ = std::thread([this] { server_.run(); });
    client_.emplace("127.0.0.1", server_.port());
    while (!client_->Get("/")) std::this_thread::yield();  // listening
  }
  // `stop` must come before `join`, since `run` keeps the thread busy until it is told to stop.
  void TearDown() override {
    server_.stop();
    thread_.join();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  // The secret is everything after "#key=", the five characters the `+ 5` skips.
  std::string secret() const {
    const std::string url = server_.start_url();
    return url.substr(url.find("#key=") + 5);
  }
  // Adds the secret header to the caller's headers. Without an extra Origin or Host, httplib's own
  // Host names the server's address and port, so such a request passes the guard, as
  // `AnswersItsOwnPage` shows.
  httplib::Headers admitted(httplib::Headers headers = {}) const {
    headers.emplace(std::string(PageGuard::kKeyHeader), secret());
    return headers;
  }

  // Counts runs of "touch". It is atomic because the command runs on the server's thread while the
  // test reads it.
  std::atomic<int> runs_{0};
  // The only command: it has no arguments and answers the JSON string "touched", which arrives as
  // the body "\"touched\"".
  std::vector<surface::CommandSpec> table_ = {
      {"touch",
       {},
       RunMode::window,
       [this](const Json&, const surface::CommandContext&) -> Result<Json> {
         ++runs_;
         return Json("touched");
       }}};
  // Declared after `table_` because members are built in declaration order and the dispatcher
  // takes the table.
  Dispatcher dispatcher_{table_};
  // Links the server passed to the `open_link` hook below. No real opener runs.
  std::vector<std::string> opened_;
  // Short limits, so that strangers are cut off within the test's time.
  PageServer server_{dispatcher_,
                     {.limits = {.request_time = std::chrono::milliseconds(1000),
                                 .unproven_connections = 8,
                                 .unsent_output = 64 * 1024},
                      .open_link = [this](std::string_view url) -> Result<void> {
                        opened_.emplace_back(url);
                        return {};
                      }}};
  std::thread thread_;
  // Optional because the client can be built only after `bind` has chosen the port.
  std::optional<httplib::Client> client_;
};

TEST_F(PageServerTest, RefusesStrangersWithoutRunningAnything) {
  const std::string port = std::to_string(server_.port());
  // The cookie case shows the secret counts only in its header. The rebinding cases are refused
  // even though they carry the right secret.
  const std::vector<std::pair<const char*, httplib::Headers>> strangers = {
      {"no secret", {}},
      {"wrong secret", {{std::string(PageGuard::kKeyHeader), std::string(64, '0')}}},
      {"the secret as a cookie", {{"Cookie", "kovra_page_key=" + secret()}}},
      {"foreign origin", admitted({{"Origin", "http://evil.example"}})},
      {"rebinding host", admitted({{"Host", "evil.example:" + port}})},
      {"rebinding host and its origin",
       admitted({{"Host", "evil.example:" + port}, {"Origin", "http://evil.example:" + port}})},
  };
  for (const auto& [what, headers] : strangers) {
    auto invoke = client_->Post("/invoke/touch", headers, "", "application/json");
    ASSERT_TRUE(invoke) << what;
    EXPECT_EQ(invoke->status, 403) << what;
    // A refusal must not echo the secret back to whoever asked.
    EXPECT_EQ(invoke->body.find(secret()), std::string::npos) << what;
    auto open =
        client_->Post("/open", headers, R"({"url":"https://a.example/"})", "application/json");
    ASSERT_TRUE(open) << what;
    EXPECT_EQ(open->status, 403) << what;
    EXPECT_EQ(client_->Get("/events", headers)->status, 403) << what;
  }
  // Six strangers with three requests each: none ran "touch" or reached the `open_link` hook.
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(PageServerTest, AnswersItsOwnPage) {
  // An Origin equal to the server's own address is accepted alongside the secret.
  auto invoke = client_->Post("/invoke/touch", admitted({{"Origin", "http://" + host()}}), "",
                              "application/json");
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->status, 200);
  EXPECT_EQ(invoke->body, "\"touched\"");
  EXPECT_EQ(runs_, 1);
  auto unknown = client_->Post("/invoke/nope", admitted(), "", "application/json");
  // An unknown command is a 400 whose body is the dispatcher's error as a JSON string. It is not a
  // 404.
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "\"Command nope not found\"");
  auto open =
      client_->Post("/open", admitted(), R"({"url":"https://a.example/"})", "application/json");
  EXPECT_EQ(open->status, 200);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://a.example/"});
}

TEST_F(PageServerTest, ThePagesFilesArePublicButNeverFramedAndNeverNameTheSecret) {
  // Runs once without the secret and once with it. The page files must come back the same either
  // way.
  for (const auto& headers : {httplib::Headers{}, admitted()}) {
    auto page = client_->Get("/", headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src 'self'; frame-ancestors 'none'");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    // No cookie is set, so a secret could not ride in one.
    EXPECT_EQ(page->get_header_value("Set-Cookie"), "");
    EXPECT_NE(page->body.find("<script src=\"/.kovra/page_api.js\"></script>"), std::string::npos);
    auto api = client_->Get("/.kovra/page_api.js", headers);
    ASSERT_TRUE(api);
    EXPECT_EQ(api->status, 200);
    EXPECT_NE(api->body.find("__KOVRA__"), std::string::npos);
    for (const auto* body : {&page->body, &api->body}) {
      // Neither the page nor the script contains the secret. It reaches the page only through the
      // start URL's fragment.
      EXPECT_EQ(body->find(secret()), std::string::npos);
    }
    // An unknown file is a 404 even without the secret, like the public files.
    EXPECT_EQ(client_->Get("/nope.js", headers)->status, 404);
  }
  // A file of the page takes no body and runs nothing.
  auto posted = client_->Post("/", "{}", "application/json");
  ASSERT_TRUE(posted);
  // The request carries httplib's own Host but no secret, and "/" is still refused with 403.
  EXPECT_EQ(posted->status, 403);
}

TEST_F(PageServerTest, EventsAreNumberedAndEveryReplyCountsThoseBeforeIt) {
  const auto host = server_.host();
  host->emit("before", Json(1));  // no stream yet: counted, but nobody gets it
  std::string stream;
  std::thread reader([&] {
    httplib::Client events("127.0.0.1", server_.port());
    // Returning false from the receiver ends the read once "after" has arrived, and that closes
    // this client's connection.
    events.Get("/events", admitted(), [&](const char* data, std::size_t size) {
      stream.append(data, size);
      return stream.find("\"after\"") == std::string::npos;
    });
  });
  // The stream must be registered before "after" is emitted, or the reader would wait for an event
  // it never gets.
  ASSERT_TRUE(testing::eventually([&] { return server_.open_streams() == 1; }));
  host->emit("after", Json{{"ip", "203.0.113.5"}});
  auto reply = client_->Post("/invoke/touch", admitted(), "", "application/json");
  ASSERT_TRUE(reply);
  // "X-Kovra-Events" is the number of events emitted so far: "before" and "after" make 2, although
  // the stream got "before" only as an empty entry. The refused call at 812 carries the same
  // count.
  EXPECT_EQ(reply->get_header_value("X-Kovra-Events"), "2");
  auto refused = client_->Post("/invoke/nope", admitted(), "", "application/json");
  EXPECT_EQ(refused->get_header_value("X-Kovra-Events"), "2");
  reader.join();
  host->emit("wake", Json(nullptr));  // the stream finds its reader gone
  EXPECT_TRUE(testing::eventually([&] { return server_.open_streams() == 0; }));
  // The stream opens with the comment line ": ready". Id 1 stands for the event emitted before the
  // stream and carries only "{}". Id 2 carries the whole "after" event, so the ids follow the
  // count of emits, not of events delivered.
  EXPECT_EQ(stream,
            ": ready\n\n"
            "id: 1\ndata: {}\n\n"
            "id: 2\ndata: {\"event\":\"after\",\"payload\":{\"ip\":\"203.0.113.5\"}}\n\n");
}

// A client that sends what it likes and reads only when told.
class RawClient {
 public:
  // If the connection fails, `socket_` keeps its default value.
  explicit RawClient(int port) {
    auto connected = platform::connect_to_loopback(static_cast<std::uint16_t>(port));
    if (connected) socket_ = std::move(*connected);
  }
  // Retries until every byte is put. It returns false once the server has closed, which is how the
  // dripping thread stops.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto put = socket_.send(bytes.data(), bytes.size());
      if (put.kind == platform::SocketIo::Kind::closed) return false;
      if (put.kind == platform::SocketIo::Kind::later) std::this_thread::yield();
      bytes.remove_prefix(put.bytes);
    }
    return true;
  }
  // Reads what has arrived; true once the server has closed the connection.
  bool read_closed() {
    char buffer[4096];
    for (;;) {
      const auto got = socket_.receive(buffer, sizeof buffer);
      if (got.kind == platform::SocketIo::Kind::closed) return true;
      // "later" means nothing more is waiting, so callers poll this through `eventually` until it
      // turns true.
      if (got.kind == platform::SocketIo::Kind::later) return false;
      text_.append(buffer, got.bytes);
    }
  }
  const std::string& text() const { return text_; }

 private:
  platform::Socket socket_;
  std::string text_;
};

// Searches again from one past each hit. With "HTTP/1.1 " as the piece, this counts status lines,
// that is, responses.
std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(PageServerTest, SlowAndSilentStrangersAreCutOffAndThePageStillGetsIn) {
  std::vector<std::unique_ptr<RawClient>> strangers;
  for (int i = 0; i < 20; ++i) {
    strangers.push_back(std::make_unique<RawClient>(server_.port()));
    // A head begun and never ended, one without a single byte, an endless header line.
    const std::string begun = i % 3 == 0 ? "" : "GET / HTTP/1.1\r\nX-A: ";
    // Traced by i % 3: 0 sends the single byte "a"; 1 sends a head that stops at "X-A: a"; 2 sends
    // the same head with 4000 bytes of value and no line end. These 20 connections exceed the 8
    // `unproven_connections`, yet the page's call at 873 gets through.
    ASSERT_TRUE(strangers.back()->send(begun + std::string(i % 3 == 2 ? 4000 : 1, 'a')));
  }
  auto call = client_->Post("/invoke/touch", admitted(), "", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  for (auto& stranger : strangers) {
    EXPECT_TRUE(testing::eventually([&] { return stranger->read_closed(); }));
    // Each stranger is closed without a single byte of answer, not even an error status.
    EXPECT_EQ(stranger->text(), "");
  }
}

TEST_F(PageServerTest, AnEndlessHeaderLineIsRefusedAtItsLimit) {
  RawClient stranger(server_.port());
  const std::string line = "GET / HTTP/1.1\r\nX-A: " + std::string(64 * 1024, 'a');
  // The line is 64 KiB of value with no line end. A failed send is ignored because the refusal may
  // close the connection first.
  stranger.send(line);  // the server may close before it has all
  ASSERT_TRUE(testing::eventually([&] { return stranger.read_closed(); }));
  // The answer must begin with the 431 status line.
  EXPECT_EQ(stranger.text().rfind("HTTP/1.1 431 ", 0), 0u) << stranger.text();
}

TEST_F(PageServerTest, ARefusedRequestsBodyIsNeverTakenForARequest) {
  const std::string inner = "POST /invoke/touch HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Kovra-Key: " + secret() + "\r\nContent-Length: 0\r\n\r\n";
  // Three refused outers. The first has no secret (403) and declares exactly the inner request as
  // its body. The second declares 200000000 bytes (413). The third has the secret but is chunked
  // (501). In each case the inner request that follows carries the secret.
  for (const std::string& outer :
       {"POST /invoke/touch HTTP/1.1\r\nHost: " + host() +
            "\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n",
        "POST /invoke/touch HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 200000000\r\n\r\n",
        "POST /invoke/touch HTTP/1.1\r\nHost: " + host() + "\r\nX-Kovra-Key: " + secret() +
            "\r\nTransfer-Encoding: chunked\r\n\r\n"}) {
    RawClient stranger(server_.port());
    ASSERT_TRUE(stranger.send(outer + inner));
    ASSERT_TRUE(testing::eventually([&] { return stranger.read_closed(); }));
    // A single status line, and no 200: the bytes after a refused head are never parsed as a
    // request.
    EXPECT_EQ(count_of(stranger.text(), "HTTP/1.1 "), 1u) << stranger.text();
    EXPECT_EQ(stranger.text().find("HTTP/1.1 200"), std::string::npos) << stranger.text();
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(PageServerTest, ChoicesOrALinkLongerThanTheyCanBeAreRefusedUnread) {
  for (const auto& [path, limit] :
       {std::pair<std::string, std::size_t>{"/.kovra/choices", kMaxChoicesBody},
        {"/open", kMaxLinkBody}}) {
    // The head alone: the answer comes without the body.
    RawClient page(server_.port());
    // Declares one byte over the limit and sends no body. The 400 must come anyway, so the server
    // decides from the head alone.
    ASSERT_TRUE(page.send("POST " + path + " HTTP/1.1\r\nHost: " + host() +
                          "\r\nX-Kovra-Key: " + secret() +
                          "\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n\r\n"));
    ASSERT_TRUE(testing::eventually([&] { return page.read_closed(); }));
    EXPECT_EQ(page.text().rfind("HTTP/1.1 400 ", 0), 0u) << path << ": " << page.text();
  }
  // At the limit a link is still read.
  const std::string link = "https://a.example/";
  const std::string body =
      R"({"url":")" + link + std::string(kMaxLinkBody - link.size() - 10, 'a') + "\"}";
  ASSERT_EQ(body.size(), kMaxLinkBody);
  auto open = client_->Post("/open", admitted(), body, "application/json");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 200);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].size(), kMaxLinkBody - 10);
}

// A stranger has request_time (here 1 s) in all. Meanwhile the page's own connection, a
// kept-alive one that calls every 200 ms, and its event stream stay.
TEST_F(PageServerTest, AStrangerHasItsTimeInAllFromOpeningToItsLastByte) {
  using namespace std::chrono_literals;
  const std::string style = "GET /style.css HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  const std::string touch = "POST /invoke/touch HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Kovra-Key: " + secret() + "\r\nContent-Length: 0\r\n\r\n";
  // A keyed event stream, opened first. It must still be open at the end.
  RawClient stream(server_.port());
  ASSERT_TRUE(stream.send("GET /events HTTP/1.1\r\nHost: " + host() +
                          "\r\nX-Kovra-Key: " + secret() + "\r\n\r\n"));
  RawClient late(server_.port());    // silent 0.9 s, then a request a byte at a time
  RawClient asking(server_.port());  // one request after another, each answer read
  RawClient page(server_.port());
  // Timing for all three raw clients starts here. The 1 s limit counts from opening, not from the
  // first byte.
  const auto opened = std::chrono::steady_clock::now();
  std::thread dripping([&] {
    std::this_thread::sleep_for(900ms);
    // Whole by 1.5 s: within the 1 s from its first byte, well past the 1 s from its opening.
    for (const char c : style) {
      if (!late.send(std::string_view(&c, 1))) return;
      // The style request is dripped over 600 ms, from 0.9 s to about 1.5 s after opening.
      std::this_thread::sleep_for(600ms / style.size());
    }
  });
  int asked = 0, touched = 0;
  bool asking_closed = false;
  // Runs for 2.5 s, two and a half times the limit, sending every 200 ms.
  while (std::chrono::steady_clock::now() - opened < 2500ms) {
    // After a close, no more requests are sent on `asking`. Being answered does not extend a
    // stranger's time.
    if (!asking_closed && asking.send(style)) ++asked;
    ASSERT_TRUE(page.send(touch));
    ++touched;
    std::this_thread::sleep_for(200ms);
    asking_closed = asking_closed || asking.read_closed();
    // The keyed connection sends a request every round and must never be closed.
    ASSERT_FALSE(page.read_closed());
  }
  dripping.join();
  EXPECT_TRUE(asking_closed) << "answered " << count_of(asking.text(), "HTTP/1.1 200") << " of "
                             << asked;
  // At least one of its requests was answered before it was cut off.
  EXPECT_GE(count_of(asking.text(), "HTTP/1.1 200"), 1u);
  ASSERT_TRUE(testing::eventually([&] { return late.read_closed(); }));
  // `late` is closed with no answer at all, not even the start of a status line.
  EXPECT_TRUE(late.text().empty()) << late.text().substr(0, late.text().find('\r'));
  EXPECT_TRUE(testing::eventually(
      [&] { return count_of(page.text(), "HTTP/1.1 200") == static_cast<std::size_t>(touched); }));
  EXPECT_FALSE(page.read_closed());
  EXPECT_FALSE(stream.read_closed());
  // Only the keyed stream remains, since the strangers never opened one.
  EXPECT_EQ(server_.open_streams(), 1);
}

TEST_F(PageServerTest, PipelinedRequestsAreAnsweredInOrder) {
  // Each touch carries a two-byte body, which must be skipped to find the next request.
  const std::string touch = "POST /invoke/touch HTTP/1.1\r\nHost: " + host() +
                            "\r\nX-Kovra-Key: " + secret() + "\r\nContent-Length: 2\r\n\r\n{}";
  RawClient page(server_.port());
  // Two touches, then a request for a missing file that asks to close. After it the server closes,
  // which ends the wait at 983.
  ASSERT_TRUE(page.send(touch + touch + "GET /nope.js HTTP/1.1\r\nHost: " + host() +
                        "\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(testing::eventually([&] { return page.read_closed(); }));
  const std::string& text = page.text();
  const std::size_t first = text.find("HTTP/1.1 200");
  // Searching from one past the first finds the second 200.
  const std::size_t second = text.find("HTTP/1.1 200", first + 1);
  const std::size_t third = text.find("HTTP/1.1 404");
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(second, third) << text;
  EXPECT_EQ(count_of(text, "HTTP/1.1 "), 3u) << text;
  // Both touches ran, and nothing else did.
  EXPECT_EQ(runs_, 2);
}

TEST_F(PageServerTest, StreamsThatAreNotReadNeitherBlockThePageNorGrowWithoutEnd) {
  const std::string request =
      "GET /events HTTP/1.1\r\nHost: " + host() + "\r\nX-Kovra-Key: " + secret() + "\r\n\r\n";
  std::vector<std::unique_ptr<RawClient>> streams;
  // One after the other: each shows the secret before the next comes, as the page's would.
  for (int i = 0; i < 70; ++i) {
    streams.push_back(std::make_unique<RawClient>(server_.port()));
    ASSERT_TRUE(streams.back()->send(request));
    // Waits for each stream to be registered before opening the next, so all 70 are counted, past
    // the 8 unproven ones.
    ASSERT_TRUE(testing::eventually([&] { return server_.open_streams() == i + 1; }));
  }
  auto call = client_->Post("/invoke/touch", admitted(), "", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  // None of them reads: each is dropped once its unsent events pass the limit.
  const Json payload(std::string(16 * 1024, 'x'));
  for (int i = 0; i < 20000 && server_.open_streams() > 0; ++i) {
    server_.host()->emit("flood", payload);
    // A 5 ms pause every 64 emits gives the server's thread time to drop the streams.
    if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(testing::eventually([&] { return server_.open_streams() == 0; }));
  // A keyed call still gets 200 after the flood and the drops.
  EXPECT_EQ(client_->Post("/invoke/touch", admitted(), "", "application/json")->status, 200);
}

TEST(PageServer, EverySecretIsNewAndTheServerListensOnLoopbackOnly) {
  const std::vector<surface::CommandSpec> table;
  Dispatcher dispatcher(table);
  // Empty options, and both servers bind. The test does not name their ports.
  PageServer a(dispatcher, {}), b(dispatcher, {});
  ASSERT_TRUE(a.bind());
  ASSERT_TRUE(b.bind());
  // Only the fragments are compared: the part from '#', which holds the secret.
  EXPECT_NE(a.start_url().substr(a.start_url().find('#')),
            b.start_url().substr(b.start_url().find('#')));
  EXPECT_EQ(a.origin(), "http://127.0.0.1:" + std::to_string(a.port()));
  // The start URL has no query, so the secret travels only in the fragment.
  EXPECT_EQ(a.start_url().find('?'), std::string::npos);
}

// One start of the server on a state folder: its port, the choices its page gets (with the
// secret), and what a stranger gets for them and for the page's script object.
struct Start {
  // Stays 0 when `bind` fails.
  int port = 0;
  std::string choices;
  int stranger_status = 0;  // of the choices asked for without the secret
  std::string script;       // the script object as served to a stranger
};

// Starts, uses and stops a server on `folder`. When `choices` is given, it is posted with the
// secret and the answer must have `status`. The rest of `Start` is then read.
Start start_on(const std::filesystem::path& folder, std::optional<std::string> choices = {},
               int status = 200) {
  const std::vector<surface::CommandSpec> table;
  Dispatcher dispatcher(table);
  PageServer server(dispatcher, {.state_folder = folder});
  Start start;
  if (!server.bind()) return start;
  std::thread serving([&] { server.run(); });
  httplib::Client client("127.0.0.1", server.port());
  const std::string url = server.start_url();
  const httplib::Headers key = {
      {std::string(PageGuard::kKeyHeader), url.substr(url.find("#key=") + 5)}};
  if (choices) {
    auto kept = client.Post("/.kovra/choices", key, *choices, "application/json");
    EXPECT_TRUE(kept && kept->status == status) << *choices;
  }
  // Filled only on a 200. Otherwise `choices` stays empty.
  if (auto kept = client.Get("/.kovra/choices", key); kept && kept->status == 200) {
    start.choices = kept->body;
  }
  // Asked without the secret, with only httplib's own Host.
  if (auto asked = client.Get("/.kovra/choices")) start.stranger_status = asked->status;
  if (auto api = client.Get("/.kovra/page_api.js")) start.script = api->body;
  start.port = server.port();
  server.stop();
  serving.join();
  return start;
}

TEST(PageServer, ThePortAndTheChoicesOfTheLastStartAreKept) {
  testing::TempDir folder;
  const std::string kept = R"({"kovra-tone":"light","kovra-client":"claude"})";
  const Start first = start_on(folder.path());
  ASSERT_NE(first.port, 0);
  // With no choices saved yet, the page is answered "null".
  EXPECT_EQ(first.choices, "null");
  // The second start reuses the port that the first one saved.
  EXPECT_EQ(start_on(folder.path(), kept).port, first.port);
  // Refused choices change nothing: a wrong form, too many, too long.
  std::string many = "{";
  // Runs i = 0 to `kMaxChoices` inclusive: `kMaxChoices + 1` members named kovra-0, kovra-1 and so
  // on, one more than allowed.
  for (std::size_t i = 0; i <= kMaxChoices; ++i) {
    many += (i ? ",\"kovra-" : "\"kovra-") + std::to_string(i) + "\":\"x\"";
  }
  many += "}";
  // Each case must be refused with 400: a name without the "kovra-" start, a value that is not a
  // string, an array, broken JSON, one member too many, and a value one character too long. The
  // saved port and choices stay.
  for (const std::string& bad :
       {std::string(R"({"other":"x"})"), std::string(R"({"kovra-tone":1})"), std::string("[]"),
        std::string("{"), many,
        R"({"kovra-tone":")" + std::string(kMaxChoiceValue + 1, 'a') + "\"}"}) {
    const Start again = start_on(folder.path(), bad, 400);
    EXPECT_EQ(again.port, first.port) << bad;
    EXPECT_EQ(again.choices, kept) << bad;
  }
  // The last port held by another program: any free port, the same choices.
  auto holder = platform::listen_on_loopback(static_cast<std::uint16_t>(first.port));
  ASSERT_TRUE(holder);
  const Start elsewhere = start_on(folder.path());
  EXPECT_NE(elsewhere.port, 0);
  EXPECT_NE(elsewhere.port, first.port);
  EXPECT_EQ(elsewhere.choices, kept);
  // Whatever is kept, a stranger gets none of it, and the same script object as anyone.
  for (const Start* start : {&first, &elsewhere}) {
    EXPECT_EQ(start->stranger_status, 403);
    EXPECT_EQ(start->script, page_api_script());
  }
  // The new port is the one kept now.
  *holder = platform::Socket();
  EXPECT_EQ(start_on(folder.path()).port, elsewhere.port);
}

TEST(PageServer, AStateFolderThatCannotBeWrittenStillServes) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  // The state folder would lie below a plain file, so it cannot be made. Posting the choices
  // answers 500.
  const Start start = start_on(dir / "file" / "below", R"({"kovra-tone":"light"})", 500);
  EXPECT_NE(start.port, 0);
  // Not kept for the next start, but this run's page still gets them.
  EXPECT_EQ(start.choices, R"({"kovra-tone":"light"})");
  // Nothing was created below the plain file.
  EXPECT_FALSE(std::filesystem::exists(dir / "file" / "below" / "page-choices.json"));
}

// The port and the choices are written through temporary names too: nothing left at those names
// is written through, and what lands in the state folder is a plain file of its own.
TEST(PageServer, NothingAtTheStateFilesTemporaryNamesIsWrittenThrough) {
  const std::string choices = R"({"kovra-tone":"light"})";
  // Each planted kind gets a fresh folder and fresh outside files.
  for (const testing::Planted& kind : testing::planted_kinds()) {
    SCOPED_TRACE(kind.name);
    const testing::OutsideFiles outside;
    testing::TempDir folder;
    // Something is planted at both temporary names before the server writes.
    for (const char* name : {"page-choices.kovra-tmp", "page-port.kovra-tmp"}) {
      kind.plant(folder / name, outside);
    }
    const Start start = start_on(folder.path(), choices);
    ASSERT_NE(start.port, 0);
    EXPECT_EQ(testing::read_file(folder / "page-choices.json"), choices);
    EXPECT_EQ(testing::read_file(folder / "page-port"), std::to_string(start.port));
    for (const char* name : {"page-choices.json", "page-port"}) {
      // Both final names must end up as plain files of their own, whatever was planted at the
      // temporary names.
      EXPECT_EQ(platform::own_entry_kind(folder / name), platform::OwnKind::file) << name;
    }
    for (const char* name : {"page-choices.kovra-tmp", "page-port.kovra-tmp"}) {
      // Both temporary names are gone after the writes.
      EXPECT_EQ(platform::own_entry_kind(folder / name), platform::OwnKind::missing) << name;
    }
    // Nothing outside the folder was written through what was planted.
    EXPECT_TRUE(outside.unchanged());
  }
}

TEST(PageServer, APortKeptWithALineEndOrBlanksIsTakenAgain) {
  testing::TempDir folder;
  const Start first = start_on(folder.path());
  ASSERT_NE(first.port, 0);
  const std::string port = std::to_string(first.port);
  // A newline, CRLF, blanks on both sides and a leading tab: each must still be read as the same
  // port.
  for (const std::string& text : {port + "\n", port + "\r\n", " " + port + " \n", "\t" + port}) {
    testing::write_file(folder / "page-port", text);
    EXPECT_EQ(start_on(folder.path()).port, first.port) << text;
  }
}

TEST(PageServer, TheChoicesAreHeldInMemoryAndGoOnlyToThePage) {
  testing::TempDir folder;
  testing::write_file(folder / "page-choices.json",
                      R"({"kovra-tone":"light","kovra-model-codex":"gpt-5"})");
  const std::vector<surface::CommandSpec> table;
  Dispatcher dispatcher(table);
  PageServer server(dispatcher, {.state_folder = folder.path()});
  ASSERT_TRUE(server.bind());
  std::thread serving([&] { server.run(); });
  httplib::Client client("127.0.0.1", server.port());
  const std::string url = server.start_url();
  const std::string secret = url.substr(url.find("#key=") + 5);
  const httplib::Headers key = {{std::string(PageGuard::kKeyHeader), secret}};
  const auto page_gets = [&] {
    auto kept = client.Get("/.kovra/choices", key);
    return kept && kept->status == 200 ? kept->body : std::string("(no answer)");
  };
  // The choices saved before the start reach the page.
  EXPECT_EQ(page_gets(), R"({"kovra-tone":"light","kovra-model-codex":"gpt-5"})");
  // Strangers: no secret, a wrong one, another page with the secret, a rebinding name.
  const std::string port = std::to_string(server.port());
  // None of these gets the choices: no secret, a wrong one, the secret with a foreign Origin, and
  // the secret with a rebinding Host.
  for (const httplib::Headers& stranger :
       {httplib::Headers{},
        httplib::Headers{{std::string(PageGuard::kKeyHeader), std::string(64, '0')}},
        httplib::Headers{{std::string(PageGuard::kKeyHeader), secret},
                         {"Origin", "http://127.0.0.1:1"}},
        httplib::Headers{{std::string(PageGuard::kKeyHeader), secret},
                         {"Host", "evil.example:" + port}}}) {
    auto asked = client.Get("/.kovra/choices", stranger);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 403);
    EXPECT_EQ(asked->body.find("gpt-5"), std::string::npos);
  }
  // The public script is the same for everyone and carries nothing of them.
  auto public_script = client.Get("/.kovra/page_api.js");
  auto page_script = client.Get("/.kovra/page_api.js", key);
  ASSERT_TRUE(public_script && page_script);
  // Asked with and without the secret, the script body is the same and holds none of the choices.
  EXPECT_EQ(public_script->body, page_script->body);
  EXPECT_EQ(public_script->body.find("gpt-5"), std::string::npos);
  // Read once at start: the file changed behind the server's back changes nothing, a hand-over
  // does.
  testing::write_file(folder / "page-choices.json", R"({"kovra-tone":"dark"})");
  // The file was rewritten behind the server's back, but the page still gets the choices read at
  // start.
  EXPECT_EQ(page_gets(), R"({"kovra-tone":"light","kovra-model-codex":"gpt-5"})");
  auto handed = client.Post("/.kovra/choices", key,
                            R"({"kovra-tone":"dark","kovra-choices-rev":"7"})", "application/json");
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->status, 200);
  // A posted hand-over replaces the choices in memory at once, with every member as sent.
  EXPECT_EQ(page_gets(), R"({"kovra-tone":"dark","kovra-choices-rev":"7"})");
  // The hand-over is also written to the file, so it would be read at the next start.
  EXPECT_EQ(testing::read_file(folder / "page-choices.json"),
            R"({"kovra-tone":"dark","kovra-choices-rev":"7"})");
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace kovra::shell
