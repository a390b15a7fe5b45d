// The fit stage of the console program, written again on the toolkit's atom
// list: which residues and atoms are superposed, and the move of the whole
// target. The run target checks the program's moved file against it.
#pragma once

#include <vector>

#include "model/resunit.h"
#include "walk.h"

struct FitSelection {
  std::vector<int> tarFitRes, refFitRes;  // residue positions used for the fit
  CoordSet tarFitCoor, refFitCoor;        // coordinates of the paired fit atoms
  bool tooNearEnd = false;                // option M: first mutation within 10 pairs of an end
};

// Appends the fit atoms of one residue pair: the first (at most four)
// atoms of each residue taken in lockstep, up to the first pair whose
// names differ, the same atoms the RMSD report measures. Indexes
// end-marked.
void AppendFitAtoms(const AtomList& tarAtoms, const ResIndex& tarIndex, int p, const AtomList& refAtoms,
                    const ResIndex& refIndex, int q, FitSelection& fit);

// Without option M every aligned pair; with it the 16 aligned pairs 3 to 10
// places before and after the first mutated pair in the aligned-pair list
// (nothing when there is no mutation; tooNearEnd when the window does not
// fit). Indexes end-marked.
FitSelection SelectFit(bool optionM, const ResiduePairs& pairs, const AtomList& tarAtoms,
                       const ResIndex& tarIndex, const AtomList& refAtoms, const ResIndex& refIndex);

// A copy of atoms with every coordinate moved to c*R + t, formed in double
// precision and stored as float. False when R, t or a moved coordinate is
// not finite.
bool MoveAtoms(const AtomList& atoms, const std::vector<std::vector<float>>& R, const std::vector<float>& t,
               AtomList& moved);

// The same motion applied to atoms themselves, for a caller that needs no
// unmoved copy; on false the list is partly moved.
bool MoveAtomsInPlace(AtomList& atoms, const std::vector<std::vector<float>>& R, const std::vector<float>& t);
