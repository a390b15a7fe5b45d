// Reads a text stream line by line in large blocks. Lines end at LF, CR or
// CR LF, which are not part of the line; a last line without one is still
// a line; a byte-order mark at the start is skipped. Lines may hold any
// byte, NUL included.
#pragma once

#include <istream>
#include <string>
#include <string_view>

class LineReader {
 public:
  explicit LineReader(std::istream& in);
  // The next line, valid until the next call; false at the end of input.
  bool Next(std::string_view& line);

 private:
  bool Refill();

  std::istream& in_;
  std::string buf_;
  std::size_t begin_ = 0;  // start of unread data in buf_
  std::size_t end_ = 0;    // end of valid data in buf_
  bool eof_ = false;
  bool first_ = true;   // the byte-order mark is still to be looked for
  bool skipLf_ = false;  // the last line ended with a CR at the end of the data
};
