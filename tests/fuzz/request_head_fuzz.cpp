// The page server's request reading on any bytes a local program can send: the request head
// reader, fed whole and in pieces of any size (which must agree), then the body as the server
// takes it (Content-Length bytes, the choices and the link refused beyond their bounds and read
// within them), then the next request on the same connection. Never a crash or a hang; a head
// it accepts holds only what the server relies on.
//
// Input: two control bytes (the sizes of the pieces), then the bytes of the connection.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fuzz_check.h"
#include "main/http_request.h"
#include "main/page_bodies.h"

namespace kovra::shell {
namespace {

struct Outcome {
  RequestHeadReader::Status status = RequestHeadReader::Status::more;
  int error = 0;
  std::size_t taken = 0;
  HttpRequestHead head;
};

// Feeds `bytes` in pieces of `step` bytes (the last piece as long as is left), as a socket
// hands them over, until the reader decides.
Outcome read_head(std::string_view bytes, std::size_t step) {
  RequestHeadReader reader;
  Outcome out;
  for (std::size_t at = 0; at < bytes.size() && out.status == RequestHeadReader::Status::more;) {
    const std::string_view piece = bytes.substr(at, step);
    std::size_t taken = 0;
    out.status = reader.feed(piece, taken);
    FUZZ_CHECK(taken <= piece.size());
    // Undecided, the reader takes every byte it is given; decided, it takes none beyond.
    if (out.status == RequestHeadReader::Status::more) FUZZ_CHECK(taken == piece.size());
    out.taken += taken;
    at += piece.size();
    if (out.status == RequestHeadReader::Status::done) break;
  }
  FUZZ_CHECK(reader.started() == !bytes.empty());
  out.error = reader.error_status();
  if (out.status == RequestHeadReader::Status::done) out.head = reader.head();
  return out;
}

bool same(const HttpRequestHead& a, const HttpRequestHead& b) {
  return a.method == b.method && a.target == b.target && a.path == b.path && a.http10 == b.http10 &&
         a.close == b.close && a.host == b.host && a.origin == b.origin && a.key == b.key &&
         a.content_length == b.content_length;
}

bool clean(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

void check_head(const HttpRequestHead& head, std::string_view bytes) {
  const HttpLimits limits;
  FUZZ_CHECK(!head.method.empty() && head.method.size() <= 16);
  for (const char c : head.method) FUZZ_CHECK(c >= 'A' && c <= 'Z');
  FUZZ_CHECK(!head.target.empty() && head.target.front() == '/' &&
             head.target.size() <= limits.request_line);
  FUZZ_CHECK(!head.path.empty() && head.path.front() == '/');
  for (const char c : head.path) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7f);
  }
  for (const auto* value : {&head.host, &head.origin, &head.key}) {
    if (*value) FUZZ_CHECK(clean(**value) && (*value)->size() <= limits.header_line);
  }
  FUZZ_CHECK(head.content_length <= limits.body);
  if (head.http10) FUZZ_CHECK(head.close);
  // The head ends with its blank line, and nothing after it was taken.
  FUZZ_CHECK(bytes.ends_with("\n\n") || bytes.ends_with("\n\r\n"));
  FUZZ_CHECK(bytes.size() <= limits.head);
}

// The body of a request to `path`, as the server takes and reads it.
void check_body(const HttpRequestHead& head, std::string_view body) {
  const auto limit = body_limit(head.path);
  if (limit && head.content_length > *limit) return;  // refused unread
  if (head.path == "/.kovra/choices") {
    const auto choices = read_choices(body);
    if (!choices) return;
    FUZZ_CHECK(choices->is_object() && choices->size() <= kMaxChoices);
    for (const auto& [key, value] : choices->items()) {
      FUZZ_CHECK(key.starts_with("kovra-") && key.size() <= kMaxChoiceKey);
      FUZZ_CHECK(value.is_string() &&
                 value.get_ref<const std::string&>().size() <= kMaxChoiceValue);
    }
    // What the server keeps and hands back reads again as the same choices.
    const auto again = read_choices(json_compact(*choices));
    FUZZ_CHECK(again && *again == *choices);
  } else if (head.path == "/open") {
    FUZZ_CHECK(read_link(body).size() <= body.size());
  }
}

}  // namespace
}  // namespace kovra::shell

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kovra::shell;
  if (size < 2) return 0;
  const std::size_t steps[] = {static_cast<std::size_t>(data[0] % 32) + 1,
                               static_cast<std::size_t>(data[1]) * 17 + 1};
  std::string_view connection(reinterpret_cast<const char*>(data + 2), size - 2);
  // A kept-alive connection: one request after another, as long as they come whole.
  for (int requests = 0; requests < 8 && !connection.empty(); ++requests) {
    const Outcome whole = read_head(connection, connection.size());
    for (const std::size_t step : steps) {
      const Outcome pieces = read_head(connection, step);
      FUZZ_CHECK(pieces.status == whole.status && pieces.error == whole.error &&
                 pieces.taken == whole.taken && same(pieces.head, whole.head));
    }
    if (whole.status == RequestHeadReader::Status::more) {
      FUZZ_CHECK(whole.taken == connection.size());
      break;
    }
    if (whole.status == RequestHeadReader::Status::bad) {
      const int error = whole.error;
      FUZZ_CHECK(error == 400 || error == 413 || error == 414 || error == 431 || error == 501 ||
                 error == 505);
      break;  // the connection ends
    }
    check_head(whole.head, connection.substr(0, whole.taken));
    connection.remove_prefix(whole.taken);
    if (whole.head.content_length > connection.size()) break;  // the body has not come whole
    const std::size_t length = static_cast<std::size_t>(whole.head.content_length);
    check_body(whole.head, connection.substr(0, length));
    connection.remove_prefix(length);
  }
  return 0;
}
