// Shared machinery of the PDB readers: fixed-column fields of ATOM lines,
// the name rules, and the two reading loops (residue-indexed and plain)
// that the PDB-named and CHARMM-named readers run with different options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/resunit.h"

namespace pdbline {

// Text of columns first..last (1-based, inclusive), cut at the line's end.
std::string_view Field(std::string_view line, std::size_t first, std::size_t last);

// An integer field as strtol (base 10) reads it: leading white space,
// optional sign, digits up to the first non-digit; no digits gives 0.
std::int32_t ReadInt(std::string_view field);

// A floating-point field as strtod reads it, rounded to single precision;
// no number gives 0. The common fixed-decimal form is parsed directly
// (with the same, correctly rounded result), anything else by strtod.
float ReadFloat(std::string_view field);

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

struct ReaderOptions {
  bool pdbNaming;        // PDB atom-name rule and name table, else names as written
  bool hydrogenTest;     // drop lines whose column 78 is 'H'
  bool numberedWarning;  // mid-file unknown residues name their number
};

// Residue-grouped reading (the three-argument readers): keeps residues
// known to the dictionary, each with its dictionary atoms in dictionary
// order, and appends one resIndex entry per kept residue. False after
// "Error in Opening <path>" when the file cannot be opened.
bool ReadIndexed(const std::string& path, AtomList& atoms, ResIndex& resIndex,
                 const ReaderOptions& options);

// Plain reading (the two-argument readers): every ATOM line of at least 54
// characters and of the first alternate location becomes one atom, in file
// order. False after "Error in Opening <path>" when the file cannot be
// opened.
bool ReadPlain(const std::string& path, AtomList& atoms, bool pdbNaming);

}  // namespace pdbline
