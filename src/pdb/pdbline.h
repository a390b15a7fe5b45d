// Shared machinery of the PDB readers: the fixed-column fields and name
// rules (kept with the engine's PDB text handling) and the two reading
// loops, residue-grouped and plain, that the PDB-named and CHARMM-named
// readers run with different options.
#pragma once

#include <string>

#include "core/dictionary.h"
#include "core/pdb_text.h"
#include "model/resunit.h"

namespace pdbline {

using quorel::pdbtext::CharmmAtomName;
using quorel::pdbtext::Field;
using quorel::pdbtext::PdbAtomName;
using quorel::pdbtext::PdbNamesOf;
using quorel::pdbtext::ReadFloat;
using quorel::pdbtext::ReadInt;
using quorel::pdbtext::ToDictionaryNames;
using quorel::pdbtext::ToPdbNames;

// The dictionary of the process-wide tables, as the console readers see
// it: a name leads to its type only when the type has an atom list.
quorel::Dictionary GlobalDictionary();

struct ReaderOptions {
  bool pdbNaming;        // PDB atom-name rule and name table, else names as written
  bool hydrogenTest;     // drop lines whose column 78 is 'H'
  bool numberedWarning;  // mid-file unknown residues name their number
};

// Residue-grouped reading (the three-argument readers) through the
// engine's residue builder under the console rules, with the dictionary
// of the process-wide tables: keeps residues known to the dictionary, each
// with its dictionary atoms in dictionary order, and appends one resIndex
// entry per kept residue; prints the warnings. False after
// "Error in Opening <path>" when the file cannot be opened.
bool ReadIndexed(const std::string& path, AtomList& atoms, ResIndex& resIndex, const ReaderOptions& options);

// Plain reading (the two-argument readers): every ATOM line of at least 54
// characters and of the first alternate location becomes one atom, in file
// order. False after "Error in Opening <path>" when the file cannot be
// opened.
bool ReadPlain(const std::string& path, AtomList& atoms, bool pdbNaming);

}  // namespace pdbline
