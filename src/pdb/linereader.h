// Reads a text stream line by line. Lines end at LF, CR or CR LF, which are
// not part of the line; a last line without one is still a line; a
// byte-order mark at the start is skipped. Lines may hold any byte, NUL
// included. The lines are the engine's (quorel::pdbtext::LineSplitter):
// the stream is read whole, then split.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "core/pdb_lines.h"

class LineReader {
 public:
  explicit LineReader(std::istream& in);
  // The lines are views of the reader's own copy of the text.
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  // The next line, valid while the reader lives; false at the end of input.
  bool Next(std::string_view& line) { return lines_.next(line); }

 private:
  std::string text_;
  quorel::pdbtext::LineSplitter lines_;
};
