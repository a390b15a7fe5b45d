// Coordinates for the page's 3D views, as compact JSON placed in the
// page: the reference's CA trace once, and per target its CA trace moved
// onto the reference, each residue's deviation, and the heavy atoms of
// both residues of each mutation (drawn as sticks).
#pragma once

#include <string>

#include "core/compare.h"
#include "core/structure.h"

namespace quorel::report {

// {"chains":[[name,count],...],"names":"PROGLN...","num":[...],"ca":[x,y,z,...]}
// over the reference's dictionary residues that have a CA.
std::string ReferenceViewJson(const Structure& reference);

// The same for the target's residues in the comparison's columns, moved
// by its motion, with "dev" (per-residue RMSD, null where none) and
// "mut" ([{"n":notation,"t":[[atom,x,y,z],...],"r":[...]}]). Empty for a
// comparison without a fit.
std::string TargetViewJson(const Structure& target, const Structure& reference, const Comparison& comparison);

}  // namespace quorel::report
