#include "pdb/linereader.h"

namespace {

// The rest of the stream. A file says how much is left, so it is read in
// one go; a stream that cannot seek is read in blocks that double.
std::string ReadRest(std::istream& in) {
  std::string text;
  if (!in) return text;
  const std::istream::pos_type start = in.tellg();
  if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
    const std::istream::pos_type end = in.tellg();
    if (end != std::istream::pos_type(-1) && end >= start) text.resize(static_cast<std::size_t>(end - start));
    in.seekg(start);
  }
  in.clear();
  // Room for one byte more than the file holds: the read that comes short
  // of it shows the end, and a file grown meanwhile is read to its end.
  constexpr std::size_t kBlock = 64 << 10;
  text.resize(text.empty() ? kBlock : text.size() + 1);
  std::size_t size = 0;
  for (;;) {
    in.read(&text[size], static_cast<std::streamsize>(text.size() - size));
    size += static_cast<std::size_t>(in.gcount());
    if (!in) break;
    text.resize(text.size() * 2);
  }
  text.resize(size);
  return text;
}

}  // namespace

LineReader::LineReader(std::istream& in) : text_(ReadRest(in)), lines_(text_, true) {}
