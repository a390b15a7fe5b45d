// The mmCIF reader: the _atom_site table, in whichever data block holds it,
// row by row, through the engine's residue builder.
#pragma once

#include <string>
#include <string_view>

#include "core/builder.h"
#include "core/diagnostics.h"
#include "core/dictionary.h"
#include "core/structure.h"

namespace quorel {

// Parses mmCIF text. Author fields win over label fields, row by row, when
// both are given (atom, residue and chain names, the residue number);
// '.' and '?' read as blank for the alternate location and the insertion
// code. Without group_PDB, residues the dictionary lacks are HETATM.
// Chain names keep all their characters. pdbx_PDB_model_num starts
// the models (model 1 without it). Coordinates are the doubles nearest
// their text, as the PDB reader takes them (floats under the console
// program's reading). A row without a residue number
// or a coordinate is skipped (one diagnostic per cause and file).
// Throws Error for a CIF syntax error, a loop cut short, a missing
// Cartn_x/y/z column, a value that is not a number, and more than one
// _atom_site table (two structures in one file: see ScanCif). Under the
// console program's reading when console is given (the rows as it reads
// PDB records), else under the engine's rules.
Structure ParseMmcif(std::string_view text, const std::string& path, const Dictionary& dictionary,
                     const BuildOptions& options, Diagnostics& diagnostics,
                     const ConsoleReading* console = nullptr);

}  // namespace quorel
