// A strict JSON syntax check (RFC 8259 grammar, UTF-8 not re-validated),
// for tests and the fuzz target: true when text is one complete value.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace batch_test {

// Checks JSON by recursive descent over one cursor, i_, which only moves forward. Valid() skips
// whitespace, has value() consume one value and accepts only if the cursor then stands at the end
// of the text. value() picks a rule by the first character and calls itself for members and
// elements; the other rules consume what they match and return false at the first mismatch. A
// failed rule does not restore the cursor, so a checker serves for one Valid() call. The view must
// outlive it.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : s_(text) {}
  bool Valid() {
    ws();
    if (!value(0)) return false;
    ws();
    return i_ == s_.size();
  }

 private:
  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  void ws() {
    while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_]) && s_[i_] != '\0') ++i_;
  }
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool number() {
    eat('-');
    // After a leading zero no digit is consumed: for 01 this returns true at the 1, and the caller
    // then fails on the leftover character.
    if (eat('0')) {
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    if (!eat('"')) return false;
    while (i_ < s_.size()) {
      // Unsigned, so that UTF-8 bytes from 0x80 up do not count as control characters below.
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i_ >= s_.size()) return false;
        const char e = s_[i_++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k, ++i_)
            if (i_ >= s_.size() || !std::strchr("0123456789abcdefABCDEF", s_[i_]) || s_[i_] == '\0')
              return false;
        } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
          return false;
        }
      }
    }
    return false;
  }
  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    // A word cut off by the end of the text gives a shorter substring, which compares unequal.
    if (s_.substr(i_, n) != word) return false;
    i_ += n;
    return true;
  }
  bool value(int depth) {
    // The outermost value has depth 0, so 65 nested arrays pass and a 66th fails; this bounds the
    // recursion.
    if (depth > 64 || i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      ws();
      if (eat(close)) return true;
      while (true) {
        ws();
        if (c == '{') {
          if (!string()) return false;
          ws();
          if (!eat(':')) return false;
          ws();
        }
        if (!value(depth + 1)) return false;
        ws();
        if (eat(close)) return true;
        // After a comma the loop demands another member, so [1,] fails: value() sees the bracket
        // and number() finds no digit.
        if (!eat(',')) return false;
      }
    }
    if (c == '"') return string();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return number();
  }
  std::string_view s_;
  std::size_t i_ = 0;
};

inline bool IsValidJson(std::string_view text) { return JsonChecker(text).Valid(); }

}  // namespace batch_test
