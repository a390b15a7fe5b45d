// Readers of PDB files whose names already follow CHARMM naming (HN, HSD,
// ILE CD, ...): names are kept exactly as written in columns 13-16.
#pragma once

#include <string>

#include "model/resunit.h"

// As the three-argument ReadPDB, but without name mapping and without the
// hydrogen test; an unknown residue is reported without its number.
bool ReadPDB_charmm(const std::string& path, AtomList& atoms, ResIndex& resIndex);

// As the two-argument ReadPDB, with names as written.
bool ReadPDB_charmm(const std::string& path, AtomList& atoms);
