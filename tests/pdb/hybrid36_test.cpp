/*
 * Checks the four-column residue number format, which writes -999 to 9999 as decimals and larger
 * numbers in base 36 with a leading letter. Upper case starts at A000 = 10000, and lower case
 * follows 26 * 36^3 = 1213056 numbers later, at a000 = 1223056.
 */
#include "pdb/hybrid36.h"

#include <gtest/gtest.h>

#include <string>

TEST(Hybrid36ResSeq, EncodesAndDecodesAtTheEdges) {
  const std::pair<long, const char*> cases[] = {{-999, "-999"},    {-5, "  -5"},      {0, "   0"},
                                                {9999, "9999"},    {10000, "A000"},   {10001, "A001"},
                                                {10035, "A00Z"},   {10036, "A010"},   {1223055, "ZZZZ"},
                                                {1223056, "a000"}, {1223057, "a001"}, {2436111, "zzzz"}};
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(EncodeHybrid36ResSeq(n), text) << n;
    const Hybrid36Number back = DecodeHybrid36ResSeq(text);
    EXPECT_EQ(back.isHybrid36, n >= 10000) << text;
    if (n >= 10000) {
      EXPECT_EQ(back.value, n) << text;
    }
  }
  EXPECT_EQ(kHybrid36ResSeqMax, 2436111);
  for (const long n : {-1000L, 2436112L, -2147483647L - 1, 2147483647L}) {
    EXPECT_EQ(EncodeHybrid36ResSeq(n), "") << n;
    char out[4] = {'k', 'e', 'e', 'p'};
    // A rejected number leaves the caller's buffer untouched.
    EXPECT_FALSE(WriteHybrid36ResSeq(n, out));
    EXPECT_EQ(std::string(out, 4), "keep");
  }
}

TEST(Hybrid36ResSeq, EveryEncodedNumberDecodesBack) {
  // 997 shares no factor with 36, so the samples run through every last digit.
  for (long n = 10000; n <= kHybrid36ResSeqMax; n += 997) {
    const Hybrid36Number back = DecodeHybrid36ResSeq(EncodeHybrid36ResSeq(n));
    ASSERT_TRUE(back.isHybrid36) << n;
    ASSERT_EQ(back.value, n);
  }
}

TEST(Hybrid36ResSeq, OtherFieldsAreNotHybrid36) {
  // Plain decimals are refused too, as are wrong widths, mixed case, and signs or blanks inside.
  for (const char* field : {"1234", "  12", " A00", "A00", "A0000", "Aa00", "aA00", "A0z0", "0A00", "A-01",
                            "    ", "-999", "A 00"})
    EXPECT_FALSE(DecodeHybrid36ResSeq(field).isHybrid36) << '"' << field << '"';
}
