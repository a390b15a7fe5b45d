// The alignment walk of the console program, written again on the toolkit's
// atom list: which target residue faces which reference residue, and
// which of those pairs differ in their code. The run target checks the
// program's output against it.
#pragma once

#include <string>
#include <vector>

#include "model/resunit.h"

struct ResiduePairs {
  std::vector<int> tarAlnRes, refAlnRes;  // aligned pairs, in column order
  std::vector<int> tarMutRes, refMutRes;  // aligned pairs whose codes differ
};

// Prints the aligned texts, walks them column by column and prints the
// mutation count and difference list. A column counts as an aligned pair
// only when both residues hold at least one atom, so the report and the
// fit never read an atom that is not there. Indexes in the plain form.
ResiduePairs WalkAlignment(const std::string& tarAln, const std::string& refAln, const AtomList& tarAtoms,
                           const ResIndex& tarIndex, const AtomList& refAtoms, const ResIndex& refIndex);
