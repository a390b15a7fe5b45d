#include "core/pdb_numbers.h"

#include <cstdlib>
#include <cstring>

namespace quorel::pdbtext {

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Copies a field into a NUL-terminated buffer, so that the C library stops
// at the field's end (or at a NUL byte inside it, as it would in the line).
template <std::size_t N>
const char* Terminated(std::string_view field, char (&buf)[N]) {
  const std::size_t n = field.size() < N - 1 ? field.size() : N - 1;
  std::memcpy(buf, field.data(), n);
  buf[n] = '\0';
  return buf;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

std::int32_t ReadInt(std::string_view field) {
  // Read in place: a NUL byte is no digit, so it ends the number as it
  // would end strtol's reading of the line.
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && IsCSpace(field[i])) ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  // Past the range of a long, strtol gives LONG_MAX (LONG_MIN when negative).
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  // Eighteen digits cannot pass the range; only longer runs are checked.
  const std::size_t first = i;
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(field[i] - '0');
    value = i - first < 18 || value <= (limit - digit) / 10 ? value * 10 + digit : limit;
  }
  const std::int64_t v = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
  return static_cast<std::int32_t>(v);
}

bool ReadFixedAnyWidth(std::string_view field, std::size_t decimals, float& value) {
  const std::size_t n = field.size();
  if (decimals < 1 || decimals > 4 || n < decimals + 2 || n > 9 || field[n - decimals - 1] != '.')
    return false;
  std::size_t k = 0;
  while (k < n - decimals - 1 && field[k] == ' ') ++k;
  bool minus = false;
  if (k < n - decimals - 1 && (field[k] == '+' || field[k] == '-')) minus = field[k++] == '-';
  if (k == n - decimals - 1) return false;  // no digit before the point
  std::uint32_t m = 0;
  for (; k < n; ++k) {
    if (k == n - decimals - 1) continue;
    const unsigned d = static_cast<unsigned char>(field[k]) - '0';
    if (d > 9) return false;
    m = m * 10 + d;
  }
  value = FixedQuotient(m, decimals, minus);
  return true;
}

double ReadDoubleAnyLayout(std::string_view field) {
  // Fast path, read from the field in place: [blanks][sign]digits[.digits]
  // ending the field or followed by a blank or a NUL byte (where strtod
  // stops as well). m / 10^k with both exact in a double is the correctly
  // rounded quotient, the same double strtod gives.
  const std::size_t n = field.size();
  std::size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i, ++digits)
    mantissa = mantissa * 10 + static_cast<unsigned>(field[i] - '0');
  if (i < n && field[i] == '.') {
    for (++i; i < n && field[i] >= '0' && field[i] <= '9'; ++i, ++digits, ++decimals)
      mantissa = mantissa * 10 + static_cast<unsigned>(field[i] - '0');
  }
  if (digits > 0 && digits <= 15 && (i == n || field[i] == ' ' || field[i] == '\0')) {
    const double value = static_cast<double>(mantissa) / kPow10[decimals];
    return negative ? -value : value;
  }
  char buf[64];
  return std::strtod(Terminated(field, buf), nullptr);
}

// The double rounded once more, as strtod's value cast to a float.
float ReadFloatAnyLayout(std::string_view field) { return static_cast<float>(ReadDoubleAnyLayout(field)); }

bool HoldsNumber(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.empty()) return false;
  for (char c : field)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  return true;
}

}  // namespace quorel::pdbtext
