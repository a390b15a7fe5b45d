#include "pdb/linereader.h"

#include <cstring>

namespace {
// Small enough to come from the heap and be recycled between files (a
// small file costs no fresh pages), large enough that the reads of a
// large file cost little beside the copying.
constexpr std::size_t kBlock = 64 << 10;
}

LineReader::LineReader(std::istream& in) : in_(in), buf_(kBlock, '\0') {}

bool LineReader::Refill() {
  if (eof_) return false;
  // Keep the unfinished line, then read a block behind it; grow the buffer
  // when one line fills it.
  const std::size_t pending = end_ - begin_;
  if (begin_ > 0) std::memmove(&buf_[0], &buf_[begin_], pending);
  begin_ = 0;
  end_ = pending;
  if (buf_.size() - end_ < kBlock / 2) buf_.resize(buf_.size() * 2);
  in_.read(&buf_[end_], static_cast<std::streamsize>(buf_.size() - end_));
  const std::size_t got = static_cast<std::size_t>(in_.gcount());
  end_ += got;
  if (!in_) eof_ = true;
  return got > 0;
}

bool LineReader::Next(std::string_view& line) {
  if (first_) {
    first_ = false;
    // A byte-order mark before the first record is no part of it.
    while (end_ - begin_ < 3 && Refill()) {
    }
    if (end_ - begin_ >= 3 && std::memcmp(buf_.data() + begin_, "\xEF\xBB\xBF", 3) == 0) begin_ += 3;
  }
  if (skipLf_) {
    // The CR that ended the last line may be the first half of a CR LF.
    if (begin_ == end_) Refill();
    if (begin_ < end_ && buf_[begin_] == '\n') ++begin_;
    skipLf_ = false;
  }
  std::size_t scanned = begin_;
  for (;;) {
    const char* data = buf_.data();
    std::size_t pos = scanned;
    while (pos < end_ && data[pos] != '\n' && data[pos] != '\r') ++pos;
    if (pos < end_) {
      line = std::string_view(buf_.data() + begin_, pos - begin_);
      begin_ = pos + 1;
      if (data[pos] == '\r') {
        if (begin_ < end_) {
          if (data[begin_] == '\n') ++begin_;
        } else {
          skipLf_ = true;
        }
      }
      return true;
    }
    const std::size_t offset = end_ - begin_;
    if (!Refill()) {
      if (end_ == begin_) return false;
      line = std::string_view(buf_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return true;
    }
    scanned = begin_ + offset;
  }
}
