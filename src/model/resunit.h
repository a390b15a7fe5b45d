// The atom record shared by every reader, writer and measurement, and the
// conventions of the atom list and residue index built over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One atom of a structure. A plain value: copies are deep.
struct ResUnit {
  char chainID = ' ';
  char iCode = ' ';
  std::int32_t resSeq = 0;
  std::vector<float> coord;  // x, y, z in angstrom; 3 entries once read
  std::string atomName;      // blank-free, in dictionary (CHARMM) naming
  std::string resName;       // blank-free three-letter code
};

// Atoms of one structure; the atoms of a residue stand together.
using AtomList = std::vector<ResUnit>;

// Position of the first atom of each residue in an AtomList. Plain as the
// readers leave it; "end-marked" once the atom count has been appended, so
// that entry k+1 bounds residue k. Entries never decrease; two equal
// neighbours mean a residue without atoms.
using ResIndex = std::vector<std::int32_t>;

// A coordinate triple and an ordered set of them.
using Coord = std::vector<float>;
using CoordSet = std::vector<Coord>;
