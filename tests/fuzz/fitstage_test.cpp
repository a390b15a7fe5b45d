/*
 * Checks how SelectFit picks atom pairs for a fit and how MoveAtoms applies a rotation and
 * translation. Synthetic residues carry their own residue and atom numbers as coordinates, so a
 * selected coordinate shows which atom it came from. The aligned pairs from Diagonal and the atoms
 * and index from WithAtomCounts go into SelectFit together, and the tests compare the chosen
 * residues and coordinates of both sides.
 */
#include "fitstage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Atom i of a residue takes name i from here, so a count passed to WithAtomCounts may be at most
// 9.
const std::vector<std::string> kBackbone = {"N", "CA", "C", "O", "CB", "CG", "CD", "CE", "NZ"};

// Residues with the given atom counts (names from kBackbone), end-marked.
struct Structure {
  AtomList atoms;
  // Start of each residue in atoms, then one entry equal to atoms.size(); residue k spans index[k]
  // up to index[k + 1].
  ResIndex index;
};

Structure WithAtomCounts(const std::vector<int>& counts) {
  Structure s;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    // Taken before the atoms are added, so a residue with count 0 gets the same start as the one
    // after it.
    s.index.push_back(static_cast<int>(s.atoms.size()));
    for (int i = 0; i < counts[k]; ++i) {
      ResUnit a;
      a.resName = "LYS";
      a.atomName = kBackbone[static_cast<std::size_t>(i)];
      a.resSeq = static_cast<int>(k);
      a.coord = {static_cast<float>(k), static_cast<float>(i), 0};
      s.atoms.push_back(a);
    }
  }
  s.index.push_back(static_cast<int>(s.atoms.size()));
  return s;
}

// Pairs residue k with residue k; a mutated residue number is therefore also its position in the
// pair list.
ResiduePairs Diagonal(int n, std::vector<int> mutated = {}) {
  ResiduePairs p;
  for (int k = 0; k < n; ++k) {
    p.tarAlnRes.push_back(k);
    p.refAlnRes.push_back(k);
  }
  p.tarMutRes = mutated;
  p.refMutRes = mutated;
  return p;
}

}  // namespace

