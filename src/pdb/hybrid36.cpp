#include "pdb/hybrid36.h"

#include <string>

namespace {

std::string Base36(long value, int width, const char* digits) {
  std::string out(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[value % 36];
    value /= 36;
  }
  return out;
}

}  // namespace

std::string EncodeHybrid36Serial(long n) {
  constexpr long kDecimalEnd = 100000;      // 10^5
  constexpr long kBlock = 26L * 36 * 36 * 36 * 36;  // numbers per letter case
  constexpr long kLetterOffset = 10L * 36 * 36 * 36 * 36;  // value of "A0000"
  if (n < 0 || n >= kDecimalEnd + 2 * kBlock) {
    std::string s = std::to_string(n);
    return s.size() >= 5 ? s : std::string(5 - s.size(), ' ') + s;
  }
  if (n < kDecimalEnd) {
    std::string s = std::to_string(n);
    return std::string(5 - s.size(), ' ') + s;
  }
  n -= kDecimalEnd;
  if (n < kBlock) return Base36(n + kLetterOffset, 5, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return Base36(n - kBlock + kLetterOffset, 5, "0123456789abcdefghijklmnopqrstuvwxyz");
}
