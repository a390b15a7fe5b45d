/*
 * Checks the fixed-width codec for PDB serials and residue numbers, where decimal gives way to
 * upper-case and then lower-case base-36 blocks once the columns are full. Two helpers turn the
 * encoders' character buffers into strings, which the tests compare with literals and pass back to
 * the readers. Serials outside the range spill over as plain decimal, whereas residue numbers
 * outside theirs are refused.
 */
#include "core/pdb_hybrid36.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/pdb_numbers.h"

namespace quorel::pdbtext {
namespace {

std::string Serial(long n) {
  // Wider than the five-column field because out-of-range serials are written whole, and a long
  // with its sign can take 20 characters.
  char out[24];
  return std::string(out, EncodeSerial(n, out));
}

std::string ResidueNumber(long n) {
  char out[4] = {'k', 'e', 'e', 'p'};
  // An empty string stands for a refused number.
  return EncodeResidueNumber(n, out) ? std::string(out, 4) : std::string();
}

// Upper-case block, then lower-case block, each 26 * 36^(width-1) long.
constexpr long kSerialBlock = 26L * 36 * 36 * 36 * 36;
// 26 * 46656 = 1213056, so the upper-case block covers 10000 to 1223055.
constexpr long kResidueBlock = 26L * 36 * 36 * 36;

TEST(Hybrid36, SerialsAtTheEdgesOfEachBlock) {
  const std::pair<long, const char*> cases[] = {{0, "    0"},
                                                {99999, "99999"},
                                                {100000, "A0000"},
                                                {100035, "A000Z"},
                                                {100000 + kSerialBlock - 1, "ZZZZZ"},
                                                {100000 + kSerialBlock, "a0000"},
                                                {100000 + 2 * kSerialBlock - 1, "zzzzz"},
                                                // Beyond the range and below zero: decimal, whole.
                                                {100000 + 2 * kSerialBlock, "87440032"},
                                                {-1, "   -1"},
                                                {-123456, "-123456"}};
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(Serial(n), text) << n;
    // Serials outside the range are checked for their written form only.
    if (n >= 0 && n < 100000 + 2 * kSerialBlock) {
      EXPECT_EQ(ReadSerial(text), n) << text;
    }
  }
}

TEST(Hybrid36, EveryWrittenNumberReadsBack) {
  // The stride shares no factor with 36, so the last base-36 digit takes every value.
  for (long n = 0; n < 100000 + 2 * kSerialBlock; n += 7919) ASSERT_EQ(ReadSerial(Serial(n)), n) << n;
  for (long n = kResidueNumberMin; n <= kResidueNumberMax; n += 331)
    ASSERT_EQ(ReadResidueNumber(ResidueNumber(n)), n) << n;
  // The stride above need not land on the maximum.
  EXPECT_EQ(ReadResidueNumber(ResidueNumber(kResidueNumberMax)), kResidueNumberMax);
}

TEST(Hybrid36, ResidueNumbersAtTheEdgesAndOutside) {
  EXPECT_EQ(kResidueNumberMax, 10000 + 2 * kResidueBlock - 1);
  EXPECT_EQ(ResidueNumber(-999), "-999");
  EXPECT_EQ(ResidueNumber(9999), "9999");
  EXPECT_EQ(ResidueNumber(10000), "A000");
  EXPECT_EQ(ResidueNumber(10000 + kResidueBlock - 1), "ZZZZ");
  EXPECT_EQ(ResidueNumber(10000 + kResidueBlock), "a000");
  EXPECT_EQ(DecodeResidueNumber("a000"), 10000 + kResidueBlock);
  for (const long n : {kResidueNumberMin - 1, kResidueNumberMax + 1}) {
    // The preset text shows that a refusal leaves the caller's buffer untouched.
    char out[4] = {'k', 'e', 'e', 'p'};
    EXPECT_FALSE(EncodeResidueNumber(n, out)) << n;
    EXPECT_EQ(std::string(out, 4), "keep");
  }
}

TEST(Hybrid36, FieldsThatAreNotHybrid36ReadAsDecimal) {
  // Plain decimals, a leading blank or digit, mixed case, and a sign or blank inside.
  for (const char* field : {"1234", "  12", " A00", "Aa00", "aA00", "0A00", "A-01", "A 00"}) {
    EXPECT_EQ(DecodeResidueNumber(field), -1) << '"' << field << '"';
    EXPECT_EQ(ReadResidueNumber(field), ReadInt(field)) << '"' << field << '"';
  }
  // A field of another width is never hybrid-36.
  EXPECT_EQ(DecodeHybrid36("A000", 5, 100000), -1);
  EXPECT_EQ(DecodeHybrid36("A0000", 4, 10000), -1);
  EXPECT_EQ(ReadSerial("12345"), 12345);
  // Four characters are too few for a serial, so the letter is not decoded.
  EXPECT_EQ(ReadSerial("A000"), 0);
}

}  // namespace
}  // namespace quorel::pdbtext
