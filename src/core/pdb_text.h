// ATOM records of PDB files: fixed-column fields and the record test,
// shared by every PDB reader and writer. The topics the records are made
// of have headers of their own, included here for the readers.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/name.h"
#include "core/pdb_digits.h"
#include "core/pdb_hybrid36.h"
#include "core/pdb_lines.h"
#include "core/pdb_names.h"
#include "core/pdb_numbers.h"

namespace quorel::pdbtext {

// Text of columns first..last (1-based, inclusive), cut at the line's end.
inline std::string_view Field(std::string_view line, std::size_t first, std::size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, last - first + 1);
}

// An ATOM record of at least 54 characters.
bool IsAtomRecord(std::string_view line);
// Column 17 is blank, A or 1.
bool IsFirstAltLoc(std::string_view line);

// The fields of one kept ATOM line.
struct AtomFields {
  Name resName;
  Name atomName;
  float xyz[3];
  std::int32_t resSeq;
  char chainID;
  char iCode;
};

// Reads the fields of an ATOM line of at least 54 characters; with
// pdbNaming the PDB atom-name rule and the name table, else names as
// written.
void ReadFields(std::string_view line, bool pdbNaming, AtomFields& rec);

}  // namespace quorel::pdbtext
