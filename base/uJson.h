// The system's JSON value (qv::Json) and the one reader of JSON that comes
// from outside. Objects keep their members in insertion order, as the wire
// shows them, and find a member by name in constant time once they are large:
// nlohmann's insertion-ordered map searches every member, which makes reading
// an object quadratic in its size. The text form is nlohmann's own, so
// answers are byte for byte what they were. A value is safe to read from
// several threads only while nobody changes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/uJsonFwd.h"

namespace qv {

// The object type of qv::Json: nlohmann's ordered map with a hashed index of
// first positions, built once an object has kIndexFrom members (small
// objects, most of an answer, are searched as before and cost nothing more).
// Members appended through the vector itself (repeated names, as the report
// engine writes them) are indexed on the next change or searched linearly.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonObjectMap : public nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
  using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;

 public:
  using typename Base::Container;
  using typename Base::const_iterator;
  using typename Base::iterator;
  using typename Base::key_compare;
  using typename Base::key_type;
  using typename Base::mapped_type;
  using typename Base::size_type;
  using typename Base::value_type;

  static constexpr size_type kIndexFrom = 32;

  JsonObjectMap() noexcept(noexcept(Container())) = default;
  explicit JsonObjectMap(const Allocator& alloc) : Base(alloc) {}
  template <class It>
  JsonObjectMap(It first, It last, const Allocator& alloc = Allocator()) : Base(first, last, alloc) {
    Reindex();
  }
  JsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : Base(init, alloc) {
    Reindex();
  }
  JsonObjectMap(const JsonObjectMap& other) : Base(other) { Reindex(); }
  // The elements keep their places, so the index stays true.
  JsonObjectMap(JsonObjectMap&& other) noexcept
      : Base(std::move(other)), index_(std::move(other.index_)), indexed_(other.indexed_) {
    other.indexed_ = 0;
  }
  JsonObjectMap& operator=(const JsonObjectMap&) = delete;
  JsonObjectMap& operator=(JsonObjectMap&& other) noexcept {
    Container::operator=(std::move(other));
    index_ = std::move(other.index_);
    indexed_ = other.indexed_;
    other.indexed_ = 0;
    return *this;
  }

  std::pair<iterator, bool> emplace(const key_type& key, T&& t) { return Emplace(key, std::move(t)); }
  template <class KeyType, nlohmann::detail::enable_if_t<
                               nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value,
                               int> = 0>
  std::pair<iterator, bool> emplace(KeyType&& key, T&& t) {
    return Emplace(std::forward<KeyType>(key), std::move(t));
  }

  T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
  template <class KeyType, nlohmann::detail::enable_if_t<
                               nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value,
                               int> = 0>
  T& operator[](KeyType&& key) {
    return emplace(std::forward<KeyType>(key), T{}).first->second;
  }
  const T& operator[](const key_type& key) const { return at(key); }
  template <class KeyType, nlohmann::detail::enable_if_t<
                               nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value,
                               int> = 0>
  const T& operator[](KeyType&& key) const {
    return at(std::forward<KeyType>(key));
  }

  T& at(const key_type& key) { return At(key); }
  template <class KeyType, nlohmann::detail::enable_if_t<
                               nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value,
                               int> = 0>
  T& at(KeyType&& key) {
    return At(key);
  }
  const T& at(const key_type& key) const { return At(key); }
  template <class KeyType, nlohmann::detail::enable_if_t<
                               nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value,
                               int> = 0>
  const T& at(KeyType&& key) const {
    return At(key);
  }

  size_type erase(const key_type& key) { return EraseKey(key); }
  template <class KeyType, nlohmann::detail::enable_if_t<
                               nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value,
                               int> = 0>
  size_type erase(KeyType&& key) {
    return EraseKey(key);
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    ClearIndex();  // positions after `first` move; rebuilt on the next change
    return Base::erase(first, last);
  }
  void clear() noexcept {
    Container::clear();
    ClearIndex();
  }

  size_type count(const key_type& key) const { return Position(key) < this->size() ? 1 : 0; }
  template <class KeyType, nlohmann::detail::enable_if_t<
                               nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value,
                               int> = 0>
  size_type count(KeyType&& key) const {
    return Position(key) < this->size() ? 1 : 0;
  }

