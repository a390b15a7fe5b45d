// Row by row over b, v holds the dynamic programme's row as differences:
// a zero bit at letter i of a marks where the row's value steps up by one.
// A letter of b matching at set bits moves each run's lowest match up to
// the run's end by the addition (the carry), and the or keeps the bits
// that did not match. The zero bits at the end are the length.
#include "align/common_subsequence.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quorel {

std::size_t CommonSubsequenceLength(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return 0;
  const std::size_t words = (a.size() + 63) / 64;
  // One match mask per byte value, made only for the bytes a holds.
  std::array<std::int32_t, 256> slot{};
  slot.fill(-1);
  std::vector<std::uint64_t> masks;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto c = static_cast<unsigned char>(a[i]);
    if (slot[c] < 0) {
      slot[c] = static_cast<std::int32_t>(masks.size() / words);
      masks.resize(masks.size() + words, 0);
    }
    masks[static_cast<std::size_t>(slot[c]) * words + i / 64] |= std::uint64_t{1} << (i % 64);
  }
  std::vector<std::uint64_t> v(words, ~std::uint64_t{0});
  for (const char ch : b) {
    const std::int32_t s = slot[static_cast<unsigned char>(ch)];
    if (s < 0) continue;  // a letter a lacks changes nothing
    const std::uint64_t* m = &masks[static_cast<std::size_t>(s) * words];
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t x = v[w];
      const std::uint64_t u = x & m[w];
      const std::uint64_t sum = x + u;
      const std::uint64_t out = sum + carry;
      carry = static_cast<std::uint64_t>(sum < x) | static_cast<std::uint64_t>(out < sum);
      v[w] = out | (x & ~m[w]);
    }
  }
  std::size_t zeros = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t unset = ~v[w];
    if (w + 1 == words && a.size() % 64 != 0) unset &= (std::uint64_t{1} << (a.size() % 64)) - 1;
    zeros += static_cast<std::size_t>(__builtin_popcountll(unset));
  }
  return zeros;
}

}  // namespace quorel
