// The program's JSON value: objects keep the order of their keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_key_index.h"

namespace kovra {

// nlohmann's ordered_map keeps its entries in a vector and finds a key by reading them one by
// one, so that an object of n keys costs n² to build or to walk key by key. This map keeps the
// same vector (the order of the keys) and, once it is large, an index of the positions by key
// beside it. Every change goes through it, so the index always knows what the vector holds.
//
// ordered_map also grows its vector the standard way, and a vector element of type
// pair<const string, json> cannot be moved without the risk of a throw, so every growth would
// deep-copy every value of the object. This map makes room itself before each insert, moving
// the values (the keys are copied).
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct JsonObjectMap : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
  using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
  using typename Base::const_iterator;
  using typename Base::Container;
  using typename Base::iterator;
  using typename Base::key_compare;
  using typename Base::key_type;
  using typename Base::size_type;
  using typename Base::value_type;
  template <class KeyType>
  static constexpr bool kUsableKey =
      nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value;

  JsonObjectMap() = default;
  explicit JsonObjectMap(const Allocator& alloc) : Base(alloc) {}
  // Of a key given twice, the first entry is kept.
  template <class It>
  JsonObjectMap(It first, It last, const Allocator& alloc = Allocator()) : Base(alloc) {
    insert(first, last);
  }
  JsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : Base(alloc) {
    insert(init.begin(), init.end());
  }
  JsonObjectMap(const JsonObjectMap&) = default;
  JsonObjectMap(JsonObjectMap&&) noexcept = default;
  JsonObjectMap& operator=(const JsonObjectMap&) = default;
  JsonObjectMap& operator=(JsonObjectMap&&) noexcept = default;

  void swap(JsonObjectMap& other) noexcept {
    Container::swap(other);
    std::swap(index_, other.index_);
  }

  iterator find(const key_type& key) { return at_position(position_of(key)); }
  const_iterator find(const key_type& key) const { return at_position(position_of(key)); }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  iterator find(KeyType&& key) {
    return at_position(position_of(key));
  }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  const_iterator find(KeyType&& key) const {
    return at_position(position_of(key));
  }

  size_type count(const key_type& key) const { return has(key) ? 1 : 0; }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  size_type count(KeyType&& key) const {
    return has(key) ? 1 : 0;
  }

  T& at(const key_type& key) { return entry_at(position_of(key)); }
  const T& at(const key_type& key) const { return entry_at(position_of(key)); }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  T& at(KeyType&& key) {
    return entry_at(position_of(key));
  }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  const T& at(KeyType&& key) const {
    return entry_at(position_of(key));
  }

  // A key that is there already changes nothing (references into the object stay valid).
  std::pair<iterator, bool> emplace(const key_type& key, T&& value) {
    return emplace_new(key, std::move(value));
  }
  std::pair<iterator, bool> emplace(key_type&& key, T&& value) {
    return emplace_new(std::move(key), std::move(value));
  }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  std::pair<iterator, bool> emplace(KeyType&& key, T&& value) {
    return emplace_new(std::forward<KeyType>(key), std::move(value));
  }

  T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  T& operator[](KeyType&& key) {
    return emplace(std::forward<KeyType>(key), T{}).first->second;
  }
  const T& operator[](const key_type& key) const { return at(key); }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  const T& operator[](KeyType&& key) const {
    return at(std::forward<KeyType>(key));
  }

  std::pair<iterator, bool> insert(value_type&& entry) {
    return emplace(entry.first, std::move(entry.second));
  }
  std::pair<iterator, bool> insert(const value_type& entry) {
    if (auto found = find(entry.first); found != this->end()) return {found, false};
    return emplace(entry.first, T(entry.second));
  }
  template <class InputIt, class = typename Base::template require_input_iter<InputIt>>
  void insert(InputIt first, InputIt last) {
    for (auto it = first; it != last; ++it) insert(*it);
  }

  size_type erase(const key_type& key) { return erase_position(position_of(key)); }
  template <class KeyType, std::enable_if_t<kUsableKey<KeyType>, int> = 0>
  size_type erase(KeyType&& key) {
    return erase_position(position_of(key));
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto from = static_cast<std::size_t>(first - this->begin());
    const auto to = static_cast<std::size_t>(last - this->begin());
    if (index_.built()) index_.remove(entries(), from, to);
    const iterator next = Base::erase(first, last);
    if (!json_detail::KeyIndex::worth_it(this->size())) index_.drop();
    return next;
  }

  void clear() noexcept {
    Container::clear();
    index_.drop();
  }

