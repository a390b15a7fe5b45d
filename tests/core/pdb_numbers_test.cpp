#include "core/pdb_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace quorel::pdbtext {
namespace {

// The fixed-layout reader takes the writers' layouts and gives ReadFloat's
// value; anything else it leaves to ReadFloat.
TEST(ReadFixed, TakesTheFixedLayoutsWithReadFloatsValue) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> value(-9999.0, 9999.0);
  for (int i = 0; i < 20000; ++i) {
    const int decimals = 2 + static_cast<int>(rng() % 2);
    const int width = decimals == 3 ? 8 : 6;
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value(rng) / (1 + rng() % 1000));
    if (n != width) continue;
    const std::string field(buf, static_cast<std::size_t>(n));
    float got = 7;
    ASSERT_TRUE(ReadFixed(field, static_cast<std::size_t>(decimals), got)) << field;
    EXPECT_EQ(got, ReadFloat(field)) << field;
    EXPECT_EQ(std::signbit(got), std::signbit(ReadFloat(field))) << field;
  }
  const std::pair<const char*, std::size_t> refused[] = {
      {"   1.5e2", 3}, {"  16.88 ", 3}, {"   -.500", 3}, {"    .500", 3}, {"  1.00", 3}, {" 1 .00", 2},
      {"  -1.2x", 2},  {"   abc", 2},   {"      ", 2},   {"", 2},         {"1.00", 2},   {"--1.00", 2}};
  for (const auto& [field, decimals] : refused) {
    float v = 7;
    EXPECT_FALSE(ReadFixed(field, decimals, v) && v != ReadFloat(field)) << '"' << field << '"';
  }
  float v = 0;
  EXPECT_TRUE(ReadFixed("  -0.000", 3, v));
  EXPECT_TRUE(std::signbit(v));
  EXPECT_TRUE(ReadFixed("+12.50", 2, v));
  EXPECT_EQ(v, 12.5f);
}

// Every thirty-first value of each layout, against strtod itself: the
// reading multiplies by the inverse power of ten below 2^20 and divides
// above, and both must give the float nearest the decimal.
TEST(ReadFixed, AgreesWithStrtodAcrossTheRange) {
  struct Layout {
    std::size_t decimals;
    long first, last;
  };
  const Layout layouts[] = {{3, 0, 9999999}, {2, 0, 999999}, {1, 0, 99999999}, {4, 0, 9999999}};
  for (const Layout& l : layouts) {
    long scale = 1;
    for (std::size_t k = 0; k < l.decimals; ++k) scale *= 10;
    for (long m = l.first; m <= l.last; m += l.decimals == 1 ? 311 : 31) {
      for (const int sign : {1, -1}) {
        char buf[32];
        // As short as it goes, and padded to the column widths.
        char num[32];
        std::snprintf(num, sizeof num, "%s%ld.%0*ld", sign < 0 ? "-" : "", m / scale,
                      static_cast<int>(l.decimals), m % scale);
        const int widths[] = {0, l.decimals == 3 ? 8 : l.decimals == 2 ? 6 : 0};
        for (const int width : widths) {
          const int n = std::snprintf(buf, sizeof buf, "%*s", width, num);
          if (n > 9 || (width > 0 && n != width)) continue;
          float v = 0;
          ASSERT_TRUE(ReadFixed(std::string_view(buf, static_cast<std::size_t>(n)), l.decimals, v)) << buf;
          ASSERT_EQ(v, static_cast<float>(std::strtod(buf, nullptr))) << buf;
        }
      }
    }
  }
}

// The plain integer reading takes the writers' right-justified integers and
// gives ReadInt's value; anything else it leaves to the general rules.
TEST(ReadPlainInt, TakesRightJustifiedIntegersWithReadIntsValue) {
  for (const char* field : {"    1", "   -7", "99999", "-9999", "    0", "1234", "  12", "-", "     ", "",
                            " 1 2", "12 ", "A000", "+5", "\t12", "1234567890", "  123456789"}) {
    std::int32_t v = 7;
    const bool taken = ReadPlainInt(field, v);
    if (taken)
      EXPECT_EQ(v, ReadInt(field)) << '"' << field << '"';
    else
      EXPECT_EQ(v, 7) << '"' << field << '"';
  }
  std::int32_t v = 0;
  EXPECT_TRUE(ReadPlainInt("  -42", v));
  EXPECT_EQ(v, -42);
  EXPECT_FALSE(ReadPlainInt("A000", v));
  EXPECT_FALSE(ReadPlainInt("12 ", v));
}

}  // namespace
}  // namespace quorel::pdbtext
