// The two "first four atoms in lockstep" rules: the first (at most four)
// atoms of a residue pair walked side by side, up to the first pair whose
// names differ. They differ in the hydrogens: the console program counts
// them as atoms like any other, the engine's FitAtoms::kFirstFour steps
// over them. Each rule is defined here once; take(target_atom,
// reference_atom) receives the pairs in order, and the result tells
// whether differing names ended the walk.
#pragma once

#include <cstdint>

#include "core/structure.h"

namespace quorel {

constexpr std::uint32_t kFirstFourAtoms = 4;

// Hydrogens counted: the k-th atoms of the two residues pair up, so a
// pair stopped at differing names stops at the atoms after the pairs taken.
template <typename Take>
bool FirstFourHydrogensCounted(const Structure& target, const Residue& a, const Structure& reference,
                               const Residue& b, Take&& take) {
  for (std::uint32_t k = 0;
       k < kFirstFourAtoms && a.atom_begin + k < a.atom_end && b.atom_begin + k < b.atom_end; ++k) {
    if (target.atoms[a.atom_begin + k].name != reference.atoms[b.atom_begin + k].name) return true;
    take(a.atom_begin + k, b.atom_begin + k);
  }
  return false;
}

// Hydrogens skipped: each side steps over its hydrogens before every pair,
// so the pairs are of the first four non-hydrogen atoms.
template <typename Take>
bool FirstFourHydrogensSkipped(const Structure& target, const Residue& a, const Structure& reference,
                               const Residue& b, Take&& take) {
  std::uint32_t i = a.atom_begin, j = b.atom_begin;
  for (std::uint32_t taken = 0; taken < kFirstFourAtoms; ++taken) {
    while (i < a.atom_end && target.atoms[i].is_hydrogen()) ++i;
    while (j < b.atom_end && reference.atoms[j].is_hydrogen()) ++j;
    if (i == a.atom_end || j == b.atom_end) return false;
    if (target.atoms[i].name != reference.atoms[j].name) return true;
    take(i++, j++);
  }
  return false;
}

}  // namespace quorel
