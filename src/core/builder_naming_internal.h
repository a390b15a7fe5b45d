// The residue builder's naming table: PDB atom names the dictionary
// writes otherwise.
#pragma once

#include <string_view>
#include <vector>

#include "core/name.h"

namespace quorel {

// One rename, applied only where the dictionary lacks the name as written
// and has the new one, so files already in dictionary naming stay as they
// are.
struct Rename {
  Name res;  // empty: every residue
  Name from, to;
  std::string_view to_text;
  // Where the dictionary lacks the new name, the atom is not placed.
  bool dropped_otherwise = false;
};

// The renames, made once.
const std::vector<Rename>& Renames();

}  // namespace quorel