TEST(SelectFit, AtMostFourAtomsInLockstep) {
  const Structure t = WithAtomCounts({8, 3, 0, 4});
  const Structure r = WithAtomCounts({5, 9, 4, 2});
  const FitSelection fit = SelectFit(false, Diagonal(4), t.atoms, t.index, r.atoms, r.index);
  EXPECT_EQ(fit.tarFitRes, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(fit.refFitRes, (std::vector<int>{0, 1, 2, 3}));
  // The smaller count of each pair, capped at four: min(8, 5) gives 4, min(3, 9) gives 3, then 0,
  // and min(4, 2) gives 2. The empty pair still stays in the residue lists above.
  ASSERT_EQ(fit.tarFitCoor.size(), 4u + 3u + 0u + 2u);
  EXPECT_EQ(fit.refFitCoor.size(), fit.tarFitCoor.size());
  // Entry 4 follows the four atoms of residue 0, so it is atom 0 of residue 1.
  EXPECT_EQ(fit.tarFitCoor[4], (Coord{1, 0, 0}));
}

TEST(SelectFit, StopsAtTheFirstPairOfDifferentNames) {
  // A target residue without its CA must not pair C with CA.
  Structure t = WithAtomCounts({4});
  Structure r = WithAtomCounts({4});
  t.atoms.erase(t.atoms.begin() + 1);
  // The residue now holds N, C, O. N matches N, then C meets CA and the pairing ends with one
  // atom.
  t.index = {0, 3};
  const FitSelection fit = SelectFit(false, Diagonal(1), t.atoms, t.index, r.atoms, r.index);
  ASSERT_EQ(fit.tarFitCoor.size(), 1u);
  EXPECT_EQ(fit.refFitCoor.size(), 1u);
}

TEST(SelectFit, OptionMWindowAroundTheFirstMutatedPair) {
  const Structure s = WithAtomCounts(std::vector<int>(80, 4));
  // First mutated pair at list position 30 of 60 aligned pairs.
  FitSelection fit = SelectFit(true, Diagonal(60, {30, 45}), s.atoms, s.index, s.atoms, s.index);
  // Positions 30 - 10 to 30 - 3 and 30 + 3 to 30 + 10. The mutated pair and two neighbours on
  // either side are left out, and the second mutation at 45 has no influence. Sixteen residues of
  // four atoms give 64 coordinates.
  std::vector<int> expected;
  for (int i = 20; i <= 27; ++i) expected.push_back(i);
  for (int i = 33; i <= 40; ++i) expected.push_back(i);
  EXPECT_FALSE(fit.tooNearEnd);
  EXPECT_EQ(fit.tarFitRes, expected);
  EXPECT_EQ(fit.tarFitCoor.size(), 64u);

  // Gaps before the mutation: the window is placed in the pair list, not
  // at the residue position.
  ResiduePairs gapped;
  for (int k = 0; k < 60; ++k) {
    gapped.tarAlnRes.push_back(k + 5);
    gapped.refAlnRes.push_back(k);
  }
  // Target residue 35 sits at list position 35 - 5 = 30, so the window starts at position 20,
  // which is target residue 25 and reference residue 20.
  gapped.tarMutRes = {35};
  gapped.refMutRes = {30};
  fit = SelectFit(true, gapped, s.atoms, s.index, s.atoms, s.index);
  EXPECT_EQ(fit.refFitRes, expected);
  EXPECT_EQ(fit.tarFitRes.front(), 25);
}

TEST(SelectFit, OptionMBounds) {
  const Structure s = WithAtomCounts(std::vector<int>(80, 4));
  struct Case {
    int pairs;
    int mutation;
    bool tooNear;
  };
  // The window needs ten pairs on both sides of the mutation. With 60 pairs, 49 + 10 = 59 is the
  // last position and fits, while 50 + 10 does not; 21 pairs with the mutation at 10 fit exactly.
  for (const Case& c : {Case{60, 9, true}, Case{60, 50, true}, Case{60, 49, false}, Case{21, 10, false},
                        Case{20, 10, true}}) {
    const FitSelection fit =
        SelectFit(true, Diagonal(c.pairs, {c.mutation}), s.atoms, s.index, s.atoms, s.index);
    EXPECT_EQ(fit.tooNearEnd, c.tooNear) << c.pairs << " " << c.mutation;
    EXPECT_EQ(fit.tarFitRes.size(), c.tooNear ? 0u : 16u);
  }
  // Without a mutated pair the selection is empty, yet this is not reported as being too near an
  // end.
  const FitSelection none = SelectFit(true, Diagonal(60), s.atoms, s.index, s.atoms, s.index);
  EXPECT_FALSE(none.tooNearEnd);
  EXPECT_TRUE(none.tarFitRes.empty());
  EXPECT_TRUE(none.tarFitCoor.empty());
}

TEST(MoveAtoms, RowVectorTimesRPlusT) {
  AtomList atoms(2);
  atoms[0].coord = {0, 0, 0};
  atoms[1].coord = {1, 0, 0};
  atoms[1].atomName = "CA";
  AtomList moved;
  ASSERT_TRUE(MoveAtoms(atoms, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}, moved));
  EXPECT_EQ(moved[0].coord, (Coord{1, 2, 3}));
  // The row vector (1, 0, 0) picks the first row of the matrix, (0, 1, 0). A column vector on the
  // right would give (0, -1, 0), so the case tells the two conventions apart.
  ASSERT_TRUE(MoveAtoms(atoms, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 0}, moved));
  EXPECT_EQ(moved[1].coord, (Coord{0, 1, 0}));
  EXPECT_EQ(moved[1].atomName, "CA");
  EXPECT_EQ(atoms[1].coord, (Coord{1, 0, 0}));
}

TEST(MoveAtoms, RefusesNonFiniteResults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  AtomList atoms(1);
  atoms[0].coord = {1, 1, 1};
  AtomList moved;
  EXPECT_FALSE(MoveAtoms(atoms, {{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, moved));
  EXPECT_FALSE(MoveAtoms(atoms, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, nan, 0}, moved));
  // Both terms are finite, but their sum of 6e38 exceeds the largest float, about 3.4e38, and
  // becomes infinite.
  atoms[0].coord = {3e38f, 0, 0};
  EXPECT_FALSE(MoveAtoms(atoms, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {3e38f, 0, 0}, moved));
}
