#include "pdb/hybrid36.h"

#include <cstdio>
#include <string>

namespace {

void Base36(long value, const char* digits, char* out) {
  for (int i = 4; i >= 0; --i) {
    out[i] = digits[value % 36];
    value /= 36;
  }
}

}  // namespace

std::size_t WriteHybrid36Serial(long n, char* out) {
  constexpr long kDecimalEnd = 100000;                    // 10^5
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
  if (n < kBlock)
    Base36(n + kLetterOffset, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", out);
  else
    Base36(n - kBlock + kLetterOffset, "0123456789abcdefghijklmnopqrstuvwxyz", out);
  return 5;
}

std::string EncodeHybrid36Serial(long n) {
  char text[24];
  return std::string(text, WriteHybrid36Serial(n, text));
}
