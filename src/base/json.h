// The program's JSON value: objects keep the order of their keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kovra {

// nlohmann's ordered_map grows its vector the standard way, and a vector element of type
// pair<const string, json> cannot be moved without the risk of a throw, so every growth
// deep-copies every value of the object. This map makes room itself before each insert,
// moving the values (the keys are copied), and leaves the rest to ordered_map.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct JsonObjectMap : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
  using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
  using typename Base::Container;
  using typename Base::iterator;
  using typename Base::key_compare;
  using typename Base::key_type;
  using typename Base::value_type;
  template <class KeyType>
  static constexpr bool kUsableKey =
      nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value;

  using Base::Base;

  // A key that is there already changes nothing (references into the object stay valid).
  std::pair<iterator, bool> emplace(const key_type& key, T&& value) {
    if (auto found = this->find(key); found != this->end()) return {found, false};
    make_room();
    return Base::emplace(key, std::move(value));
  }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  std::pair<iterator, bool> emplace(KeyType&& key, T&& value) {
    if (auto found = this->find(key); found != this->end()) return {found, false};
    make_room();
    return Base::emplace(std::forward<KeyType>(key), std::move(value));
  }

  T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  T& operator[](KeyType&& key) {
    return emplace(std::forward<KeyType>(key), T{}).first->second;
  }
  const T& operator[](const key_type& key) const { return this->at(key); }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  const T& operator[](KeyType&& key) const {
    return this->at(std::forward<KeyType>(key));
  }

  std::pair<iterator, bool> insert(value_type&& entry) {
    return emplace(entry.first, std::move(entry.second));
  }
  std::pair<iterator, bool> insert(const value_type& entry) {
    if (auto found = this->find(entry.first); found != this->end()) return {found, false};
    make_room();
    return Base::insert(entry);
  }
  template <class InputIt, class = typename Base::template require_input_iter<InputIt>>
  void insert(InputIt first, InputIt last) {
    for (auto it = first; it != last; ++it) insert(*it);
  }

 private:
  // Leaves room for one more entry, so that ordered_map's own insert never reallocates.
  void make_room() {
    if (this->size() < this->capacity()) return;
    Container grown(this->get_allocator());
    grown.reserve(this->capacity() == 0 ? 4 : 2 * this->capacity());
    for (auto& entry : *this) grown.emplace_back(entry.first, std::move(entry.second));
    Container::swap(grown);
  }
};

using Json = nlohmann::basic_json<JsonObjectMap>;

// Deepest nesting of arrays and objects that the reader accepts: far beyond any real file, and
// shallow enough that copying, comparing and printing a value (all recursive) stay well within
// a thread's stack and the printed text stays small.
inline constexpr std::size_t kJsonMaxDepth = 512;

// Whether no array or object in the text lies deeper than `limit` (strings are skipped; the
// text need not be valid JSON). Linear, no recursion.
bool json_nesting_within(std::string_view text, std::size_t limit = kJsonMaxDepth);

// The reader keeps a number that a Json number cannot hold as written (an integer past 64
// bits, a fraction or exponent that would print differently, as 1.50 or 1e3) as its text: a
// binary value of this subtype, which the printers below write back unchanged. Such a number
// is no Json number to the program, which never needs one of that size or form.
inline constexpr std::uint8_t kJsonNumberText = 0x4E;

// The text of such a number, or null for any other value.
const Json::binary_t* number_text(const Json& value);

// Two spaces per level, ": " between key and value, UTF-8 unescaped, one final newline.
std::string json_pretty(const Json& value);

// One line, no spaces; invalid UTF-8 inside strings is replaced rather than thrown on (in both
// printers).
std::string json_compact(const Json& value);

// Parses JSON text; none when it is not valid JSON (a NUL byte anywhere included) or nests
// deeper than kJsonMaxDepth.
std::optional<Json> parse_json(std::string_view text);

// The text member `key` of an object, or none.
std::optional<std::string> json_string_member(const Json& object, std::string_view key);

// Takes `key` out of an object the way the tools' own editors do: the object's last key moves
// into the removed key's place (unless the removed key was last). Answers the removed value.
std::optional<Json> take_moving_last(Json& object, std::string_view key);

}  // namespace kovra
