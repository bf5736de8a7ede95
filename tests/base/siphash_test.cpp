/*
 * Checks siphash, given its compression and finalization round counts, a two-word key and a byte
 * string, against fixed 64-bit results for SipHash-2-4 and SipHash-1-3. It also checks that
 * siphash13 gives the same result as siphash(1, 3, ...) on one input.
 */
#include "base/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace kovra {
namespace {

// The bytes 00 01 02 ... of the given length, the reference implementation's test input.
std::string counting_bytes(std::size_t length) {
  std::string bytes;
  // Each byte is its own index, so every input here, at most 63 bytes, is a prefix of the same
  // sequence.
  for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(SipHashTest, MatchesTheReferenceVectors) {
  struct Case {
    int c, d;
    SipKey key;
    std::size_t length;
    std::uint64_t expected;
  };
  // Key 00 01 .. 0f for SipHash-2-4 (the authors' table); the all-zero key for SipHash-1-3.
  const SipKey counting{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  // Lengths 0, 7, 8, 15, 16 and 63 fall on both sides of the 8-byte word boundary: an empty input,
  // a partial last word, and whole words only.
  const Case cases[] = {
      {2, 4, counting, 0, 0x726fdb47dd0e0e31ULL},  {2, 4, counting, 7, 0xab0200f58b01d137ULL},
      {2, 4, counting, 8, 0x93f5f5799a932462ULL},  {2, 4, counting, 15, 0xa129ca6149be45e5ULL},
      {2, 4, counting, 63, 0x958a324ceb064572ULL}, {1, 3, {}, 0, 0xd1fba762150c532cULL},
      {1, 3, {}, 1, 0x68a914128e01e473ULL},        {1, 3, {}, 7, 0x2f098ab0c751325aULL},
      {1, 3, {}, 8, 0xead411e67ebe2eeaULL},        {1, 3, {}, 15, 0xf30eb725bb91c9eaULL},
      {1, 3, {}, 16, 0x8972188433a5c5b7ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(siphash(c.c, c.d, c.key, counting_bytes(c.length)), c.expected)
        << "SipHash-" << c.c << "-" << c.d << " of " << c.length << " bytes";
  }
  // Same all-zero key and 16-byte input as the last case, through the fixed-round entry point.
  EXPECT_EQ(siphash13({}, counting_bytes(16)), 0x8972188433a5c5b7ULL);
}

}  // namespace
}  // namespace kovra
