// The length of the longest common subsequence of two texts: no global
// alignment of them can pair more equal letters, so it bounds the
// identity of their alignment without filling the matrix.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorel {

// Bit-parallel over a (one bit per letter of a, 64 to a word): about
// a.size() * b.size() / 64 word steps.
std::size_t CommonSubsequenceLength(std::string_view a, std::string_view b);

}  // namespace quorel
