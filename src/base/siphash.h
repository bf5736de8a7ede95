// SipHash, the keyed 64-bit hash of Aumasson and Bernstein, with a choice of rounds.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovra {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash-c-d of `bytes`: `c` compression rounds per 8-byte word, `d` finalization rounds.
std::uint64_t siphash(int c, int d, const SipKey& key, std::string_view bytes);

inline std::uint64_t siphash13(const SipKey& key, std::string_view bytes) {
  return siphash(1, 3, key, bytes);
}

}  // namespace kovra
