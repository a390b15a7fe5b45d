/*
 * Checks the conversion between the flat atom list with its residue index and quorel::Structure,
 * in both directions. FromAtomList cuts the atoms into residues at the index entries and groups
 * these into chains; ToAtomList appends atoms and index entries to the lists it is given. Ranges
 * in the structure are half-open, so the residue_end of one chain is the residue_begin of the
 * next.
 */
#include "pdb/atom_list.h"

#include <gtest/gtest.h>

namespace {

ResUnit Unit(char chain, int seq, char icode, const std::string& res, const std::string& atom, float x) {
  ResUnit u;
  u.chainID = chain;
  u.resSeq = seq;
  u.iCode = icode;
  u.resName = res;
  u.atomName = atom;
  // For nonzero x the components differ, so swapped axes would show up.
  u.coord = {x, x + 0.25f, -x};
  return u;
}

// Three residues in two chains, the last one with an insertion code.
struct Listed {
  AtomList atoms = {Unit('A', 1, ' ', "GLY", "N", 1.5f), Unit('A', 1, ' ', "GLY", "CA", 2.125f),
                    Unit('A', 2, ' ', "HSD", "N", -3.0f), Unit('B', 7, 'C', "LYS", "NZ", 1e-3f)};
  ResIndex index = {0, 2, 3};
};

void ExpectSameUnits(const AtomList& got, const AtomList& want) {
  // A failed ASSERT leaves only this helper, which keeps the loop from reading past a shorter
  // list; the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].chainID, want[i].chainID) << i;
    EXPECT_EQ(got[i].resSeq, want[i].resSeq) << i;
    EXPECT_EQ(got[i].iCode, want[i].iCode) << i;
    EXPECT_EQ(got[i].resName, want[i].resName) << i;
    EXPECT_EQ(got[i].atomName, want[i].atomName) << i;
    EXPECT_EQ(got[i].coord, want[i].coord) << i;
  }
}

}  // namespace

TEST(AtomList, FromAtomListMakesResiduesAndChains) {
  const Listed in;
  const quorel::Structure s = quorel::FromAtomList(in.atoms, in.index);
  ASSERT_EQ(s.models.size(), 1u);
  EXPECT_EQ(s.models[0].chain_end, 2u);
  ASSERT_EQ(s.chains.size(), 2u);
  EXPECT_EQ(s.chains[0].name, "A");
  EXPECT_EQ(s.chains[0].residue_end, 2u);
  EXPECT_EQ(s.chains[1].name, "B");
  EXPECT_EQ(s.chains[1].residue_begin, 2u);
  ASSERT_EQ(s.residues.size(), 3u);
  EXPECT_EQ(s.residues[0].atom_count(), 2u);
  EXPECT_EQ(s.residues[1].name.view(), "HSD");
  EXPECT_EQ(s.residues[1].file_name.view(), "HSD");
  EXPECT_FALSE(s.residues[1].known());
  EXPECT_EQ(s.residues[2].number, 7);
  EXPECT_EQ(s.residues[2].icode, 'C');
  EXPECT_EQ(s.residues[2].chain, 1u);
  ASSERT_EQ(s.atoms.size(), 4u);
  EXPECT_EQ(s.atoms[1].name.view(), "CA");
  EXPECT_EQ(s.atoms[3].res_name.view(), "LYS");
  EXPECT_EQ(s.coords[2].x, -3.0);
  // 2.125 + 0.25 is exact in single precision, so plain equality with 2.375 holds.
  EXPECT_EQ(s.coords[1].y, 2.375);
}

TEST(AtomList, RoundTripKeepsEveryFieldAndAppends) {
  const Listed in;
  const quorel::Structure s = quorel::FromAtomList(in.atoms, in.index);
  AtomList atoms = {Unit('Z', 99, ' ', "ALA", "CB", 0.0f)};
  ResIndex index = {0};
  // One atom is already in the list, so the entries 0, 2, 3 arrive as 1, 3, 4.
  quorel::ToAtomList(s, atoms, index);
  // Appended behind what the lists held, the index counting from there.
  EXPECT_EQ(index, (ResIndex{0, 1, 3, 4}));
  ExpectSameUnits(AtomList(atoms.begin() + 1, atoms.end()), in.atoms);
}

TEST(AtomList, ToAtomListTakesGivenCoordinatesAndFirstChainCharacter) {
  const Listed in;
  quorel::Structure s = quorel::FromAtomList(in.atoms, in.index);
  s.chains[0].name = "AB";
  // An empty chain name comes out as a blank; of a longer one the first character survives.
  s.chains[1].name = "";
  std::vector<quorel::Vec3> moved(s.coords.size(), quorel::Vec3{0.1, -2.0, 1e30});
  AtomList atoms;
  ResIndex index;
  quorel::ToAtomList(s, atoms, index, &moved);
  ASSERT_EQ(atoms.size(), 4u);
  EXPECT_EQ(atoms[0].chainID, 'A');
  EXPECT_EQ(atoms[3].chainID, ' ');
  // Rounded to single precision.
  EXPECT_EQ(atoms[2].coord, (std::vector<float>{0.1f, -2.0f, 1e30f}));
}

TEST(AtomList, FromAtomListStopsAtABrokenIndex) {
  const Listed in;
  // Residue 2 would start before residue 1 ends, then past the list.
  const quorel::Structure s = quorel::FromAtomList(in.atoms, {0, 3, 2, 9});
  // The first residue spans atoms 0 to 2. The next would run from 3 back to 2, so the conversion
  // stops there.
  ASSERT_EQ(s.residues.size(), 1u);
  EXPECT_EQ(s.residues[0].atom_count(), 3u);
  const quorel::Structure empty = quorel::FromAtomList(in.atoms, {7});
  // A first entry of 7 lies past the 4 atoms: no residue is made, yet the one model is.
  EXPECT_TRUE(empty.residues.empty());
  EXPECT_EQ(empty.models.size(), 1u);
}
