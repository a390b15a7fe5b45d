// Fit-atom selection of a residue pair and the per-residue figures after
// a fit.
#pragma once

#include <cstdint>
#include <vector>

#include "core/compare.h"
#include "core/structure.h"

namespace quorel {

// Appends the atom pairs of residues t (target) and r (reference) that the
// rule fits: indexes into the two structures' atoms. Hydrogens never take
// part. kHeavy follows the target residue's atom order. kFirstFour:
// FirstFourHydrogensSkipped (first_four_internal.h).
void AppendFitAtoms(const Structure& target, std::size_t t, const Structure& reference, std::size_t r,
                    FitAtoms rule, std::vector<std::uint32_t>& target_atoms,
                    std::vector<std::uint32_t>& reference_atoms);

// Atoms of a residue type whose names may be exchanged as a whole without
// changing the residue: the pairs (a[i], b[i]) swap together.
struct SymmetricGroup {
  Name residue;
  Name a[2];
  Name b[2];
  int size;
};
// Asp OD1/OD2, Glu OE1/OE2, Phe and Tyr CD1/CD2 with CE1/CE2, Arg NH1/NH2.
const std::vector<SymmetricGroup>& SymmetricGroups();

// Fills fit_atoms, rmsd, ca_deviation and heavy_rmsd of every aligned
// column from the moved target coordinates (NaN where no atom exists).
// heavy_rmsd is over the heavy atoms both residues have by name; when both
// are of one type it takes, for each symmetric group (Asp OD1/OD2, Glu
// OE1/OE2, Phe and Tyr CD1/CD2 with CE1/CE2, Arg NH1/NH2) present whole
// on both sides, the naming that gives the smaller value.
void FillDeviations(const Structure& target, const std::vector<Vec3>& moved_target,
                    const Structure& reference, FitAtoms rule, std::vector<ResiduePair>& columns);

// The pairs of a local fit window, as positions in a chain pair's list of
// aligned pairs (ascending): for the pair at position k of n, window/2 on
// the N-terminal side and the rest (one more for an odd window) on the
// C-terminal side, from distance 3 outwards. What one side lacks near an
// end is taken further out on the other; with fewer than that available,
// all of them at distance 3 or more. shifted marks both.
struct LocalWindow {
  std::vector<std::size_t> positions;
  bool shifted = false;
};
LocalWindow SelectLocalWindow(std::size_t k, std::size_t n, int window);

// The local fit of every mutation over its SelectLocalWindow pairs (target
// onto reference, the rule's atoms of each pair). local_rmsd is the
// mutated pair's RMSD over its fit atoms after the local fit (NaN when it
// has none), window_rmsd the window's. When the window has no fit atoms
// both are NaN and local stays the identity.
void ComputeLocalFits(const Structure& target, const Structure& reference,
                      const std::vector<ResiduePair>& columns, FitAtoms rule, int window,
                      std::vector<Mutation>& mutations);

}  // namespace quorel
