/*
 * Hashes keys for an object's index with a SipHash key drawn once per process, and carries out the
 * index's copying, moving, growth and removal. Each slot stores its key's 32-bit hash, so growing
 * the table and emptying slots never read a key again. Removing entries runs `vacate` for each
 * slot and then `renumber`, which shifts down the positions after the removed range.
 */
#include "base/json_key_index.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>

#include "base/siphash.h"

namespace kovra {

namespace json_detail {

namespace {

// Drawn once per process. Where the system offers no source of randomness, the clock and where
// the program was loaded still differ from one start to the next.
const SipKey& index_hash_key() {
  static const SipKey key = [] {
    SipKey drawn;
    // std::random_device may throw where the system has no source; the clock and the address below
    // are then the only mix.
    try {
      std::random_device device;
      drawn.k0 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
      drawn.k1 = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (const std::exception&) {
    }
    drawn.k0 ^=
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    drawn.k1 ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&drawn));
    return drawn;
  }();
  return key;
}

}  // namespace

std::uint32_t key_hash(std::string_view key) {
  // Only the low 32 bits are kept, matching the hash each slot stores.
  return static_cast<std::uint32_t>(siphash13(index_hash_key(), key));
}

KeyIndex& KeyIndex::operator=(const KeyIndex& other) {
  if (this == &other) return *this;
  if (!other.built()) {
    drop();
    return *this;
  }
  // The copy has the same size and mask, so every slot lands where the other table had it.
  auto slots = std::unique_ptr<Slot[]>(new Slot[other.mask_ + 1]);
  std::copy_n(other.slots_.get(), other.mask_ + 1, slots.get());
  slots_ = std::move(slots);
  mask_ = other.mask_;
  return *this;
}

KeyIndex& KeyIndex::operator=(KeyIndex&& other) noexcept {
  if (this == &other) return *this;
  slots_ = std::move(other.slots_);
  mask_ = other.mask_;
  // The moved-from index ends up unbuilt: no slots and a mask of 0.
  other.mask_ = 0;
  return *this;
}

void KeyIndex::drop() {
  slots_.reset();
  mask_ = 0;
}

void KeyIndex::make_table(std::size_t count) {
  // Starts at 64 slots and doubles until there are at least twice `count`, so the table stays at
  // most half full: 40 entries give 128 slots.
  std::size_t size = 2 * kIndexFrom;
  while (size < 2 * count) size *= 2;
  auto slots = std::unique_ptr<Slot[]>(new Slot[size]);
  std::fill_n(slots.get(), size, Slot{kEmpty, 0});
  const std::size_t mask = size - 1;
  std::uint64_t steps = 0;
  if (built()) {
    for (std::size_t i = 0; i <= mask_; ++i) {
      const Slot& slot = slots_[i];
      if (slot.position == kEmpty) continue;
      std::size_t at = slot.hash & mask;
      for (++steps; slots[at].position != kEmpty; ++steps) at = (at + 1) & mask;
      slots[at] = slot;
    }
  }
  lookup_steps += steps;
  slots_ = std::move(slots);
  mask_ = mask;
}

void KeyIndex::vacate(std::size_t hole) {
  for (std::size_t next = (hole + 1) & mask_; slots_[next].position != kEmpty;
       next = (next + 1) & mask_) {
    // A later slot of the run moves into the hole unless its probe starts after the hole.
    const std::size_t home = slots_[next].hash & mask_;
    // This is a circular test for whether `home` lies in (hole, next]. With mask 7, hole 6 and
    // next 1, a home of 0 stays, while a home of 5 moves into the hole.
    const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (!stays) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole].position = kEmpty;
}

void KeyIndex::renumber(std::size_t first, std::size_t by) {
  for (std::size_t i = 0; i <= mask_; ++i) {
    Slot& slot = slots_[i];
    // Removed positions were already vacated, so only the positions at or after `first` remain to
    // shift.
    if (slot.position != kEmpty && slot.position >= first) {
      slot.position -= static_cast<std::uint32_t>(by);
    }
  }
}

}  // namespace json_detail

}  // namespace kovra
