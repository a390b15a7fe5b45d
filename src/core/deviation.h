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
// part. kFirstFour: the first up-to-four non-hydrogen atoms of each
// residue in lockstep, up to the first pair whose names differ.
void AppendFitAtoms(const Structure& target, std::size_t t, const Structure& reference, std::size_t r,
                    FitAtoms rule, std::vector<std::uint32_t>& target_atoms,
                    std::vector<std::uint32_t>& reference_atoms);

// Fills fit_atoms, rmsd, ca_deviation and heavy_rmsd of every aligned
// column from the moved target coordinates. heavy_rmsd takes, for each
// symmetric group (Asp OD1/OD2, Glu OE1/OE2, Phe and Tyr CD1/CD2 with
// CE1/CE2, Arg NH1/NH2), the naming that gives the smaller value.
void FillDeviations(const Structure& target, const std::vector<Vec3>& moved_target,
                    const Structure& reference, FitAtoms rule, std::vector<ResiduePair>& columns);

// The local fit of every mutation: a window of up to `window` aligned pairs
// of its chain pair, window/2 on either side at aligned-pair distances 3 to
// window/2+2; near an end the missing pairs are taken further out on the
// other side, with fewer available all of them (window_shifted marks
// both). local_rmsd is the mutated pair's RMSD over its fit atoms after
// the local fit, window_rmsd the window's.
void ComputeLocalFits(const Structure& target, const Structure& reference,
                      const std::vector<ResiduePair>& columns, FitAtoms rule, int window,
                      std::vector<Mutation>& mutations);

}  // namespace quorel
