#include "core/pdb_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorel::pdbtext {
namespace {

std::vector<std::string> Split(std::string_view text, bool first = true) {
  LineSplitter lines(text, first);
  std::vector<std::string> out;
  std::string_view line;
  while (lines.next(line)) out.emplace_back(line);
  return out;
}

using Lines = std::vector<std::string>;

TEST(LineSplitter, EndsLinesAtLfCrAndCrLf) {
  EXPECT_EQ(Split("a\nb\rc\r\nd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(Split("a\n\nb\r\rc\r\n\r\n"), (Lines{"a", "", "b", "", "c", ""}));
  // LF CR is two ends, CR LF one.
  EXPECT_EQ(Split("a\n\rb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(Split("\r\n"), (Lines{""}));
  EXPECT_EQ(Split("\r"), (Lines{""}));
  EXPECT_EQ(Split("\n\n"), (Lines{"", ""}));
  EXPECT_EQ(Split(""), Lines{});
}

TEST(LineSplitter, LastLineWithoutEndAndBytesOfAnyValue) {
  EXPECT_EQ(Split("ATOM\nEND"), (Lines{"ATOM", "END"}));
  EXPECT_EQ(Split("ATOM\n"), (Lines{"ATOM"}));
  const std::string nul("a\0b\nc\0", 6);
  EXPECT_EQ(Split(nul), (Lines{std::string("a\0b", 3), std::string("c\0", 2)}));
  const std::string high = "\xff\xfe\n\x80";
  EXPECT_EQ(Split(high), (Lines{"\xff\xfe", "\x80"}));
}

TEST(LineSplitter, ByteOrderMarkOnlyAtTheStartOfAFile) {
  EXPECT_EQ(Split("\xEF\xBB\xBF"
                  "ATOM\n"),
            (Lines{"ATOM"}));
  EXPECT_EQ(Split("\xEF\xBB\xBF"), Lines{});
  // Not the start of a file (a later chunk): the bytes are the line's.
  EXPECT_EQ(Split("\xEF\xBB\xBF"
                  "ATOM\n",
                  false),
            (Lines{"\xEF\xBB\xBF"
                   "ATOM"}));
  // Only the whole mark, and only once.
  EXPECT_EQ(Split("\xEF\xBB"
                  "A"),
            (Lines{"\xEF\xBB"
                   "A"}));
  EXPECT_EQ(Split("\xEF\xBB\xBF\xEF\xBB\xBF"
                  "A"),
            (Lines{"\xEF\xBB\xBF"
                   "A"}));
}

// The rule, a byte at a time: LF, CR or CR LF end a line.
Lines SplitByBytes(const std::string& text) {
  Lines out;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') {
      line += text[i];
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.push_back(line);
    line.clear();
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// Lines of one size are taken where the size before puts their end, so
// an end inside such a line, or a line one longer or shorter, must still
// be found where it is, at every place of the line.
TEST(LineSplitter, FindsEndsInsideLinesOfOneSize) {
  for (const std::size_t size : {16, 17, 31, 32, 80}) {
    const std::string same(size, 'A');
    for (const char* end : {"\n", "\r", "\r\n"}) {
      for (std::size_t at = 0; at < size; ++at) {
        for (const char inside : {'\n', '\r'}) {
          std::string odd = same;
          odd[at] = inside;
          const std::string text = same + end + same + end + odd + end + same + end + same + "A" + end +
                                   same + end + same.substr(1) + end + same;
          EXPECT_EQ(Split(text, false), SplitByBytes(text)) << size << " " << at << " " << int{inside};
        }
      }
    }
  }
}

TEST(LineSplitter, CountsLinesAndMixesEndsInLongTexts) {
  std::string text;
  Lines want;
  const char* const ends[] = {"\n", "\r", "\r\n"};
  for (int i = 0; i < 3000; ++i) {
    want.push_back(std::string(static_cast<std::size_t>(i % 97), static_cast<char>('A' + i % 26)));
    text += want.back();
    text += ends[(i * 7) % 3];
  }
  LineSplitter lines(text, true);
  std::string_view line;
  std::size_t k = 0;
  while (lines.next(line)) {
    ASSERT_LT(k, want.size());
    ASSERT_EQ(line, want[k]) << k;
    ++k;
    EXPECT_EQ(lines.number(), static_cast<std::int64_t>(k));
  }
  EXPECT_EQ(k, want.size());
}

}  // namespace
}  // namespace quorel::pdbtext
