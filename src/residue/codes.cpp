#include "residue/codes.h"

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

constexpr std::string_view kStandard[26] = {
    "ALA", "", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "",    "LYS", "LEU", "MET",
    "ASN", "", "PRO", "GLN", "ARG", "SER", "THR", "",    "VAL", "TRP", "",    "TYR", "",
};

}  // namespace

std::string_view ResidueOfOneLetter(char code) {
  return code >= 'A' && code <= 'Z' ? kStandard[code - 'A'] : std::string_view();
}

char OneLetterOfResidue(std::string_view name) {
  for (const auto& [three, one] : kThreeToOne)
    if (name == three) return one;
  return '?';
}

}  // namespace quorel
