// What a PDB header declares beyond the atom records: the missing-residue
// table of REMARK 465 and the SEQRES sequences. The engine's reader keeps
// these lines as it meets them and reads them once the records are taken.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/structure.h"

namespace quorel::pdbtext {

// A line the declarations are read from (REMARK 465 or SEQRES); rec is
// the record name, trailing blanks removed.
inline bool IsDeclaringLine(std::string_view rec, std::string_view line) {
  return rec == "SEQRES" || (rec == "REMARK" && line.substr(6, 5) == " 465 ");
}

// Reads such lines, in file order, into s: the rows after REMARK 465's
// column header into unmodelled (lists_unmodelled set once that header is
// met), SEQRES into declared, one sequence per chain in order of first
// appearance.
void ReadDeclared(const std::vector<std::string>& lines, Structure& s);

}  // namespace quorel::pdbtext
