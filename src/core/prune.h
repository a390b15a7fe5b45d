// The outlier-pruned fit: a least-squares fit of the aligned residue
// pairs that drops, a few at a time, the pairs far from the others' fit,
// until every pair left lies within a cutoff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/structure.h"
#include "core/vec3.h"

namespace quorel {

// The pruned fit keeps at least this many residue pairs.
constexpr std::size_t kPruneFloor = 3;

// The residue pairs of a fit: pair p owns the atom pairs
// [begin[p], begin[p + 1]) of the fit's atom lists.
struct FitUnits {
  const std::vector<std::uint32_t>* target_atoms = nullptr;
  const std::vector<std::uint32_t>* reference_atoms = nullptr;
  std::vector<std::size_t> begin;  // one more entry than there are pairs
  std::size_t size() const { return begin.empty() ? 0 : begin.size() - 1; }
};

struct PrunedFit {
  bool ok = false;
  std::string error;      // why not, when not ok
  bool too_few = false;   // the failure is the floor, not a fit
  Transform motion;       // target onto reference, fitted on the kept pairs
  double rmsd = 0.0;      // over the kept pairs' atoms
  double rmsd_all = 0.0;  // over every pair's atoms under motion
  std::size_t kept = 0;
  std::vector<bool> dropped;  // per pair
};

// Fits the pairs, takes each pair's deviation (the RMSD of its atoms
// after the fit) and, while some exceed cutoff, with n pairs left and c
// of them over it, drops max(1, min(n / 10, c / 2)) of them, the farthest
// first (a tie drops the earlier pair first), and fits again. Fails when
// fewer than kPruneFloor pairs would be fitted or a fit is not finite.
PrunedFit FitPruned(const Structure& target, const Structure& reference, const FitUnits& units,
                    double cutoff);

}  // namespace quorel
