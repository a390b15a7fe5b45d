// Modified amino acids and the standard residues they are read as.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace quorel {

// The standard residue a modified amino acid is read as (SEP: SER, HYP:
// PRO, CSO: CYS); "" for any other name. The table is the amino acids that
// gemmi's residue table gives a lower-case code of a standard letter
// (taken when the library was built), less the chromophores made of
// several residues, the residues whose letter names no parent, and MSE
// (read as an alias of its own).
std::string_view ParentOfModified(std::string_view name);

// Every name of that table with its parent, in name order.
const std::vector<std::pair<std::string_view, std::string_view>>& ModifiedResidues();

}  // namespace quorel
