// RMSD report over residue pairs: the first four atoms of each pair,
// matched by place and checked by name.
#include "fit/rmsd.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>

namespace {

constexpr int kAtomsPerResidue = 4;

}  // namespace

float RMSD(const AtomList& tarAtoms, const ResIndex& tarIndex, const std::vector<int>& tarRes,
           const AtomList& refAtoms, const ResIndex& refIndex, const std::vector<int>& refRes) {
  // The loop below indexes both lists by one counter, so unequal lengths end here, before any atom
  // is read.
  if (tarRes.size() != refRes.size()) {
    std::cout << "Error in RMSD data\n";
    return 0.0f;
  }

  std::vector<float> squared;
  const std::size_t tarCount = tarAtoms.size();
  const std::size_t refCount = refAtoms.size();
  for (std::size_t i = 0; i < tarRes.size(); ++i) {
    // Residue r owns the atoms from index[r] up to, not including, index[r + 1]; the last residue
    // therefore needs the end mark.
    const std::int64_t aStart = tarIndex[tarRes[i]];
    const std::int64_t aEnd = tarIndex[tarRes[i] + 1];
    const std::int64_t bStart = refIndex[refRes[i]];
    const std::int64_t bEnd = refIndex[refRes[i] + 1];
    for (int k = 0; k < kAtomsPerResidue; ++k) {
      const std::int64_t a = aStart + k;
      const std::int64_t b = bStart + k;
      // The shorter residue ends the pair: with 4 atoms against 3, three distances are kept.
      if (a >= aEnd || b >= bEnd || a >= static_cast<std::int64_t>(tarCount) ||
          b >= static_cast<std::int64_t>(refCount)) {
        break;
      }
      const ResUnit& A = tarAtoms[static_cast<std::size_t>(a)];
      const ResUnit& B = refAtoms[static_cast<std::size_t>(b)];
      // A differing name drops this atom and the rest of the pair; distances already stored from
      // it still count, and the next pair is tried.
      if (A.atomName != B.atomName) {
        std::cout << "Miss match " << A.resName << A.resSeq << " " << A.atomName << " <> " << B.resName
                  << B.resSeq << " " << B.atomName << std::endl;
        break;
      }
      const double dx = static_cast<double>(A.coord[0]) - B.coord[0];
      const double dy = static_cast<double>(A.coord[1]) - B.coord[1];
      const double dz = static_cast<double>(A.coord[2]) - B.coord[2];
      squared.push_back(static_cast<float>(dx * dx + dy * dy + dz * dz));
    }
  }

  if (squared.empty()) {
    std::cout << "RMSD NA"
              << " for " << 0 << " Aligned residues \n";
    return 0.0f;
  }
  double sum = 0.0;
  for (const float d2 : squared) sum += d2;
  // The mean runs over matched atoms, not residues: squared distances 1, 1, 4 and 4 give sqrt(10 /
  // 4), about 1.581. The line printed next counts residue pairs instead, including those cut
  // short.
  const float rmsd = static_cast<float>(std::sqrt(sum / static_cast<double>(squared.size())));
  std::cout << "RMSD " << rmsd << " for " << tarRes.size() << " Aligned residues \n";
  return rmsd;
}
