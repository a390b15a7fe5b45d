// A short name held inline (atom, residue and element names): no heap
// allocation per atom.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorel {

// Up to 7 bytes; longer text is cut (no name of a file format is that long
// where the engine compares names).
class Name {
 public:
  static constexpr std::size_t kCapacity = 7;

  constexpr Name() = default;
  constexpr Name(std::string_view text) { assign(text); }             // NOLINT: implicit by design
  constexpr Name(const char* text) : Name(std::string_view(text)) {}  // NOLINT

  constexpr void assign(std::string_view text) {
    // A byte loop of at most 7: cheaper than the library calls for names
    // made once per atom.
    size_ = static_cast<unsigned char>(text.size() < kCapacity ? text.size() : kCapacity);
    for (std::size_t i = 0; i < kCapacity; ++i) text_[i] = i < size_ ? text[i] : '\0';
  }
  // The name held as n bytes of text (n < kCapacity) followed by zeros up
  // to kCapacity bytes: taken whole, without a byte loop.
  static Name Padded(const char* text, std::size_t n) {
    Name name;
    std::memcpy(name.text_, text, kCapacity);
    name.size_ = static_cast<unsigned char>(n);
    return name;
  }
  // One more byte at the end; a full name stays as it is.
  void push_back(char c) {
    if (size_ < kCapacity) text_[size_++] = c;
  }
  constexpr std::string_view view() const { return {text_, size_}; }
  std::string str() const { return std::string(view()); }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr char operator[](std::size_t i) const { return text_[i]; }

  // The unused bytes are always zero, so the eight bytes of text and size
  // compare as one word.
  friend bool operator==(const Name& a, const Name& b) { return std::memcmp(&a, &b, sizeof(Name)) == 0; }
  friend bool operator!=(const Name& a, const Name& b) { return !(a == b); }

 private:
  char text_[kCapacity] = {};
  unsigned char size_ = 0;
};

static_assert(sizeof(Name) == Name::kCapacity + 1, "a name is one word of text and size");

// What a function gives for the few names a structure holds, many times
// over (residue names): kept for up to 64 names, the last one tried first.
template <typename Value>
class NameCache {
 public:
  template <typename Compute>
  Value get(const Name& name, Compute compute) {
    if (!seen_.empty() && seen_[last_].first == name) return seen_[last_].second;
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      if (seen_[i].first == name) {
        last_ = i;
        return seen_[i].second;
      }
    }
    const Value value = compute(name);
    if (seen_.size() < 64) {
      seen_.emplace_back(name, value);
      last_ = seen_.size() - 1;
    }
    return value;
  }

 private:
  std::vector<std::pair<Name, Value>> seen_;
  std::size_t last_ = 0;
};

}  // namespace quorel
