// Lines of a structure file's text, as every reader of the formats sees
// them. On the hot reading path: inline.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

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
    // The next line feed and the next carriage return, each searched for
    // again only once passed: a file without CR is searched for one once.
    if (!known_ || lf_at_ < start) lf_at_ = Find('\n', start);
    if (!known_ || cr_at_ < start) cr_at_ = Find('\r', start);
    known_ = true;
    if (lf_at_ < cr_at_) {
      line = text_.substr(start, lf_at_ - start);
      pos_ = lf_at_ + 1;
    } else {
      line = text_.substr(start, cr_at_ - start);
      pos_ = cr_at_ + 1;
      if (pos_ < n && data[pos_] == '\n') ++pos_;
    }
    ++number_;
    return true;
  }
  std::int64_t number() const { return number_; }

 private:
  std::size_t Find(char c, std::size_t from) const {
    const void* p = std::memchr(text_.data() + from, c, text_.size() - from);
    return p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - text_.data()) : text_.size();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t lf_at_ = 0, cr_at_ = 0;
  bool known_ = false;
  std::int64_t number_ = 0;
};

}  // namespace quorel::pdbtext
