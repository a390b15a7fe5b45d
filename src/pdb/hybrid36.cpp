#include "pdb/hybrid36.h"

#include "core/pdb_text.h"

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

namespace {

constexpr long kResSeqDecimalEnd = 10000;               // 10^4
constexpr long kResSeqBlock = 26L * 36 * 36 * 36;       // numbers per letter case
constexpr long kResSeqLetterOffset = 10L * 36 * 36 * 36;  // value of "A000" in base 36

}  // namespace

bool WriteHybrid36ResSeq(long n, char* out) {
  if (n < kHybrid36ResSeqMin || n > kHybrid36ResSeqMax) return false;
  if (n < kResSeqDecimalEnd) {
    const bool negative = n < 0;
    long magnitude = negative ? -n : n;
    int i = 3;
    do {
      out[i--] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) out[i--] = '-';
    for (; i >= 0; --i) out[i] = ' ';
    return true;
  }
  n -= kResSeqDecimalEnd;
  const char* digits = n < kResSeqBlock ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        : "0123456789abcdefghijklmnopqrstuvwxyz";
  long value = (n < kResSeqBlock ? n : n - kResSeqBlock) + kResSeqLetterOffset;
  for (int i = 3; i >= 0; --i, value /= 36) out[i] = digits[value % 36];
  return true;
}

std::string EncodeHybrid36ResSeq(long n) {
  char text[4];
  return WriteHybrid36ResSeq(n, text) ? std::string(text, 4) : std::string();
}

Hybrid36Number DecodeHybrid36ResSeq(std::string_view field) {
  const std::int64_t value = quorel::pdbtext::DecodeHybrid36(field, 4, kResSeqDecimalEnd);
  if (value < 0) return {};
  return {true, static_cast<long>(value)};
}
