// Which target chain faces which reference chain, for the engine's
// comparison: by sequence identity, with chains of one sequence assigned
// by the fit they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/compare_internal.h"
#include "core/structure.h"

namespace quorel {

struct PlannedPair {
  SeqSide target, reference;
  std::string target_aligned, reference_aligned;  // '-' for gaps
};

struct ChainPlan {
  CompareStatus status = CompareStatus::kOk;
  std::string error;
  std::vector<PlannedPair> pairs;  // in target chain order; as named with CompareOptions::chains
  std::vector<std::uint32_t> unpaired_target, unpaired_reference;  // chain indexes, file order
};

// Pairs the protein chains of the first models, by the rules at the head
// of chain_pairing.cpp.
ChainPlan PlanChains(const Structure& target, const Structure& reference, const CompareOptions& options);

// Chains of this many equivalent reference chains or fewer are assigned
// by trying every assignment; more from seeded assignments and exchanges.
constexpr std::size_t kExhaustiveChains = 8;

}  // namespace quorel
