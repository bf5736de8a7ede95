// What the fuzz targets share: a check that stops the run (libFuzzer then keeps the input as a
// crash), and the few control bytes some targets read in front of the text they feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace kovra::fuzz {

// The first bytes of an input steer the target (which edit, which key, which value); the rest is
// the text under test. Seed files are the control bytes followed by a realistic file.
class Input {
 public:
  static constexpr std::size_t kControlBytes = 4;

  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool complete() const { return size_ >= kControlBytes; }
  // Control byte `i` (0 .. kControlBytes - 1).
  std::uint8_t control(std::size_t i) const { return data_[i]; }
  std::string_view text() const {
    return {reinterpret_cast<const char*>(data_ + kControlBytes), size_ - kControlBytes};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Whether a name read from a stored file, joined to a folder, names an item right inside it.
inline bool names_item_in_folder(std::string_view name) {
  const std::filesystem::path folder = "/folder";
  const std::filesystem::path joined = folder / name;
  return !name.empty() && joined.lexically_normal() == joined && joined.parent_path() == folder;
}

// Picks one of `items` by a control byte.
template <class T, std::size_t N>
const T& pick(const T (&items)[N], std::uint8_t selector) {
  return items[selector % N];
}

}  // namespace kovra::fuzz
