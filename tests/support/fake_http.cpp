#include "support/fake_http.h"

#include <zlib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kovra::testing {

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<httplib::Server>()) {}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake service cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeHttpServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string FakeHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Deflates one more MiB of zeros and ends the block on a byte boundary, keeping the window.
std::string deflate_zeros_block(z_stream& stream) {
  static const std::vector<unsigned char> zeros(kMiB, 0);
  std::vector<unsigned char> out(64 * 1024);
  std::string block;
  stream.next_in = const_cast<unsigned char*>(zeros.data());
  stream.avail_in = static_cast<uInt>(zeros.size());
  do {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_SYNC_FLUSH) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
    block.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
  } while (stream.avail_out == 0 || stream.avail_in > 0);
  return block;
}

std::string make_gzip_of_zeros(std::uint64_t inflated) {
  const std::uint64_t mebibytes = inflated / kMiB;
  if (mebibytes < 2 || inflated % kMiB != 0) throw std::invalid_argument("gzip_of_zeros size");
  z_stream stream{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The first MiB starts the stream; every later one, with a window of zeros behind it, is the
  // same block of back-references, so it is made once and repeated.
  std::string stream_bytes = deflate_zeros_block(stream);
  const std::string block = deflate_zeros_block(stream);
  const bool repeats = deflate_zeros_block(stream) == block;
  deflateEnd(&stream);
  if (!repeats) throw std::runtime_error("deflate blocks of zeros differ");
  stream_bytes.reserve(stream_bytes.size() + block.size() * (mebibytes - 1) + 10);
  for (std::uint64_t i = 1; i < mebibytes; ++i) stream_bytes += block;
  // An empty final block with fixed codes (BFINAL 1, BTYPE 01, end-of-block), then the trailer:
  // CRC-32 and length modulo 2^32 of the inflated data, little-endian.
  stream_bytes += std::string("\x03\x00", 2);
  static const std::vector<unsigned char> zeros(kMiB, 0);
  const uLong mib_crc = crc32(0L, zeros.data(), static_cast<uInt>(zeros.size()));
  uLong crc = mib_crc;
  for (std::uint64_t i = 1; i < mebibytes; ++i) crc = crc32_combine(crc, mib_crc, kMiB);
  const std::uint32_t size = static_cast<std::uint32_t>(inflated & 0xFFFFFFFFu);
  for (std::uint32_t value : {static_cast<std::uint32_t>(crc), size}) {
    for (int shift = 0; shift < 32; shift += 8) {
      stream_bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  }
  return stream_bytes;
}

}  // namespace

const std::string& gzip_of_zeros(std::uint64_t inflated) {
  static std::mutex lock;
  static std::map<std::uint64_t, std::string> made;
  std::lock_guard guard(lock);
  auto it = made.find(inflated);
  if (it == made.end()) it = made.emplace(inflated, make_gzip_of_zeros(inflated)).first;
  return it->second;
}

void answer_gzip_bomb(httplib::Response& res, std::uint64_t inflated) {
  res.status = 200;
  res.set_header("Content-Encoding", "gzip");
  // A type the server would not compress again on its own.
  res.set_content(gzip_of_zeros(inflated), "application/octet-stream");
}

}  // namespace kovra::testing
