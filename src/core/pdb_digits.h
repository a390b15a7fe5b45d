// The digit tables of the writers' fixed-decimal columns ("%8.3f"), made
// when compiled.
#pragma once

#include <cstdint>
#include <cstring>

namespace quorel::pdbtext {

// The whole parts 0..9999 right-justified in 4 columns and the decimal
// parts 000..999: "%8.3f" of a value below 10^4 is whole[q / 1000], a
// point and part[q % 1000] for q its rounded thousandths, the sign put
// before the first digit. Made when compiled, shared by the writers.
struct FixedDigits {
  char whole[10000][4];
  char part[1000][3];
};

constexpr FixedDigits MakeFixedDigits() {
  FixedDigits t{};
  for (int w = 0; w < 10000; ++w) {
    int v = w;
    for (int k = 3; k >= 0; --k, v /= 10)
      t.whole[w][k] = k == 3 || v > 0 ? static_cast<char>('0' + v % 10) : ' ';
  }
  for (int p = 0; p < 1000; ++p) {
    t.part[p][0] = static_cast<char>('0' + p / 100);
    t.part[p][1] = static_cast<char>('0' + p / 10 % 10);
    t.part[p][2] = static_cast<char>('0' + p % 10);
  }
  return t;
}

inline constexpr FixedDigits kFixedDigits = MakeFixedDigits();

// Writes "%8.3f" of a value rounded to q thousandths (q < 10^7), negative
// or not, into out[0, 8); false when that text is wider than 8 columns.
inline bool WriteThousandths(std::uint32_t q, bool minus, char* out) {
  const std::uint32_t whole = q / 1000, part = q % 1000;
  const int digits = whole >= 1000 ? 4 : whole >= 100 ? 3 : whole >= 10 ? 2 : 1;
  if (digits + 4 + (minus ? 1 : 0) > 8) return false;
  const FixedDigits& t = kFixedDigits;
  std::memcpy(out, t.whole[whole], 4);
  if (minus) out[3 - digits] = '-';
  out[4] = '.';
  std::memcpy(out + 5, t.part[part], 3);
  return true;
}

}  // namespace quorel::pdbtext
