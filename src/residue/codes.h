// One-letter codes of residue names.
#pragma once

#include <string_view>

namespace quorel {

// One-letter code of a three-letter name (HSD, HIS, HSE, HSP give H; ASX
// gives D, GLX gives Q); '?' for a name without one.
char OneLetterOfResidue(std::string_view name);

// The standard residue of an upper-case one-letter code (H gives HIS);
// "" for any other character.
std::string_view ResidueOfOneLetter(char code);

}  // namespace quorel