  iterator find(const key_type& key) { return Find(key); }
  template <class KeyType, nlohmann::detail::enable_if_t<
                               nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value,
                               int> = 0>
  iterator find(KeyType&& key) {
    return Find(key);
  }
  const_iterator find(const key_type& key) const { return this->begin() + Position(key); }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type& value) {
    Sync();
    if (size_type at = Position(value.first); at < this->size()) return {this->begin() + at, false};
    emplace_back(value);
    NoteAppended();
    return {std::prev(this->end()), true};
  }
  template <typename InputIt, typename = typename Base::template require_input_iter<InputIt>>
  void insert(InputIt first, InputIt last) {
    for (auto it = first; it != last; ++it) insert(*it);
  }

  // Appends without a look-up (repeated names, as the report engine writes
  // them); indexed on the next change.
  template <class... Args>
  value_type& emplace_back(Args&&... args) {
    MakeRoomForOne();
    return Container::emplace_back(std::forward<Args>(args)...);
  }
  void push_back(const value_type& value) { emplace_back(value); }
  void push_back(value_type&& value) { emplace_back(value.first, std::move(value.second)); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
  };
  using Index = std::unordered_map<std::string, size_type, Hash, std::equal_to<>>;

  // The member at `position` (the map's own operator[] takes names).
  value_type& Element(size_type position) { return Container::operator[](position); }
  const value_type& Element(size_type position) const { return Container::operator[](position); }

  template <class KeyType>
  static std::string_view View(const KeyType& key) {
    return std::string_view(key);
  }

  // The position of the first member named `key`, or size() for none.
  template <class KeyType>
  size_type Position(const KeyType& key) const {
    const std::string_view name = View(key);
    const size_type n = this->size();
    size_type from = 0;
    if (index_) {
      if (auto hit = index_->find(name); hit != index_->end() && hit->second < n &&
                                         Element(hit->second).first == name)
        return hit->second;
      from = indexed_;
    }
    for (size_type i = from; i < n; ++i)
      if (Element(i).first == name) return i;
    return n;
  }

  // Indexes what was appended behind the index's back, or builds it once large.
  void Sync() {
    if (index_) {
      for (; indexed_ < this->size(); ++indexed_) index_->emplace(Element(indexed_).first, indexed_);
    } else if (this->size() >= kIndexFrom) {
      Reindex();
    }
  }

  // The vector would copy every member's value when it grows, since a
  // member's name is const: the values are moved to the new storage here,
  // only the names copied. The names go first, so that a failure to copy
  // one leaves the object as it was.
  void MakeRoomForOne() {
    if (this->size() < this->capacity()) return;
    Container grown;
    grown.reserve(this->size() + std::max<size_type>(this->size(), 1));
    for (const value_type& member : static_cast<Container&>(*this)) grown.emplace_back(member.first, T());
    for (size_type i = 0; i < grown.size(); ++i) grown[i].second = std::move(Element(i).second);
    Container::swap(grown);
  }

  void NoteAppended() {
    if (index_ && indexed_ + 1 == this->size()) {
      index_->emplace(this->back().first, indexed_++);
    } else {
      Sync();
    }
  }

  void Reindex() {
    ClearIndex();
    if (this->size() < kIndexFrom) return;
    index_ = std::make_unique<Index>();
    index_->reserve(this->size());
    Sync();
  }

  void ClearIndex() noexcept {
    index_.reset();
    indexed_ = 0;
  }

  template <class KeyType>
  std::pair<iterator, bool> Emplace(KeyType&& key, T&& t) {
    Sync();
    if (size_type at = Position(key); at < this->size()) return {this->begin() + at, false};
    emplace_back(std::forward<KeyType>(key), std::forward<T>(t));
    NoteAppended();
    return {std::prev(this->end()), true};
  }

  template <class KeyType>
  iterator Find(const KeyType& key) {
    Sync();
    return this->begin() + Position(key);
  }

  template <class KeyType>
  T& At(const KeyType& key) {
    const size_type at = Position(key);
    if (at == this->size()) throw std::out_of_range("key not found");
    return Element(at).second;
  }
  template <class KeyType>
  const T& At(const KeyType& key) const {
    const size_type at = Position(key);
    if (at == this->size()) throw std::out_of_range("key not found");
    return Element(at).second;
  }

  template <class KeyType>
  size_type EraseKey(const KeyType& key) {
    const size_type at = Position(key);
    if (at == this->size()) return 0;
    erase(this->begin() + at);
    return 1;
  }

  std::unique_ptr<Index> index_;
  size_type indexed_ = 0;  // members [0, indexed_) are in index_
};

// The limits under which JSON from outside is read; reading stops at the
// first one passed, so a text over a limit costs no more than reading it.
struct JsonLimits {
  size_t maxBytes = 8u << 20;  // the whole text
  int maxDepth = 64;           // objects and arrays inside each other
  size_t maxMembers = 1000;    // members of one object
};

enum class JsonRead { kRead, kNotJson, kOverLimit };

// Frees what `value` holds, leaving it null: the members of its containers
// from the innermost out, so that each container is freed empty. A freed
// container that still holds members (as the value's own teardown frees
// them) first moves every one of them, and theirs, through a stack it makes.
// Containers nested deeper than a request may be are left to that teardown.
void ReleaseJson(Json& value) noexcept;

// Parses `text` into `value` within `limits`. Otherwise `error` says which
// limit was passed, or why the text is no JSON, and `value` is unspecified.
JsonRead ParseJsonWithin(std::string_view text, const JsonLimits& limits, Json& value, std::string& error);

}  // namespace qv