 private:
  static constexpr std::size_t kAbsent = json_detail::KeyIndex::kAbsent;

  // The vector itself: this map's operator[] takes keys.
  const Container& entries() const { return *this; }
  Container& entries() { return *this; }

  std::size_t position_of(std::string_view key) const {
    if (index_.built()) return index_.find(entries(), key, json_detail::key_hash(key));
    std::uint64_t steps = 0;
    std::size_t found = kAbsent;
    for (std::size_t i = 0; i < this->size(); ++i) {
      ++steps;
      if (entries()[i].first == key) {
        found = i;
        break;
      }
    }
    json_detail::lookup_steps += steps;
    return found;
  }
  template <class KeyType>
  bool has(const KeyType& key) const {
    return position_of(key) != kAbsent;
  }
  iterator at_position(std::size_t position) {
    return position == kAbsent ? this->end() : this->begin() + position;
  }
  const_iterator at_position(std::size_t position) const {
    return position == kAbsent ? this->end() : this->begin() + position;
  }
  T& entry_at(std::size_t position) {
    if (position == kAbsent) throw std::out_of_range("key not found");
    return entries()[position].second;
  }
  const T& entry_at(std::size_t position) const {
    if (position == kAbsent) throw std::out_of_range("key not found");
    return entries()[position].second;
  }
  size_type erase_position(std::size_t position) {
    if (position == kAbsent) return 0;
    erase(this->begin() + position);
    return 1;
  }

  template <class KeyType>
  std::pair<iterator, bool> emplace_new(KeyType&& key, T&& value) {
    std::size_t slot = 0;
    std::uint32_t hash = 0;
    {
      // Only looked at before the key may be moved into the object.
      const std::string_view view(key);
      if (index_.built()) {
        index_.reserve(this->size() + 1);
        hash = json_detail::key_hash(view);
        if (auto found = index_.find(entries(), view, hash, &slot); found != kAbsent) {
          return {this->begin() + found, false};
        }
      } else if (auto found = position_of(view); found != kAbsent) {
        return {this->begin() + found, false};
      }
    }
    make_room();
    Container::emplace_back(std::forward<KeyType>(key), std::move(value));
    if (!json_detail::KeyIndex::worth_it(this->size())) {
      index_.drop();
    } else if (index_.built()) {
      index_.take(slot, this->size() - 1, hash);
    } else {
      index_.build(entries());
    }
    return {std::prev(this->end()), true};
  }

  // Leaves room for one more entry, so that the insert never reallocates. The positions stay.
  void make_room() {
    if (this->size() < this->capacity()) return;
    Container grown(this->get_allocator());
    grown.reserve(this->capacity() == 0 ? 4 : 2 * this->capacity());
    for (auto& entry : *this) grown.emplace_back(entry.first, std::move(entry.second));
    Container::swap(grown);
  }

  json_detail::KeyIndex index_;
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
// bits, -0, a fraction or exponent that would print differently, as 1.50 or 1e3) as its text:
// a binary value of this subtype, which the printers below write back unchanged. Such a number
// is no Json number to the program, which never needs one of that size or form.
inline constexpr std::uint8_t kJsonNumberText = 0x4E;

// The text of such a number, or null for any other value.
const Json::binary_t* number_text(const Json& value);

// Two spaces per level, ": " between key and value, UTF-8 unescaped, one final newline.
std::string json_pretty(const Json& value);

// One line, no spaces; invalid UTF-8 inside strings is replaced rather than thrown on (in both
// printers).
std::string json_compact(const Json& value);

struct JsonReadOptions {
  // Numbers that a Json number cannot hold as written are kept as their text (above). Off, they
  // are read as nlohmann reads them.
  bool keep_number_text = true;
  // Called for each object, once it is read, that named a member more than once: with the
  // object, the first name given again and the object's depth (0 for the outermost value).
  // The object may be replaced. Whether or not this is set, the value given last takes the
  // place of the name's first appearance.
  std::function<void(Json& object, const std::string& name, std::size_t depth)> on_repeated_name;
};

// Parses JSON text; none when it is not valid JSON (a NUL byte anywhere included) or nests
// deeper than kJsonMaxDepth. Linear in the size of the text.
std::optional<Json> parse_json(std::string_view text, const JsonReadOptions& options = {});

// The text member `key` of an object, or none.
std::optional<std::string> json_string_member(const Json& object, std::string_view key);

// Takes `key` out of an object the way the tools' own editors do: the object's last key moves
// into the removed key's place (unless the removed key was last). Answers the removed value.
std::optional<Json> take_moving_last(Json& object, std::string_view key);

}  // namespace kovra
