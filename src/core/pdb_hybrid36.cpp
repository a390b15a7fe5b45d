/*
 * Converts fixed-width number columns to and from hybrid-36, where values too large for plain
 * decimal go on as base-36 text starting with a letter, upper case first and then lower. Reading
 * tries the letter form and falls back to ReadInt when the decoder gives -1. Writing picks
 * decimal, upper or lower case by range, so both directions must keep the same block sizes and
 * offsets.
 */
#include "core/pdb_hybrid36.h"

#include <cstdio>

#include "core/pdb_numbers.h"

namespace quorel::pdbtext {

namespace {

// The case is fixed by the field's first letter, so a mixed field such as "Aa00" gives -1 here and
// is rejected as a whole.
int Hybrid36Digit(char c, bool upper) {
  if (c >= '0' && c <= '9') return c - '0';
  if (upper && c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (!upper && c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

}  // namespace

// A decoded value is at least decimal_end, so with the positive ends passed here -1 can only mean
// that the field is not hybrid-36: wrong width, no leading letter, or a bad digit.
std::int64_t DecodeHybrid36(std::string_view field, std::size_t width, std::int64_t decimal_end) {
  if (field.size() != width) return -1;
  const char first = field[0];
  const bool upper = first >= 'A' && first <= 'Z';
  if (!upper && !(first >= 'a' && first <= 'z')) return -1;
  std::int64_t value = 0;
  for (char c : field) {
    const int d = Hybrid36Digit(c, upper);
    if (d < 0) return -1;
    value = value * 36 + d;
  }
  std::int64_t block = 26;
  for (std::size_t i = 1; i < width; ++i) block *= 36;
  std::int64_t letter_offset = 10;
  for (std::size_t i = 1; i < width; ++i) letter_offset *= 36;
  value -= letter_offset;  // "A000" becomes 0
  // Lower case continues where upper case stops: at width 4, "ZZZZ" is 1223055 and "a000" is
  // 1223056.
  return decimal_end + (upper ? value : value + block);
}

std::int64_t DecodeResidueNumber(std::string_view field) { return DecodeHybrid36(field, 4, 10000); }

std::int32_t ReadResidueNumber(std::string_view field) {
  const std::int64_t h = DecodeResidueNumber(field);
  return h >= 0 ? static_cast<std::int32_t>(h) : ReadInt(field);
}

std::int32_t ReadSerial(std::string_view field) {
  const std::int64_t h = DecodeHybrid36(field, 5, 100000);
  return h >= 0 ? static_cast<std::int32_t>(h) : ReadInt(field);
}

namespace {

constexpr char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The last `width` base-36 digits of value into out[0, width).
void Base36(long value, const char* digits, int width, char* out) {
  for (int i = width - 1; i >= 0; --i, value /= 36) out[i] = digits[value % 36];
}

}  // namespace

// Returns the number of characters written, without a terminating zero. It is 5 except for numbers
// outside the hybrid-36 range, whose decimal text may be longer, so out needs room for that.
std::size_t EncodeSerial(long n, char* out) {
  constexpr long kDecimalEnd = 100000;                     // 10^5
  constexpr long kBlock = 26L * 36 * 36 * 36 * 36;         // numbers per letter case
  constexpr long kLetterOffset = 10L * 36 * 36 * 36 * 36;  // value of "A0000"
  if (n < 0 || n >= kDecimalEnd + 2 * kBlock) {
    char text[24];
    const int size = std::snprintf(text, sizeof text, "%5ld", n);
    for (int i = 0; i < size; ++i) out[i] = text[i];
    return static_cast<std::size_t>(size);
  }
  if (n < kDecimalEnd) {
    // Right-justified decimal in five columns.
    int i = 4;
    do {
      out[i--] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    for (; i >= 0; --i) out[i] = ' ';
    return 5;
  }
  n -= kDecimalEnd;
  // Adding the offset makes the first digit at least 10, hence a letter: 100000 becomes "A0000"
  // and 43770016 "a0000".
  if (n < kBlock)
    Base36(n + kLetterOffset, kUpper, 5, out);
  else
    Base36(n - kBlock + kLetterOffset, kLower, 5, out);
  return 5;
}

bool EncodeResidueNumber(long n, char* out) {
  constexpr long kDecimalEnd = 10000;                 // 10^4
  constexpr long kBlock = 26L * 36 * 36 * 36;         // numbers per letter case
  constexpr long kLetterOffset = 10L * 36 * 36 * 36;  // value of "A000" in base 36
  // On false, out is left untouched.
  if (n < kResidueNumberMin || n > kResidueNumberMax) return false;
  if (n < kDecimalEnd) {
    const bool negative = n < 0;
    long magnitude = negative ? -n : n;
    int i = 3;
    // The body runs once even for 0, which gives "   0".
    do {
      out[i--] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) out[i--] = '-';
    for (; i >= 0; --i) out[i] = ' ';
    return true;
  }
  n -= kDecimalEnd;
  if (n < kBlock)
    Base36(n + kLetterOffset, kUpper, 4, out);
  else
    Base36(n - kBlock + kLetterOffset, kLower, 4, out);
  return true;
}

}  // namespace quorel::pdbtext
