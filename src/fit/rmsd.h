// RMSD report over residue pairs.
#pragma once

#include <vector>

#include "model/resunit.h"

// Root-mean-square deviation over the first (at most four) atoms of each
// residue pair tarRes[i] / refRes[i], compared in lockstep and stopping
// at a pair of differing names ("Miss match ..." line). Prints
// "RMSD <value> for <pairs> Aligned residues \n" in the stream's current
// number format. Both indexes must be end-marked.
float RMSD(const AtomList& tarAtoms, const ResIndex& tarIndex, const std::vector<int>& tarRes,
           const AtomList& refAtoms, const ResIndex& refIndex, const std::vector<int>& refRes);
