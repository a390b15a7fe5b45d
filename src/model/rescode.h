// Residue-name codes, sequences, and residue and atom lookups.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/resunit.h"

// One-letter code of a three-letter name (HSD, HIS, HSE, HSP give H; ASX
// gives D, GLX gives Q). Unknown names print a message and give '?'.
char AAname3to1(std::string name);

// The same lookup without the message: '?' for an unknown name.
char OneLetterOf(std::string_view name);

// Three-letter name of an upper-case one-letter code (H gives HSD).
// Unknown codes print a message and give "XXX".
std::string AAname1to3(char code);

// One code per residue of a plain index, from the residue's first atom;
// a residue without atoms gives 'X' and no message.
void GetSeqStr(const AtomList& atoms, const ResIndex& index, std::string& seq);

// Position of the first residue (plain index) whose first atom has the
// given chain and number, insertion code not compared; -1 after a message.
int GetIndex(const AtomList& atoms, const ResIndex& index, char chain, std::int32_t number);

// Position of atomName in the dictionary list of resName. A residue or atom
// missing from the dictionary prints a message and ends the program with
// status 0.
std::int16_t FindResidueAtom(std::string resName, std::string atomName);

// As FindResidueAtom, but -1 without a message when either is missing.
std::int32_t FindResidueAtom2(std::string resName, std::string atomName);
