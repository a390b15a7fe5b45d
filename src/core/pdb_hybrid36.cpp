#include "core/pdb_hybrid36.h"

#include "core/pdb_numbers.h"

namespace quorel::pdbtext {

namespace {

int Hybrid36Digit(char c, bool upper) {
  if (c >= '0' && c <= '9') return c - '0';
  if (upper && c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (!upper && c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

}  // namespace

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
  return decimal_end + (upper ? value : value + block);
}

std::int32_t ReadResidueNumber(std::string_view field) {
  const std::int64_t h = DecodeHybrid36(field, 4, 10000);
  return h >= 0 ? static_cast<std::int32_t>(h) : ReadInt(field);
}

std::int32_t ReadSerial(std::string_view field) {
  const std::int64_t h = DecodeHybrid36(field, 5, 100000);
  return h >= 0 ? static_cast<std::int32_t>(h) : ReadInt(field);
}

}  // namespace quorel::pdbtext
