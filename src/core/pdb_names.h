// Atom and residue names of PDB records: the PDB atom-name rule and the
// table between PDB naming and the dictionary's.
#pragma once

#include <string>
#include <string_view>

#include "core/name.h"

namespace quorel::pdbtext {

// The engine's reading of an atom name as written, trimmed: an older name
// with a leading digit has it moved to the end (1HD1 is HD11), and lower
// case is raised (some programs write hydrogens so).
Name EngineAtomName(std::string_view trimmed);
// The same of the four name columns (13-16) of a record as they stand,
// blanks around the name included: no branch on the name's length (this
// runs for every record).
Name EngineAtomNameOfColumns(const char* columns);

// Atom name of PDB naming: columns 14-16 trimmed, column 13 appended, then
// trimmed again (1HD1 becomes HD11).
std::string PdbAtomName(std::string_view line);

// Atom name taken as it stands: columns 13-16 trimmed.
std::string CharmmAtomName(std::string_view line);

// PDB to dictionary naming: "H" becomes "HN", then the first matching row
// of the residue-specific table (SER/CYS HG, ILE CD1 and HD1x, the LEU
// delta swap, HIS to HSD). resName is the name as read.
void ToDictionaryNames(std::string& resName, std::string& atomName);

// Dictionary to PDB naming, the inverse table ("HN" to "H", HSD/HSE/HSP to
// HIS, ...), applied to copies by the standard writer.
void ToPdbNames(std::string& resName, std::string& atomName);

// The same table without copies, for the writers: res and atom are set to
// the names as written, views of the given names or of the table's texts.
void PdbNamesOf(std::string_view resName, std::string_view atomName, std::string_view& res,
                std::string_view& atom);

}  // namespace quorel::pdbtext
