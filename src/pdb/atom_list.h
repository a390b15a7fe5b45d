// Conversions between the engine's Structure and the toolkit's atom list
// and residue index: the bridge the toolkit's readers cross, kept on their
// side so that the engine knows nothing of the toolkit's types.
#pragma once

#include <vector>

#include "core/structure.h"
#include "model/resunit.h"

namespace quorel {

// One ResUnit per atom (coordinates rounded to single precision; coords
// replaces the structure's own when given) and a plain residue index.
// Chain names are cut to their first character.
void ToAtomList(const Structure& structure, AtomList& atoms, ResIndex& index,
                const std::vector<Vec3>* coords = nullptr);

// A structure of one model from a plain-indexed atom list: a residue per
// index entry, a chain wherever the chain identifier changes. Residue
// types are left unknown.
Structure FromAtomList(const AtomList& atoms, const ResIndex& index);

}  // namespace quorel
