// The atoms of a comparison's aligned residue pairs, matched by name once
// per pair and kept as index pairs for the fit, the per-residue figures
// and the local fits.
#pragma once

#include <cstdint>
#include <vector>

#include "core/compare.h"
#include "core/structure.h"

namespace quorel {

struct PairAtoms {
  struct Span {
    std::uint32_t begin = 0, end = 0;
    std::uint32_t size() const { return end - begin; }
  };
  // The heavy atoms both residues have by name (the target residue's
  // order: AppendFitAtoms' kHeavy pairs) and the fit rule's pairs, as atom
  // indexes of target and reference.
  std::vector<std::uint32_t> heavy_target, heavy_reference;
  std::vector<std::uint32_t> fit_target, fit_reference;
  // By column (empty for a column not aligned): the spans of the lists
  // above, and the CA pair's position in the heavy lists (-1 when either
  // side lacks one).
  std::vector<Span> heavy, fit;
  std::vector<std::int64_t> ca;
};

// Matches the atoms of every aligned column under rule. Without heavy
// (the per-residue figures not wanted) the heavy lists may stay empty and
// the CA positions -1: only the fit lists are then made.
PairAtoms MatchPairAtoms(const Structure& target, const Structure& reference,
                         const std::vector<ResiduePair>& columns, FitAtoms rule, bool heavy = true);

// FillDeviations and ComputeLocalFits (deviation.h) from the pairs matched.
void FillDeviations(const std::vector<Vec3>& moved_target, const Structure& target,
                    const Structure& reference, const PairAtoms& atoms, std::vector<ResiduePair>& columns);
void ComputeLocalFits(const Structure& target, const Structure& reference,
                      const std::vector<ResiduePair>& columns, const PairAtoms& atoms, int window,
                      std::vector<Mutation>& mutations);

}  // namespace quorel
