// Protein-like sequence pairs for the alignment benchmarks: a random
// 20-letter sequence and a copy with point mutations and a few indels.
#pragma once

#include <random>
#include <string>
#include <utility>

namespace nw_bench {

inline std::pair<std::string, std::string> ProteinLikePair(size_t length, unsigned seed = 1) {
  static const char kLetters[] = "ACDEFGHIKLMNPQRSTVWY";
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter(0, 19);
  std::string first(length, 'A');
  for (char& c : first) c = kLetters[letter(rng)];
  std::string second = first;
  // One substitution in twenty residues.
  for (size_t m = 0; m < length / 20; ++m) second[rng() % length] = kLetters[letter(rng)];
  // A few insertions and deletions of 1 to 8 residues.
  const size_t indels = 2 + length / 2000;
  for (size_t k = 0; k < indels && second.size() > 16; ++k) {
    const size_t at = rng() % (second.size() - 8);
    const size_t span = 1 + rng() % 8;
    if (k % 2 == 0) {
      second.erase(at, span);
    } else {
      std::string extra(span, 'A');
      for (char& c : extra) c = kLetters[letter(rng)];
      second.insert(at, extra);
    }
  }
  return {first, second};
}

}  // namespace nw_bench
