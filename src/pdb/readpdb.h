// Readers of PDB ATOM records in PDB naming.
#pragma once

#include <string>

#include "model/resunit.h"

// Reads the ATOM records of path into atoms, grouped by residue, and
// appends a plain resIndex (one entry per residue). Needs the dictionary:
// residues whose name it lacks are dropped with a warning, and each kept
// residue holds the dictionary's atoms in dictionary order (missing heavy
// atoms are reported). Only the first alternate location is read; lines
// with H in column 78 are dropped. Names are mapped to dictionary naming
// (H to HN, HIS to HSD, ILE CD1 to CD, the LEU delta swap, ...). Pass
// empty lists. False after "Error in Opening <path>" when the file cannot
// be opened, true otherwise.
bool ReadPDB(const std::string& path, AtomList& atoms, ResIndex& resIndex);

// Reads every ATOM record of the first alternate location into atoms, in
// file order, with the same name mapping but without dictionary, grouping
// or hydrogen test. False after "Error in Opening <path>" when the file
// cannot be opened.
bool ReadPDB(const std::string& path, AtomList& atoms);
