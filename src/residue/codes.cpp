#include "residue/codes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quorel {

namespace {

// Rows in lookup order; the first equal name decides.
constexpr std::pair<std::string_view, char> kThreeToOne[] = {
    {"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"ASX", 'D'}, {"CYS", 'C'}, {"GLN", 'Q'},
    {"GLX", 'Q'}, {"GLU", 'E'}, {"GLY", 'G'}, {"HSD", 'H'}, {"HIS", 'H'}, {"HSE", 'H'}, {"HSP", 'H'},
    {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'}, {"MET", 'M'}, {"PHE", 'F'}, {"PRO", 'P'}, {"SER", 'S'},
    {"THR", 'T'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"VAL", 'V'},
};

// Three letters as one word, so a lookup compares words, not texts.
constexpr std::uint32_t Word(std::string_view three) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(three[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(three[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(three[2])) << 16;
}

constexpr std::size_t kRows = sizeof kThreeToOne / sizeof kThreeToOne[0];

// kThreeToOne's names as words, row for row (every name has three letters).
constexpr std::array<std::uint32_t, kRows> kThreeWords = [] {
  std::array<std::uint32_t, kRows> words{};
  for (std::size_t i = 0; i < kRows; ++i) words[i] = Word(kThreeToOne[i].first);
  return words;
}();

constexpr std::string_view kStandard[26] = {
    "ALA", "", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "",    "LYS", "LEU", "MET",
    "ASN", "", "PRO", "GLN", "ARG", "SER", "THR", "",    "VAL", "TRP", "",    "TYR", "",
};

}  // namespace

std::string_view ResidueOfOneLetter(char code) {
  return code >= 'A' && code <= 'Z' ? kStandard[code - 'A'] : std::string_view();
}

char OneLetterOfResidue(std::string_view name) {
  if (name.size() != 3) return '?';
  const std::uint32_t word = Word(name);
  for (std::size_t i = 0; i < kRows; ++i)
    if (kThreeWords[i] == word) return kThreeToOne[i].second;
  return '?';
}

}  // namespace quorel
