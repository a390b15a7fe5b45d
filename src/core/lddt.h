// The local distance difference test of a comparison, free of any
// superposition: how well the target keeps the reference's distances
// between heavy atoms of different residues within kLddtRadius, over the
// residue pairs of the alignment; and each mutation's environment.
#pragma once

#include "core/compare.h"
#include "core/structure.h"

namespace quorel {

// Å: reference atom pairs closer than this take part.
constexpr double kLddtRadius = 15.0;
// Å: a pair is preserved at a threshold when its distance in the target
// differs from the reference's by less than it (strictly). The score is
// the mean over the four of the preserved fraction.
constexpr double kLddtThresholds[] = {0.5, 1.0, 2.0, 4.0};
// Å: a mutation's environment, from the mutated residue's heavy atoms.
constexpr double kEnvironmentRadius = 8.0;

// Fills c.lddt, c.lddt_ca, each column's lddt and each mutation's
// env_residues, env_lddt and env_above (per-residue rmsd over threshold;
// the columns' rmsd must be filled). The atoms are the heavy atoms of the
// reference residues of c.columns; an atom the target's residue lacks by
// name, or whose residue faces a gap, counts as not preserved, except at
// a mutated pair, where only the names both residues have take part. The
// symmetric groups (SymmetricGroups) of a pair of one type take, residue
// by residue, the target naming whose residue lDDT against the others as
// named is higher; a tie keeps the file's. No stereochemistry checks.
// A large comparison is counted on up to threads threads (0: one per
// core); every count gives the same figures.
// The thresholds (0 to 4) at which a pair keeps its reference distance,
// from its squared distances in the target and the reference: as
// |sqrt(target) - sqrt(reference)| < t reads, for every pair of finite
// values, though most pairs are told without a square root.
int KeptThresholds(double target_distance_sq, double reference_distance_sq);

void FillLddt(const Structure& target, const Structure& reference, double threshold, std::size_t threads,
              Comparison& c);

}  // namespace quorel
