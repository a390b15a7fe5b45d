#include "pdb/linereader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

std::vector<std::string> ReadAll(std::istream& in) {
  LineReader reader(in);
  std::vector<std::string> out;
  std::string_view line;
  while (reader.Next(line)) out.emplace_back(line);
  return out;
}

// A stream that cannot seek and hands out its text a few bytes at a time,
// as a pipe does.
class TrickleBuf : public std::streambuf {
 public:
  explicit TrickleBuf(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    const std::size_t n = std::min<std::size_t>(3, text_.size() - at_);
    char* p = &text_[at_];
    setg(p, p, p + n);
    at_ += n;
    return traits_type::to_int_type(*p);
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

// Lines past the first block, every kind of end, a CR LF across any
// boundary, a mark at the start and a last line without an end.
std::string Text(std::vector<std::string>& want) {
  std::string text = "\xEF\xBB\xBF";
  const char* const ends[] = {"\n", "\r", "\r\n"};
  for (int i = 0; i < 5000; ++i) {
    want.push_back(std::string(static_cast<std::size_t>(i % 131), static_cast<char>('a' + i % 26)));
    text += want.back();
    text += ends[i % 3];
  }
  want.push_back(std::string(200000, 'L'));
  text += want.back();
  return text;
}

}  // namespace

TEST(LineReader, ReadsFilesAndStreamsThatCannotSeekAlike) {
  std::vector<std::string> want;
  const std::string text = Text(want);
  quorel_test::TempDir dir;
  std::ifstream file(dir.Write("lines.txt", text));
  EXPECT_EQ(ReadAll(file), want);
  TrickleBuf trickle(text);
  std::istream pipe(&trickle);
  EXPECT_EQ(ReadAll(pipe), want);
  std::istringstream empty("");
  EXPECT_TRUE(ReadAll(empty).empty());
}

TEST(LineReader, StartsWhereTheStreamStands) {
  std::istringstream in("skip\nATOM 1\r\nATOM 2");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(ReadAll(in), (std::vector<std::string>{"ATOM 1", "ATOM 2"}));
  // A stream that already failed gives no lines.
  std::istringstream failed("ATOM\n");
  failed.setstate(std::ios::failbit);
  EXPECT_TRUE(ReadAll(failed).empty());
}
