// The index that lets a large JSON object find a key without reading every entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace kovra {

namespace json_detail {

// Entries and index slots that this thread's object look-ups have examined, in all: their work,
// which tests and benchmarks compare between inputs of different sizes.
inline thread_local std::uint64_t lookup_steps = 0;

// The hash of a key in an object's index. It is keyed afresh in every process, so that no text,
// file or answer can be made whose keys all land on one place of the index.
std::uint32_t key_hash(std::string_view key);

// The positions of an object's entries by their keys: open addressing with linear probing, in a
// table never more than half full. Each slot keeps its key's hash, so that the table grows and
// loses entries without looking at a key again. The entries themselves stay where they are.
class KeyIndex {
 public:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

  KeyIndex() = default;
  KeyIndex(const KeyIndex& other) { *this = other; }
  KeyIndex(KeyIndex&& other) noexcept { *this = std::move(other); }
  KeyIndex& operator=(const KeyIndex& other);
  KeyIndex& operator=(KeyIndex&& other) noexcept;

  bool built() const { return slots_ != nullptr; }
  void drop();

  // Where `key` is among `entries`, else kAbsent and, in `free_slot`, the slot that it would take.
  template <class Entries>
  std::size_t find(const Entries& entries, std::string_view key, std::uint32_t hash,
                   std::size_t* free_slot = nullptr) const {
    std::uint64_t steps = 0;
    std::size_t at = hash & mask_;
    for (;; at = (at + 1) & mask_) {
      ++steps;
      const Slot& slot = slots_[at];
      if (slot.position == kEmpty) break;
      if (slot.hash == hash && entries[slot.position].first == key) {
        lookup_steps += steps;
        return slot.position;
      }
    }
    lookup_steps += steps;
    if (free_slot != nullptr) *free_slot = at;
    return kAbsent;
  }

  // Indexes every entry; of a key given twice, the first.
  template <class Entries>
  void build(const Entries& entries) {
    drop();
    make_table(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
      const std::string_view key = entries[position].first;
      const std::uint32_t hash = key_hash(key);
      std::size_t slot = 0;
      if (find(entries, key, hash, &slot) == kAbsent) take(slot, position, hash);
    }
  }

  // Makes room for the entry that makes `count` entries; the free slot that `find` gave for it
  // may change.
  void reserve(std::size_t count) {
    if (count * 2 > mask_ + 1) make_table(count);
  }

  // Records the entry at `position` in the free slot that `find` gave for its key.
  void take(std::size_t slot, std::size_t position, std::uint32_t hash) {
    slots_[slot] = Slot{static_cast<std::uint32_t>(position), hash};
  }

  // Forgets the entries at positions [from, to), before the entries after them move up.
  template <class Entries>
  void remove(const Entries& entries, std::size_t from, std::size_t to) {
    for (std::size_t position = from; position < to; ++position) {
      const std::string_view key = entries[position].first;
      for (std::size_t at = key_hash(key) & mask_; slots_[at].position != kEmpty;
           at = (at + 1) & mask_) {
        if (slots_[at].position == position) {
          vacate(at);
          break;
        }
      }
    }
    renumber(to, to - from);
  }

  // Whether an object of this many entries is worth an index: below it, a look-up reads the
  // entries one by one, and the object carries no table.
  static bool worth_it(std::size_t count) { return count >= kIndexFrom && count < kEmpty; }

 private:
  struct Slot {
    std::uint32_t position;
    std::uint32_t hash;
  };
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static constexpr std::size_t kIndexFrom = 32;

  // A table of at least twice `count` slots, holding what this one holds.
  void make_table(std::size_t count);
  // Empties a slot, moving the later slots of its run back where their probes find them.
  void vacate(std::size_t at);
  // Positions from `first` on, less `by`.
  void renumber(std::size_t first, std::size_t by);

  std::unique_ptr<Slot[]> slots_;
  std::size_t mask_ = 0;
};

}  // namespace json_detail

}  // namespace kovra
