// Reads one HTTP/1.1 request head from bytes as they arrive, with a hard limit on every part,
// for a server that any program on the machine can reach. Only what the page server needs is
// kept (method, path, and a handful of headers); nothing else is interpreted, so no header of a
// stranger's (Range, Cookie, ...) costs more than being scanned once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::shell {

struct HttpLimits {
  std::size_t request_line = 4096;
  std::size_t header_line = 8192;
  std::size_t header_count = 64;
  std::size_t head = 32 * 1024;  // request line and every header line together
  std::size_t body = 4 * 1024 * 1024;
};

struct HttpRequestHead {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target without its query, percent-decoded
  bool http10 = false;
  bool close = false;  // the client asked for the connection to end after the answer
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> key;  // X-Kovra-Key
  std::uint64_t content_length = 0;
};

class RequestHeadReader {
 public:
  enum class Status {
    more,  // the head is not complete yet
    done,  // head() holds the request; the bytes after it were not taken
    bad,   // error_status() says why; the connection must end
  };

  explicit RequestHeadReader(HttpLimits limits = {}) : limits_(limits) {}

  // Takes bytes up to the end of the head; `taken` says how many of `bytes` belong to it.
  Status feed(std::string_view bytes, std::size_t& taken);

  // Whether any byte of a request has arrived.
  bool started() const { return started_; }
  const HttpRequestHead& head() const { return head_; }
  // 400 malformed, 413 body too large, 414 request line too long, 431 header too large or too
  // many, 501 a transfer coding, 505 another HTTP version.
  int error_status() const { return error_; }

 private:
  Status line(std::string_view text);
  Status header(std::string_view name, std::string_view value);
  Status refuse(int status) {
    error_ = status;
    status_ = Status::bad;
    return status_;
  }

  HttpLimits limits_;
  HttpRequestHead head_;
  std::string line_;
  std::size_t head_size_ = 0;
  std::size_t headers_ = 0;
  bool started_ = false;
  bool request_line_done_ = false;
  bool has_length_ = false;
  Status status_ = Status::more;
  int error_ = 0;
};

// Percent-decodes a path; none when an escape is broken or decodes to a control character.
std::optional<std::string> decode_path(std::string_view path);

// The reason phrase of a status code the page server sends.
std::string_view status_reason(int status);

}  // namespace kovra::shell
