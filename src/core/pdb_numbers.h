// Numbers in fixed-column fields as the C library reads them, with fast
// paths for the layouts the format's writers use. The readers' hot path:
// the common layouts inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorel::pdbtext {

// An integer field as strtol (base 10) reads it: leading white space,
// optional sign, digits up to the first non-digit; no digits gives 0.
std::int32_t ReadInt(std::string_view field);

// A field that holds a number: not blank, only digits, points, signs and
// exponent letters once trimmed (what the engine's reader takes).
bool HoldsNumber(std::string_view field);

// The quotient m / 10^D as a float, the one strtod's double rounds to.
// strtod's value rounded to a float is the float nearest m / 10^D. Below
// 2^20 no such quotient lies on a midpoint between floats (that needs
// 2^(24-e) to divide 10^D, so e >= 20), nor nearer to one than a part in
// 1000 * 2^24 of itself, while m times the rounded inverse is within two
// parts in 2^53: the product rounds to the same float as the exact
// quotient, and saves a division. Larger values divide (m and 10^D are
// exact doubles, so the quotient is strtod's double).
inline float FixedQuotient(std::uint32_t m, std::size_t decimals, bool minus) {
  constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  constexpr double kInverse[] = {1, 0.1, 0.01, 0.001, 0.0001};
  const double v = m < (std::uint64_t{1} << 20) * static_cast<std::uint64_t>(kScale[decimals])
                       ? static_cast<double>(m) * kInverse[decimals]
                       : static_cast<double>(m) / kScale[decimals];
  return static_cast<float>(minus ? -v : v);
}

// ReadFixed for a field of exactly W characters with D decimals, the
// widths known when compiled (the coordinate and occupancy columns).
template <std::size_t W, std::size_t D>
inline bool ReadFixedWidth(const char* f, float& value) {
  constexpr std::size_t point = W - D - 1;
  if (f[point] != '.') return false;
  std::uint32_t m = 0;
  for (std::size_t k = point + 1; k < W; ++k) {
    const unsigned d = static_cast<unsigned char>(f[k]) - '0';
    if (d > 9) return false;
    m = m * 10 + d;
  }
  std::size_t k = 0;
  while (k < point && f[k] == ' ') ++k;
  bool minus = false;
  if (k < point && (f[k] == '+' || f[k] == '-')) minus = f[k++] == '-';
  if (k == point) return false;  // no digit before the point
  std::uint32_t whole = 0;
  for (; k < point; ++k) {
    const unsigned d = static_cast<unsigned char>(f[k]) - '0';
    if (d > 9) return false;
    whole = whole * 10 + d;
  }
  std::uint32_t scale = 1;
  for (std::size_t i = 0; i < D; ++i) scale *= 10;
  value = FixedQuotient(whole * scale + m, D, minus);
  return true;
}

// A field in the fixed layout the format's writers use: blanks, an
// optional sign and digits, a point, then exactly `decimals` digits ending
// the field ("  -1.234" with 3, "  1.00" with 2). Gives its ReadFloat
// value and true; false, touching nothing, for any other layout. The hot
// path of the readers: one pass, no strtod and no HoldsNumber scan.
bool ReadFixedAnyWidth(std::string_view field, std::size_t decimals, float& value);

inline bool ReadFixed(std::string_view field, std::size_t decimals, float& value) {
  // The coordinate and occupancy columns inline; other widths out of line.
  const std::size_t n = field.size();
  if (n == 8 && decimals == 3) return ReadFixedWidth<8, 3>(field.data(), value);
  if (n == 6 && decimals == 2) return ReadFixedWidth<6, 2>(field.data(), value);
  return ReadFixedAnyWidth(field, decimals, value);
}

// ReadFloat's reading of a field in any layout (ReadFloat tries the
// coordinate columns' own first).
float ReadFloatAnyLayout(std::string_view field);

// A floating-point field as strtod reads it, rounded to single precision;
// no number gives 0. Fixed-decimal forms are parsed directly (with the
// same, correctly rounded result), anything else by strtod; the coordinate
// columns' layout, 8 columns ending in .ddd, inline.
inline float ReadFloat(std::string_view field) {
  float value = 0.0f;
  if (field.size() == 8 && ReadFixedWidth<8, 3>(field.data(), value)) return value;
  return ReadFloatAnyLayout(field);
}

// The coordinate columns' layout (8 columns ending in .ddd) as the double
// nearest the decimal: m and 1000 are exact doubles, so their quotient is
// correctly rounded (strtod's value). False, touching nothing, for any
// other layout.
inline bool ReadCoordinateFixed(const char* f, double& value) {
  if (f[4] != '.') return false;
  std::uint32_t m = 0;
  for (std::size_t k = 5; k < 8; ++k) {
    const unsigned d = static_cast<unsigned char>(f[k]) - '0';
    if (d > 9) return false;
    m = m * 10 + d;
  }
  std::size_t k = 0;
  while (k < 4 && f[k] == ' ') ++k;
  bool minus = false;
  if (k < 4 && (f[k] == '+' || f[k] == '-')) minus = f[k++] == '-';
  if (k == 4) return false;  // no digit before the point
  std::uint32_t whole = 0;
  for (; k < 4; ++k) {
    const unsigned d = static_cast<unsigned char>(f[k]) - '0';
    if (d > 9) return false;
    whole = whole * 10 + d;
  }
  const double v = static_cast<double>(whole * 1000 + m) / 1000.0;
  value = minus ? -v : v;
  return true;
}

// A field as strtod reads it, in double precision; no number gives 0.
double ReadDoubleAnyLayout(std::string_view field);

// A coordinate field read as the engine's reader reads it: false for a
// field that does not hold a number, else the double strtod gives, the
// one nearest the decimal written. The moved file is made by the same
// rule, so the atom moved is the atom compared.
inline bool ReadCoordinate(std::string_view field, double& value) {
  if (field.size() == 8 && ReadCoordinateFixed(field.data(), value)) return true;
  if (!HoldsNumber(field)) return false;
  value = ReadDoubleAnyLayout(field);
  return true;
}

// A field of blanks then an optional minus and up to nine digits that end
// the field, the way the format's writers fill integer columns: its value
// and true (ReadInt's value). False, touching nothing, otherwise.
inline bool ReadPlainInt(std::string_view field, std::int32_t& value) {
  std::size_t k = 0;
  const std::size_t n = field.size();
  while (k < n && field[k] == ' ') ++k;
  const bool minus = k < n && field[k] == '-';
  if (minus) ++k;
  if (k == n || n - k > 9) return false;
  std::int32_t v = 0;
  for (; k < n; ++k) {
    const unsigned d = static_cast<unsigned char>(field[k]) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<std::int32_t>(d);
  }
  value = minus ? -v : v;
  return true;
}

}  // namespace quorel::pdbtext
