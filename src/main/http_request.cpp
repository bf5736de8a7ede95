/*
 * Parses a request head incrementally: feed cuts arriving bytes into lines and checks the size
 * limits before buffering them, line parses the request line and then each header line, and header
 * keeps only the few headers the server uses. All progress lives in the reader's fields, so the
 * bytes may arrive split anywhere. Once a refusal or the blank line moves status_ away from more,
 * feed takes nothing further.
 */
#include "main/http_request.h"

#include <algorithm>

namespace kovra::shell {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  // Only a is lowered, so b must be given in lower case; every caller passes a lower-case literal.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == y; });
}

// The characters of a header name (RFC 9110 token).
bool token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), token_char);
}

// A header value: visible characters, blanks and bytes beyond ASCII; no control character.
bool clean_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks a comma-separated list and trims each element: for "keep-alive, Close" the second element
// matches "close"; when no comma remains, the last element is the rest of the list.
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (same_name(trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<std::string> decode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      // An escape needs two characters after the '%': "/a%4" is refused, and "%7e" becomes 7*16+14
      // = 126, a tilde.
      if (i + 2 >= path.size()) return std::nullopt;
      const int high = hex_digit(path[i + 1]);
      const int low = hex_digit(path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    const auto byte = static_cast<unsigned char>(c);
    // The control check runs on literal and decoded bytes alike, so "%00" and "%0a" are both
    // refused.
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    out += c;
  }
  return out;
}

std::string_view status_reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

RequestHeadReader::Status RequestHeadReader::feed(std::string_view bytes, std::size_t& taken) {
  taken = 0;
  while (status_ == Status::more && taken < bytes.size()) {
    started_ = true;
    const std::string_view rest = bytes.substr(taken);
    const std::size_t end = rest.find('\n');
    const std::size_t piece = end == std::string_view::npos ? rest.size() : end + 1;
    // The limits count the line without its CR LF.
    const std::size_t limit = request_line_done_ ? limits_.header_line : limits_.request_line;
    // The +2 leaves room for CR LF: with request_line 4096, a 4096-character line plus CR LF fits
    // and one more character gives 414. A partial line is checked too, so an overlong line is
    // refused before its newline arrives.
    if (line_.size() + piece > limit + 2) return refuse(request_line_done_ ? 431 : 414);
    // head_size_ counts every byte of the head, including line ends and skipped blank lines.
    if (head_size_ + piece > limits_.head) return refuse(request_line_done_ ? 431 : 414);
    line_.append(rest.substr(0, piece));
    head_size_ += piece;
    taken += piece;
    // A line without its newline stays in line_ until the next feed.
    if (end == std::string_view::npos) break;
    std::string text = std::move(line_);
    line_.clear();
    text.pop_back();
    // A bare LF also ends a line; only one CR before it is removed.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // The returned status is not needed, because refuse and the blank line set status_, which ends
    // the loop and leaves the bytes after the head untaken.
    line(text);
  }
  return status_;
}

RequestHeadReader::Status RequestHeadReader::line(std::string_view text) {
  if (text.find('\r') != std::string_view::npos) return refuse(400);
  if (!request_line_done_) {
    // Blank lines before a request (a client's stray CR LF after a body) are skipped.
    if (text.empty()) return status_;
    const std::size_t first = text.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos) return refuse(400);
    const std::string_view method = text.substr(0, first);
    const std::string_view target = text.substr(first + 1, second - first - 1);
    // The version is everything after the second space, so "GET / HTTP/1.1 x" gets 505.
    const std::string_view version = text.substr(second + 1);
    // The method must be 1 to 16 upper-case letters, and the target must start with '/' and hold
    // only printable ASCII without spaces.
    if (method.empty() || method.size() > 16 ||
        !std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      return refuse(400);
    }
    if (target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
      return refuse(400);
    }
    if (version == "HTTP/1.0") {
      head_.http10 = true;
      head_.close = true;
    } else if (version != "HTTP/1.1") {
      return refuse(version.starts_with("HTTP/") ? 505 : 400);
    }
    auto path = decode_path(target.substr(0, target.find('?')));
    if (!path) return refuse(400);
    head_.method = method;
    head_.target = target;
    head_.path = std::move(*path);
    request_line_done_ = true;
    return status_;
  }
  if (text.empty()) {
    // The body limit is checked only at the blank line, after all headers and any repeated
    // Content-Length have been seen.
    if (head_.content_length > limits_.body) return refuse(413);
    status_ = Status::done;
    return status_;
  }
  // A folded line continues the header before it: long obsolete, and a way to smuggle.
  if (text.front() == ' ' || text.front() == '\t') return refuse(400);
  // Counted before parsing, so a malformed line counts too; with header_count 64, the 65th header
  // gives 431.
  if (++headers_ > limits_.header_count) return refuse(431);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return refuse(400);
  const std::string_view name = text.substr(0, colon);
  // The name is not trimmed: "Host : x" yields the name "Host " and a 400.
  const std::string_view value = trim(text.substr(colon + 1));
  if (!is_token(name) || !clean_value(value)) return refuse(400);
  return header(name, value);
}

RequestHeadReader::Status RequestHeadReader::header(std::string_view name, std::string_view value) {
  // Host, Origin and the key may each appear once; a second copy is refused rather than letting
  // two values disagree.
  const auto once = [&](std::optional<std::string>& slot) {
    if (slot) return refuse(400);
    slot = std::string(value);
    return status_;
  };
  if (same_name(name, "host")) return once(head_.host);
  if (same_name(name, "origin")) return once(head_.origin);
  if (same_name(name, "x-kovra-key")) return once(head_.key);
  // Any transfer coding gives 501, so a body's length can only come from Content-Length.
  if (same_name(name, "transfer-encoding")) return refuse(501);
  if (same_name(name, "connection")) {
    if (has_token(value, "close")) head_.close = true;
    return status_;
  }
  if (same_name(name, "content-length")) {
    // At most 18 digits keep the value below 10^18, well within uint64, so the loop below cannot
    // overflow.
    if (value.empty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse(400);
    }
    std::uint64_t length = 0;
    for (const char c : value) length = length * 10 + static_cast<std::uint64_t>(c - '0');
    // A repeated Content-Length passes only with the same value: "5" then "05" is accepted, while
    // "5" then "6" is refused.
    if (has_length_ && length != head_.content_length) return refuse(400);
    has_length_ = true;
    head_.content_length = length;
  }
  return status_;
}

}  // namespace kovra::shell
