// Lines of a structure file's text, as every reader of the formats sees
// them. On the hot reading path: inline.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorel::pdbtext {

// Splits text at LF, CR or CR LF; a byte-order mark at the start is
// skipped.
class LineSplitter {
 public:
  // A byte-order mark is skipped at the start of a file (first).
  LineSplitter(std::string_view text, bool first) : text_(text) {
    if (first && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }
  bool next(std::string_view& line) {
    const std::size_t n = text_.size();
    if (pos_ >= n) return false;
    const char* data = text_.data();
    const std::size_t start = pos_;
    // Lines are mostly of one size: a line the size of the one before,
    // its end where that puts it and none inside, is taken without a
    // search (a library call per line, whose last branch, on where in its
    // block the line ends, the processor rarely guesses).
    const std::size_t guess = start + size_;
    std::size_t end;
    if (size_ >= 16 && guess < n && (data[guess] == '\n' || data[guess] == '\r') &&
        HoldsNoEnd(data + start, size_)) {
      end = guess;
    } else {
      // The next line feed and the next carriage return, each searched
      // for again only once passed: a file without CR is searched for one
      // once.
      if (!known_ || lf_at_ < start) lf_at_ = Find('\n', start);
      if (!known_ || cr_at_ < start) cr_at_ = Find('\r', start);
      known_ = true;
      end = lf_at_ < cr_at_ ? lf_at_ : cr_at_;
    }
    size_ = end - start;
    line = text_.substr(start, size_);
    pos_ = end + 1;
    if (end < n && data[end] == '\r' && pos_ < n && data[pos_] == '\n') ++pos_;
    ++number_;
    return true;
  }
  std::int64_t number() const { return number_; }

 private:
  std::size_t Find(char c, std::size_t from) const {
    const void* p = std::memchr(text_.data() + from, c, text_.size() - from);
    return p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - text_.data()) : text_.size();
  }
  // Whether the size bytes at p (16 or more) hold no LF and no CR: 16
  // bytes at a time, the last ones overlapping, and one branch.
  static bool HoldsNoEnd(const char* p, std::size_t size) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    const auto ends = [&](std::size_t at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr));
    };
    __m128i found = ends(size - 16);
    for (std::size_t k = 0; k + 16 < size; k += 16) found = _mm_or_si128(found, ends(k));
    return _mm_movemask_epi8(found) == 0;
#else
    return std::memchr(p, '\n', size) == nullptr && std::memchr(p, '\r', size) == nullptr;
#endif
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t size_ = 0;  // of the line before
  std::size_t lf_at_ = 0, cr_at_ = 0;
  bool known_ = false;
  std::int64_t number_ = 0;
};

}  // namespace quorel::pdbtext
