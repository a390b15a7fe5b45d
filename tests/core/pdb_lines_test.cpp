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
