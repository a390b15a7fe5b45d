/*
 * Picks the residue pairs and coordinates for a superposition, and applies a rotation and shift to
 * an atom list. SelectFit chooses positions in the aligned-pair list and hands each pair to
 * AppendFitAtoms, which grows both coordinate lists in step, so equal positions in them stay
 * partners. MoveAtoms copies its input and leaves the arithmetic to MoveAtomsInPlace.
 */
#include "fitstage.h"

#include <algorithm>
#include <cmath>

void AppendFitAtoms(const AtomList& tarAtoms, const ResIndex& tarIndex, int p, const AtomList& refAtoms,
                    const ResIndex& refIndex, int q, FitSelection& fit) {
  const auto pp = static_cast<std::size_t>(p);
  const auto qq = static_cast<std::size_t>(q);
  const std::int32_t aStart = tarIndex[pp];
  // The cap keeps an end mark beyond the list from leading the loop outside it.
  const std::int32_t aEnd =
      std::min<std::int32_t>(tarIndex[pp + 1], static_cast<std::int32_t>(tarAtoms.size()));
  const std::int32_t bStart = refIndex[qq];
  const std::int32_t bEnd =
      std::min<std::int32_t>(refIndex[qq + 1], static_cast<std::int32_t>(refAtoms.size()));
  for (std::int32_t k = 0; k < 4 && aStart + k < aEnd && bStart + k < bEnd; ++k) {
    const ResUnit& a = tarAtoms[static_cast<std::size_t>(aStart + k)];
    const ResUnit& b = refAtoms[static_cast<std::size_t>(bStart + k)];
    // Stops instead of skipping: N, CA, C against N, CA, CB gives two pairs, whatever follows.
    if (a.atomName != b.atomName) break;
    fit.tarFitCoor.push_back(a.coord);
    fit.refFitCoor.push_back(b.coord);
  }
}

FitSelection SelectFit(bool optionM, const ResiduePairs& pairs, const AtomList& tarAtoms,
                       const ResIndex& tarIndex, const AtomList& refAtoms, const ResIndex& refIndex) {
  FitSelection fit;
  std::vector<std::size_t> chosen;
  if (!optionM) {
    for (std::size_t k = 0; k < pairs.tarAlnRes.size(); ++k) chosen.push_back(k);
  } else {
    if (pairs.tarMutRes.empty()) return fit;
    // The window is placed in the aligned-pair list around the first
    // mutated pair, so gaps before the mutation do not shift it.
    const auto first = std::find(pairs.tarAlnRes.begin(), pairs.tarAlnRes.end(), pairs.tarMutRes[0]);
    // If the mutated residue is not in the list, k equals n and the next test refuses the window.
    const auto k = static_cast<std::size_t>(first - pairs.tarAlnRes.begin());
    const std::size_t n = pairs.tarAlnRes.size();
    // Testing k < 10 first also keeps k - 10 from wrapping. With n = 21 only k = 10 passes,
    // choosing 0 to 7 and 13 to 20.
    if (k < 10 || k + 10 >= n) {
      fit.tooNearEnd = true;
      return fit;
    }
    for (std::size_t i = k - 10; i <= k + 10; ++i)
      if (i + 2 < k || i > k + 2) chosen.push_back(i);
  }
  fit.tarFitRes.reserve(chosen.size());
  fit.refFitRes.reserve(chosen.size());
  fit.tarFitCoor.reserve(4 * chosen.size());
  fit.refFitCoor.reserve(4 * chosen.size());
  for (std::size_t i : chosen) {
    const int p = pairs.tarAlnRes[i];
    const int q = pairs.refAlnRes[i];
    fit.tarFitRes.push_back(p);
    fit.refFitRes.push_back(q);
    AppendFitAtoms(tarAtoms, tarIndex, p, refAtoms, refIndex, q, fit);
  }
  return fit;
}

namespace {

bool FiniteMotion(const std::vector<std::vector<float>>& R, const std::vector<float>& t) {
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(R[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)])) return false;
  for (int j = 0; j < 3; ++j)
    if (!std::isfinite(t[static_cast<std::size_t>(j)])) return false;
  return true;
}

}  // namespace

bool MoveAtoms(const AtomList& atoms, const std::vector<std::vector<float>>& R, const std::vector<float>& t,
               AtomList& moved) {
  // Tested before the copy, so a bad motion leaves moved untouched.
  if (!FiniteMotion(R, t)) return false;
  moved = atoms;
  return MoveAtomsInPlace(moved, R, t);
}

bool MoveAtomsInPlace(AtomList& atoms, const std::vector<std::vector<float>>& R,
                      const std::vector<float>& t) {
  if (!FiniteMotion(R, t)) return false;
  for (ResUnit& atom : atoms) {
    // All three old values are saved first, because each new coordinate needs them.
    const double c0 = atom.coord[0];
    const double c1 = atom.coord[1];
    const double c2 = atom.coord[2];
    for (std::size_t j = 0; j < 3; ++j) {
      const double x = c0 * R[0][j] + c1 * R[1][j] + c2 * R[2][j] + t[j];
      atom.coord[j] = static_cast<float>(x);
      // Tested after narrowing, since a sum finite in double may not fit a float.
      if (!std::isfinite(atom.coord[j])) return false;
    }
  }
  return true;
}
