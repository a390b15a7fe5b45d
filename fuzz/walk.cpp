/*
 * Turns two gapped sequences into pairs of residue positions. WalkAlignment steps through the
 * columns with one position counter per side, asks HoldsAtoms about both residues, and hands the
 * differing pairs to PrintResidues. That check has to come first, because PrintResidues reads the
 * first atom of each listed residue without a test.
 */
#include "walk.h"

#include <iostream>

namespace {

bool HoldsAtoms(const AtomList& atoms, const ResIndex& index, int pos) {
  const auto p = static_cast<std::size_t>(pos);
  if (p >= index.size()) return false;
  const auto first = static_cast<std::size_t>(index[p]);
  // The last residue has no next entry, so the atom count closes its span: index {0, 5} over 9
  // atoms gives 5 to 9.
  const std::size_t end = p + 1 < index.size() ? static_cast<std::size_t>(index[p + 1]) : atoms.size();
  return first < end && first < atoms.size();
}

void PrintResidues(const char* label, const std::vector<int>& positions, const AtomList& atoms,
                   const ResIndex& index) {
  std::cout << label;
  for (int p : positions) {
    const ResUnit& a = atoms[static_cast<std::size_t>(index[static_cast<std::size_t>(p)])];
    std::cout << a.chainID << " " << a.resSeq << " " << a.resName << "  ";
  }
  std::cout << std::endl;
}

}  // namespace

ResiduePairs WalkAlignment(const std::string& tarAln, const std::string& refAln, const AtomList& tarAtoms,
                           const ResIndex& tarIndex, const AtomList& refAtoms, const ResIndex& refIndex) {
  std::cout << "T> \n" << tarAln << std::endl;
  std::cout << "R> \n" << refAln << std::endl;

  ResiduePairs pairs;
  int tPos = 0;
  int rPos = 0;
  for (std::size_t i = 0; i < tarAln.size() && i < refAln.size(); ++i) {
    const char t = tarAln[i];
    const char r = refAln[i];
    if (t != '-' && r != '-' && HoldsAtoms(tarAtoms, tarIndex, tPos) &&
        HoldsAtoms(refAtoms, refIndex, rPos)) {
      pairs.tarAlnRes.push_back(tPos);
      pairs.refAlnRes.push_back(rPos);
      if (t != r) {
        pairs.tarMutRes.push_back(tPos);
        pairs.refMutRes.push_back(rPos);
      }
    }
    // Counters move on for a letter even when the pair was skipped; A-C against AGC pairs 0 with 0
    // and 1 with 2.
    if (t != '-') ++tPos;
    if (r != '-') ++rPos;
  }

  std::cout << "\nNumber of Mutation " << pairs.tarMutRes.size() << std::endl;
  if (!pairs.tarMutRes.empty()) {
    std::cout << "Difference Residues:\n";
    PrintResidues("T: ", pairs.tarMutRes, tarAtoms, tarIndex);
    PrintResidues("R: ", pairs.refMutRes, refAtoms, refIndex);
    std::cout << std::endl;
  }
  return pairs;
}
